#!/usr/bin/env python3
"""The stub's command line, the Windows version it refuses and its opening
message.

    cmdline_test.py cmdline|version|message
"""
import os
import subprocess
import sys

import stubtest as st

work = st.workdir('cmdline-' + (sys.argv[1] if len(sys.argv) > 1 else 'cmdline'))
archive = st.sample_zip(work)
results = st.Results()
OPTIONS = '-win32 -le -overwrite'


def make(name, *args):
    return st.mksfx(os.path.join(work, name + '.exe'), st.stub('sfxstub-std-en'), archive,
                    '--options', OPTIONS, *args)


def main_dialog(name):
    return '%s - %s.exe' % (st.CAPTION, name)


def expect(name, exe, raw, text, button, code, exact=None):
    """Runs exe with the raw command line; the window showing text gets
    button; exact, when given, must be the window's whole message."""
    run = st.Run(exe, raw=raw)
    try:
        dialog = run.expect(text)
        shown = None
        if dialog is not None:
            shown = [c['text'] for c in dialog.controls.values() if c['class'] == 'Static']
            dialog.click(button)
            dialog.wait_gone(10000)
        exit_code = run.finish()
        ok = dialog is not None and exit_code == code and (exact is None or exact in shown)
        results.check(name, ok, 'dialog %s, texts %s, exit code %s' % (
            'seen' if dialog else 'missing', shown, exit_code))
    finally:
        run.kill()


def invalid(rest):
    return 'Invalid command line parameter (%s).' % rest


def cmdline():
    exe = make('args')
    ok = main_dialog('args')
    expect('info', exe, '-info', OPTIONS, st.IDOK, 0, exact=OPTIONS)
    expect('info-upper', exe, '-INFO', OPTIONS, st.IDOK, 0)
    expect('info-prefix', exe, '-Infox', OPTIONS, st.IDOK, 0)
    expect('info-slash-refused', exe, '/info', invalid('/info'), st.IDOK, 2,
           exact=invalid('/info'))
    expect('auto-refused', exe, '-auto', invalid('-auto'), st.IDOK, 2)
    expect('args-quoted', exe, '-args="one two"', ok, st.IDCANCEL, 0)
    expect('args-slash', exe, '  /args="x"  ', ok, st.IDCANCEL, 0)
    expect('args-twice', exe, '-args="a" -args="b"', ok, st.IDCANCEL, 0)
    expect('args-256', exe, '-args="%s"' % ('v' * 256), ok, st.IDCANCEL, 0)
    expect('args-257', exe, '-args="%s"' % ('v' * 257), 'Invalid command line', st.IDOK, 2,
           exact=invalid('-args="%s"' % ('v' * 257)))
    for name, raw in [('args-empty-quotes', '-args=""'), ('args-nothing', '-args='),
                      ('args-unquoted', '-args=abc'), ('args-unclosed', '-args="abc')]:
        expect(name, exe, raw, invalid(raw), st.IDOK, 2, exact=invalid(raw))
    expect('rest-of-line', exe, '-args="ok" -bad x', invalid('-bad x'), st.IDOK, 2,
           exact=invalid('-bad x'))


def set_version(exe_name, version):
    key = 'HKCU\\Software\\Wine\\AppDefaults\\' + exe_name
    if version:
        args = ['reg', 'add', key, '/v', 'Version', '/d', version, '/f']
    else:
        args = ['reg', 'delete', key, '/f']
    subprocess.run([st.winauto.WINE_RUN] + args, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def version():
    refused = 'This 32-bit self-extracting Zip file requires Windows 95, 98, NT, or 2000.'
    for name, ver, accepted in [('v-win31', 'win31', False), ('v-nt351', 'nt351', False),
                                ('v-win95', 'win95', True)]:
        exe = make(name)
        set_version(name + '.exe', ver)
        try:
            if accepted:
                expect(name, exe, '', main_dialog(name), st.IDCANCEL, 0)
            else:
                expect(name, exe, '', refused, st.IDOK, 2, exact=refused)
        finally:
            set_version(name + '.exe', None)


def message():
    text = 'Hello from the author'
    for name, flags, button, shows_dialog in [
            ('message-ok', [], st.IDOK, True),
            ('message-yes', ['SFX_MESSAGE_BUTTONS'], st.IDYES, True),
            ('message-no', ['SFX_MESSAGE_BUTTONS'], st.IDNO, False),
            ('message-ok-of-okcancel', ['SFX_MESSAGE_BUTTONS', 'SFX_MESSAGE_OKCANCEL'], st.IDOK,
             True),
            ('message-cancel', ['SFX_MESSAGE_BUTTONS', 'SFX_MESSAGE_OKCANCEL'], st.IDCANCEL,
             False)]:
        args = ['--message', text]
        for f in flags:
            args += ['--flag', f]
        exe = make(name, *args)
        run = st.Run(exe)
        try:
            box = run.answer(text, button)
            buttons = sorted(c['text'] for c in box.controls.values()
                             if c['class'] == 'Button') if box else []
            expected_buttons = {'message-ok': ['OK']}.get(
                name, ['&No', '&Yes'] if 'OKCANCEL' not in ' '.join(flags) else ['Cancel', 'OK'])
            dialog = run.answer(main_dialog(name), st.IDCANCEL, 8000) if shows_dialog else None
            exit_code = run.finish()
            results.check(name, box is not None and box.caption == st.CAPTION and
                          buttons == expected_buttons and (dialog is not None) == shows_dialog
                          and exit_code == 0,
                          'box %s %s, dialog %s, exit %s' % (box and box.caption, buttons,
                                                            dialog is not None, exit_code))
        finally:
            run.kill()

    exe = make('message-title', '--message', text, '--title', 'Author Title')
    run = st.Run(exe)
    try:
        box = run.answer(text, st.IDOK)
        results.check('message-caption-is-title', box is not None and box.caption == 'Author Title')
        run.answer(main_dialog('message-title'), st.IDCANCEL)
        run.finish()
    finally:
        run.kill()

    # Silent: it unzips at once, into the test's folder rather than the
    # default (Wine's temporary folder).
    exe = make('message-silent', '--message', text, '--flag', 'SFX_SILENT',
               '--folder', st.windows_path(os.path.join(work, 'silent')))
    run = st.Run(exe)
    try:
        box = run.expect(text, 4000)
        results.check('message-silent', box is None)
    finally:
        run.kill()


{'cmdline': cmdline, 'version': version, 'message': message}[
    sys.argv[1] if len(sys.argv) > 1 else 'cmdline']()
sys.exit(results.finish())

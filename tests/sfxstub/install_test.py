"""The installation edition end to end: self-extracting files made with
mksfx around an archive holding recorder.exe as the setup program, run
under Wine and driven through sfxdrive. Wine sets TMP from its own
registry whatever Linux passes, so the temporary folders are looked for
in the prefix's temporary folder (the one the first run names)."""
import os
import shutil
import subprocess
import sys

import stubtest
from stubtest import IDOK, IDYES

STUB = 'sfxstub-inst-ap-en'


def archive(folder):
    src = os.path.join(folder, 'src')
    os.makedirs(os.path.join(src, 'data'))
    shutil.copy(stubtest.winauto.tool('recorder.exe'), os.path.join(src, 'setup.exe'))
    with open(os.path.join(src, 'data', 'file.txt'), 'w') as f:
        f.write('data\n' * 500)
    out = os.path.join(folder, 'setup.zip')
    subprocess.run(['zip', '-q', '-r', out, '.'], cwd=src, check=True)
    return out


def main():
    results = stubtest.Results()
    work = stubtest.workdir('install')
    zip_path = archive(work)
    log = os.path.join(work, 'recorder.log')
    os.environ['RECORDER_LOG'] = stubtest.windows_path(log)
    prefix = os.path.join(stubtest.winauto.wine_root(), 'prefix', 'drive_c')

    def make(name, *args):
        return stubtest.mksfx(os.path.join(work, name), stubtest.stub(STUB), zip_path,
                              '--edition', 'inst', '--dialog-text', 'Installs the test.', *args)

    def log_lines():
        if not os.path.exists(log):
            return []
        with open(log, encoding='utf-8') as f:
            return f.read().splitlines()

    # Automatic run: parameters, -args text and -argv0, then the clean-up.
    exe = make('auto.exe', '--command', 'setup.exe', '--parameters', '/p',
               '--flag', 'SFX_AUTO', '--flag', 'SFX_ARGV0')
    run = stubtest.Run(exe, raw='-args="x y"')
    code = run.finish(60)
    lines = log_lines()
    folder = lines[0].split(' cwd=', 1)[1].split(' cmdline=', 1)[0] if len(lines) == 1 else '?'
    want = 'cmdline="%s\\setup.exe" /p -argv0 %s x y' % (folder, stubtest.windows_path(exe))
    results.check('auto: command run in a temporary folder',
                  len(lines) == 1 and '\\TKSE' in folder and want.lower() in lines[0].lower(),
                  repr(lines) + ' want ' + want)
    tmp = os.path.dirname(os.path.join(prefix, folder[3:].replace('\\', '/')))
    temp_base = os.path.join(tmp, os.path.basename(folder.replace('\\', '/')))
    results.check('auto: temporary folder removed, exit 0',
                  not os.path.exists(temp_base) and code == 0, 'code %r %s' % (code, temp_base))

    def new_folder(before):
        made = sorted(set(os.listdir(tmp)) - before)
        return os.path.join(tmp, made[0]) if made else None

    # Parameters and the -args text together past the parameters' buffer.
    exe = make('long.exe', '--command', 'setup.exe', '--parameters', 'p' * 250)
    run = stubtest.Run(exe, raw='-args="0123456789"')
    box = run.answer('Invalid command line parameter (-args="0123456789").', IDOK)
    results.check('too long with -args: refused at the command line',
                  box is not None and run.finish(30) is not None)

    # No command: the message, the files stay.
    os.remove(log) if os.path.exists(log) else None
    exe = make('nocmd.exe', '--flag', 'SFX_AUTO')
    before = set(os.listdir(tmp))
    run = stubtest.Run(exe)
    box = run.answer('Error, no command has been defined.', IDOK)
    run.finish(30)
    kept = new_folder(before)
    results.check('no command: message and files kept',
                  box is not None and kept and os.path.exists(os.path.join(kept, 'data', 'file.txt')))
    if kept:
        shutil.rmtree(kept, ignore_errors=True)

    # Manual wait: Setup, then "&Done", Yes cleans up.
    os.remove(log) if os.path.exists(log) else None
    exe = make('manual.exe', '--command', 'setup.exe', '--flag', 'SFX_MANUAL_WAIT',
               '--flag', 'SFX_NO_ABOUT')
    before = set(os.listdir(tmp))
    run = stubtest.Run(exe)
    dialog = run.expect('Installs the test.')
    ok = dialog is not None and dialog.controls[112]['text'] == '&Info...'
    made = None
    if dialog:
        dialog.click(1)
        ok = ok and stubtest.winauto.wait_until(
            lambda: dialog.control_text(1) == '&Done', 30)
        made = new_folder(before)
        ok = ok and made is not None and len(log_lines()) == 1
        dialog.click(1)
        ok = run.answer('Are you sure that the SETUP program has completed?', IDYES) is not None and ok
    run.finish(30)
    results.check('manual wait: Done asks, then cleans up',
                  ok and made and not os.path.exists(made))

    # Cancel at the password of an automatic, silent run: its dialog is out
    # of sight, so the Cancel ends the run; no temporary folder stays.
    os.remove(log) if os.path.exists(log) else None
    encrypted = os.path.join(work, 'setup-e.zip')
    subprocess.run(['zip', '-q', '-r', '-e', '-P', 'secret', encrypted, '.'],
                   cwd=os.path.join(work, 'src'), check=True)
    exe = stubtest.mksfx(os.path.join(work, 'cancel.exe'), stubtest.stub(STUB), encrypted,
                         '--edition', 'inst', '--command', 'setup.exe', '--flag', 'SFX_AUTO',
                         '--flag', 'SFX_SILENT', '--flag', 'SFX_ENCRYPTED')
    before = set(os.listdir(tmp))
    run = stubtest.Run(exe)
    dialog = run.expect('Please type the')
    if dialog:
        dialog.click(stubtest.IDCANCEL)
    code = run.finish(60)
    results.check('password cancelled, automatic and silent: exit 0, nothing run, no folder',
                  dialog is not None and code == 0 and not log_lines() and
                  new_folder(before) is None,
                  'dialog %s, code %r, log %r, new %s' % (dialog is not None, code, log_lines(),
                                                           new_folder(before)))

    # Every temporary name taken: the message, Setup stays disabled.
    planted = []
    for n in range(100):
        path = os.path.join(tmp, 'TKSE%d.TMP' % n)
        if not os.path.exists(path):
            os.makedirs(path)
            planted.append(path)
    exe = make('full.exe', '--command', 'setup.exe')
    run = stubtest.Run(exe)
    dialog = run.expect('Installs the test.')
    ok = dialog is not None
    if dialog:
        dialog.click(1)
        ok = run.answer('Unable to create a temporary folder to extract to.', IDOK) is not None
        ok = ok and not run.expect('Installs the test.').controls[1]['enabled']
        dialog.click(2)
    run.finish(30)
    for path in planted:
        os.rmdir(path)
    results.check('no temporary folder: message, Setup disabled', ok)
    return results.finish()


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""The standard edition's dialog as a user drives it: the password dialog,
the folder box, the Overwrite box, the buttons Browse, Help, About and Run,
and a damaged entry.

    standard_test.py password|folder|buttons

Every case runs the stub without automatic mode, clicks Unzip itself and
answers each box by the text the stub is to show, once the box is seen drawn
on the screen over the dialog.
"""
import getpass
import os
import shutil
import subprocess
import sys
import zipfile

import stubtest as st

group = sys.argv[1] if len(sys.argv) > 1 else 'password'
work = st.workdir('standard-' + group)
results = st.Results()
STUB = st.stub('sfxstub-std-en')
BFFM_SETSELECTIONW = 0x400 + 103
# Seven files: other tests' boxes (the driver finds boxes by their texts)
# report other counts.
CONTENT = dict([('one.txt', 'one\n' * 300), ('sub/two.txt', 'two\n' * 100)] +
               [('more/%d.txt' % i, 'more %d\n' % i * 50) for i in range(5)])
DONE = '7 file(s) unzipped successfully'


def plain_zip():
    path = os.path.join(work, 'plain.zip')
    if not os.path.exists(path):
        with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
            for name, text in CONTENT.items():
                z.writestr(name, text)
    return path


def encrypted_zip(password):
    """CONTENT encrypted by Info-ZIP zip with the traditional cipher."""
    src = os.path.join(work, 'src')
    if not os.path.exists(src):
        for name, text in CONTENT.items():
            os.makedirs(os.path.dirname(os.path.join(src, name)), exist_ok=True)
            with open(os.path.join(src, name), 'w') as f:
                f.write(text)
    path = os.path.join(work, 'pw%d.zip' % len(password))
    if not os.path.exists(path):
        subprocess.run(['zip', '-q', '-r', '-P', password, path, '.'], cwd=src, check=True)
    return path


def extracted(out):
    """{name: text} of the files under out."""
    found = {}
    for folder, _, files in os.walk(out):
        for name in files:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, out).replace(os.sep, '/')] = open(path).read()
    return found


SESSIONS = []


class Session:
    """A stub made for one case, started, its main dialog found."""

    def __init__(self, name, archive, *mksfx_args, folder=None, stub=STUB):
        self.out = os.path.join(work, name, 'out')
        os.makedirs(self.out)
        folder = st.windows_path(self.out) if folder is None else folder
        self.exe = st.mksfx(os.path.join(work, name, name + '.exe'), stub, archive,
                            '--folder', folder, *mksfx_args)
        self.run = st.Run(self.exe)
        SESSIONS.append(self)
        self.main = self.run.expect(name + '.exe')

    def expect(self, text, ms=15000):
        """The window showing text that the main dialog owns (a box, the
        password dialog, the folder chooser; other tests' windows may show
        the same texts), or None."""
        return self.main and self.run.expect(text, ms, owner=self.main)

    def box(self, text, button=st.IDOK):
        """Waits for the box showing text, checks that it is drawn, presses
        button; its texts or None."""
        dialog = self.expect(text)
        if dialog is None:
            return None
        picture = os.path.join(work, 'undrawn-%d.png' % len(os.listdir(work)))
        problem = st.winauto.painted(dialog, picture=picture)
        results.check('box drawn: ' + text, problem is None, '%s (%s)' % (problem, picture))
        dialog.click(button)
        dialog.wait_gone(10000)
        return st.screen_text(dialog)

    def unzip_enabled(self):
        """Unzip's state after the main dialog has handled what came before."""
        for dialog in st.winauto.dialogs():
            if dialog.hwnd == self.main.hwnd:
                return dialog.controls[st.IDOK]['enabled']
        return None

    def close(self):
        """Closes the main dialog when it is still open; the exit code."""
        if self.main and self.main.wait_gone(0) is False:
            self.main.click(st.IDCANCEL)
        code = self.run.finish(30)
        self.run.kill()
        return code


def password():
    # name, language, the archive's password, typed (None: no password
    # dialog), the box the stub ends with, the exit code.
    right = 'secret'
    incorrect = {'en': 'Incorrect password specified', 'de': 'Falsches Kennwort angegeben'}
    cases = [
        ('99 characters', 'en', 'p' * 99, 'p' * 99, DONE, 0),
        ('100 characters', 'en', 'p' * 100, 'p' * 100, incorrect['en'], 2),
        ('100 characters', 'de', 'p' * 100, 'p' * 100, incorrect['de'], 2),
        # The box hands over its first 254 characters: still over the limit.
        ('over the box', 'en', 'p' * 300, 'p' * 300, incorrect['en'], 2),
        ('none asked', 'en', right, None, 'No password specified', 2),
        ('none asked', 'de', right, None, 'Kein Kennwort angegeben', 2),
    ]
    prompt = {'en': 'Please type the', 'de': 'Bitte geben Sie das'}
    for name, lang, secret, typed, text, code in cases:
        flags = () if typed is None else ('--flag', 'SFX_ENCRYPTED')
        s = Session('%s-%s' % (name.replace(' ', '-'), lang), encrypted_zip(secret), *flags,
                    stub=st.stub('sfxstub-std-' + lang))
        box = None
        if s.main:
            s.main.click(st.IDOK)
            asked = typed is None or s.expect(prompt[lang])
            if asked and typed is not None:
                asked.set(402, typed)
                asked.click(st.IDOK)
            box = s.box(text)
        got = extracted(s.out)
        exit_code = s.close()
        results.check('password %s %s' % (name, lang), box is not None and text in box and
                      exit_code == code and (got == CONTENT if code == 0 else not got),
                      'box %r, exit %s, got %s' % (box, exit_code, sorted(got)))

    # OK on an empty box keeps the dialog; the password typed after it counts.
    s = Session('empty-box', encrypted_zip(right), '--flag', 'SFX_ENCRYPTED')
    stayed = box = None
    if s.main:
        s.main.click(st.IDOK)
        asked = s.expect('Please type the')
        if asked:
            asked.click(st.IDOK)
            stayed = not asked.wait_gone(1500)
            asked.set(402, right)
            asked.click(st.IDOK)
            box = s.box(DONE)
    got = extracted(s.out)
    exit_code = s.close()
    results.check('password empty box does nothing', stayed and box and got == CONTENT and
                  exit_code == 0, 'stayed %r, box %r, exit %s' % (stayed, box, exit_code))

    # Cancel: nothing unzipped, the main dialog open with Unzip enabled.
    s = Session('cancel', encrypted_zip(right), '--flag', 'SFX_ENCRYPTED')
    enabled = None
    if s.main:
        s.main.click(st.IDOK)
        asked = s.expect('Please type the')
        if asked:
            asked.click(st.IDCANCEL)
            asked.wait_gone(10000)
            enabled = s.unzip_enabled()
    got = extracted(s.out)
    exit_code = s.close()
    results.check('password cancel', enabled is True and not got and exit_code == 0,
                  'enabled %r, exit %s, got %s' % (enabled, exit_code, sorted(got)))


def missing_drive():
    """A drive letter that the Wine prefix does not map."""
    root = st.winauto.wine_root()
    mapped = set(n.lower() for n in os.listdir(os.path.join(root, 'prefix', 'dosdevices')))
    return next(c for c in 'QRSTUVWXY' if c.lower() + ':' not in mapped)


def folder():
    drive = missing_drive()
    # language, the texts of an empty folder and of a drive that does not
    # exist, and a plain part of the latter to wait for
    texts = [('en', 'No folder specified.',
              'Drive %s is not a valid drive, unzip operation cancelled.' % drive,
              'is not a valid drive'),
             ('de', 'Kein Ordner angegeben.',
              'Laufwerk %s ist ung\u00fcltig, Extrahieren abgebrochen.' % drive,
              'Laufwerk %s ist' % drive)]
    for lang, no_folder, bad_drive, bad_drive_key in texts:
        stub = st.stub('sfxstub-std-' + lang)
        # An empty folder box asks for a folder and leaves the dialog as it was.
        s = Session('empty-folder-' + lang, plain_zip(), stub=stub)
        box = enabled = None
        if s.main:
            s.main.set(106, '')
            s.main.click(st.IDOK)
            box = s.box(no_folder)
            enabled = s.unzip_enabled()
        exit_code = s.close()
        results.check('empty folder ' + lang, box is not None and no_folder in box and
                      enabled is True and exit_code == 0 and not extracted(s.out),
                      'box %r, enabled %r, exit %s' % (box, enabled, exit_code))

        # A drive that does not exist: its letter alone in the message, the
        # extraction fails and the dialog ends.
        s = Session('bad-drive-' + lang, plain_zip(), folder=drive + ':\\out', stub=stub)
        box = None
        if s.main:
            s.main.click(st.IDOK)
            box = s.box(bad_drive_key)
        gone = s.main is not None and s.main.wait_gone(10000)
        exit_code = s.close()
        results.check('invalid drive ' + lang, box is not None and bad_drive in box and gone and
                      exit_code == 2, 'box %r, gone %r, exit %s' % (box, gone, exit_code))

    # The Overwrite box starts from the flag; its state at Unzip decides
    # whether an existing file is asked about.
    # name, flags, the user's tick (None: left alone), started checked
    cases = [
        ('flag clear', (), None, False),
        ('SFX_OVERWRITE', ('--flag', 'SFX_OVERWRITE'), None, True),
        ('ticked by the user', (), True, False),
        ('cleared by the user', ('--flag', 'SFX_OVERWRITE'), False, True),
    ]
    for name, flags, tick, started in cases:
        s = Session('overwrite-' + name.replace(' ', '-'), plain_zip(), *flags)
        os.makedirs(os.path.join(s.out, 'sub'))
        with open(os.path.join(s.out, 'sub', 'two.txt'), 'w') as f:
            f.write('old')
        checked = question = done = None
        if s.main:
            checked = s.main.controls[102]['checked']
            if tick is not None:
                s.main.check(102, tick)
            s.main.click(st.IDOK)
            asks = not (started if tick is None else tick)
            existing = st.windows_path(os.path.join(s.out, 'sub', 'two.txt'))
            question = s.box(existing + ' already exists.', st.IDYES) if asks else None
            done = s.box(DONE)
        got = extracted(s.out)
        exit_code = s.close()
        results.check('overwrite box ' + name, checked == started and
                      (question is not None) == asks and done is not None and got == CONTENT and
                      exit_code == 0, 'checked %r, question %r, done %r, exit %s' %
                      (checked, question, done, exit_code))


def prefix_temp_folder(name):
    """A new folder in the Wine user's temporary folder: (Linux path, Windows
    path). Wine's folder chooser does not select folders on drive Z: (the
    Linux root) reliably, and does on drive C:."""
    root = st.winauto.wine_root()
    user = getpass.getuser()
    path = os.path.join(root, 'prefix', 'drive_c', 'users', user, 'Temp', name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path, 'C:\\users\\%s\\Temp\\%s' % (user, name)


def buttons():
    chosen, chosen_windows = prefix_temp_folder('tk browse %d' % os.getpid())
    try:
        browse_and_more(chosen, chosen_windows)
    finally:
        shutil.rmtree(chosen, ignore_errors=True)


def browse_and_more(chosen, chosen_windows):
    s = Session('buttons', plain_zip(), '--about', 'About this archive.')
    start = help_box = about = run_box = cancelled = picked = done = None
    if s.main:
        start = s.main.control_text(106)
        s.main.click(104)
        help_box = s.box('press the "Unzip" button')
        s.main.click(112)
        about = s.box('About this archive.')
        # No main archiver registered in the test prefix: Run says so.
        s.main.click(113)
        run_box = s.box('not found on your system.')
        # Browse, cancelled: the folder stays.
        s.main.click(115)
        browser = s.expect('Unzip to Folder:')
        if browser:
            browser.click(st.IDCANCEL)
            browser.wait_gone(10000)
            cancelled = s.main.control_text(106)
        # Browse, a folder chosen: it becomes the folder that Unzip uses.
        # Wine's chooser now and then ignores a selection sent right after it
        # opens (it stays on its start folder): open it again then.
        for _ in range(4):
            s.main.click(115)
            browser = s.expect('Unzip to Folder:')
            if not browser:
                break
            browser.send_text(BFFM_SETSELECTIONW, 1, chosen_windows)
            browser.click(st.IDOK)
            browser.wait_gone(10000)
            picked = s.main.control_text(106)
            if picked.lower() == chosen_windows.lower():
                break
        # Another folder (the chooser's start) must not be unzipped into.
        if picked is not None and picked.lower() == chosen_windows.lower():
            s.main.click(st.IDOK)
            done = s.box(DONE)
    exit_code = s.close()
    own = 'buttons.exe'
    help_text = ('To unzip all files in %s press the "Unzip" button. Files will be unzipped to '
                 'the folder specified in the "Unzip To Folder" field. This folder will be '
                 'created if it does not exist.\n\nYou can also unzip this file with a standard '
                 'zip utility like Tarlok.' % own)
    results.check('help', help_box is not None and help_text in help_box, repr(help_box))
    results.check('about', about is not None and 'About this archive.\n\n' in about, repr(about))
    results.check('run without the main archiver', run_box is not None and
                  run_box.startswith(st.CAPTION + '\n\nOK\nTarlok not found on your system.\n\n'),
                  repr(run_box))
    results.check('browse cancelled', cancelled == start == st.windows_path(s.out),
                  '%r, before %r' % (cancelled, start))
    results.check('browse chosen', picked is not None and
                  picked.lower() == chosen_windows.lower() and done is not None and
                  extracted(chosen) == CONTENT and exit_code == 0,
                  'picked %r, done %r, exit %s' % (picked, done, exit_code))


def damaged_entry():
    """A bad CRC while the dialog is up: the box names the entry, the
    extraction ends there and the stub with exit code 2."""
    s = Session('damaged', st.bad_crc_zip(work))
    box = gone = None
    if s.main:
        s.main.click(st.IDOK)
        box = s.box('Bad CRC')
        gone = s.main.wait_gone(10000)
    left = extracted(s.out)
    exit_code = s.close()
    results.check('damaged entry', box is not None and 'second.txt: Bad CRC.  Possible cause: '
                  'file transfer error.' in box and gone and exit_code == 2 and
                  list(left) == ['first.txt'], 'box %r, gone %r, exit %s, left %s' %
                  (box, gone, exit_code, sorted(left)))


def buttons_and_damage():
    buttons()
    damaged_entry()


try:
    {'password': password, 'folder': folder, 'buttons': buttons_and_damage}[group]()
finally:
    for session in SESSIONS:
        session.run.kill()
sys.exit(results.finish())

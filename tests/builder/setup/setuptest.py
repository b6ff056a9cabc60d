"""Helpers of the builder's setup tests. They run in a Wine session of their
own (TK_WINE_SESSION=install), whose registry, Start menu and pending
deletions they may change: each case first removes what it makes. The
registry is read and written through Wine's reg and tests/tools/setupprobe,
links are read back through tests/tools/lnkread, the Start-menu folders
are those of the prefix's drive C:, and every box a user sees is checked
drawn and saved as a picture in the test's folder (shots/)."""
import getpass
import os
import re
import subprocess
import time

import builder_cases as cases
import winauto
from checks import check

BUILDER_KEY = r'SOFTWARE\Korvane\Tarlok Self-Extractor'
MAIN_ARCHIVER_KEY = r'SOFTWARE\Korvane\Tarlok'
APP_PATHS = r'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths'
UNINSTALL_ENTRY = r'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarlok Self-Extractor'


def wine(*args):
    """Runs a Windows program of the session; its CompletedProcess."""
    return winauto.run(list(args))


def reg_add(key, name, data, kind='REG_SZ'):
    args = ['reg', 'add', key] + (['/ve'] if name is None else ['/v', name])
    wine(*(args + ['/t', kind, '/d', data, '/f']))


def reg_delete(key):
    wine('reg', 'delete', key, '/f')


def reg_value(key, name):
    """A text value (name None: the default value), or None when it is
    missing."""
    p = wine(winauto.tool('setupprobe.exe'), 'value', key, name or '')
    return p.stdout[:-1] if p.returncode == 0 else None


def key_exists(key):
    return wine('reg', 'query', key).returncode == 0


def set_acl(key, access):
    """The key's DACL: 'read' or 'full' access for everyone."""
    return wine(winauto.tool('setupprobe.exe'), 'acl', access, key).returncode == 0


def short_path(path):
    """The short form of a Windows path (the path itself when it has none)."""
    p = wine(winauto.tool('setupprobe.exe'), 'short', path)
    return p.stdout.strip() if p.returncode == 0 else path


def pending():
    """The pending operations of the next start, as (source, target) pairs."""
    p = wine(winauto.tool('setupprobe.exe'), 'pending')
    return [tuple(line.split('|', 1)) for line in p.stdout.splitlines() if '|' in line]


def forget_installations():
    """The prefix as before any builder ran: no maker's keys, no uninstall
    entry, no application paths of the builder, no main archiver."""
    for root in ('HKCU', 'HKLM'):
        reg_delete(root + r'\SOFTWARE\Korvane')
    reg_delete(UNINSTALL_ENTRY)
    for name in ('TARLOKSE.EXE', 'TKBUILD.EXE'):
        reg_delete(APP_PATHS + '\\' + name)
    reg_delete(r'HKCR\tarlok')
    reg_delete(r'HKLM\Software\Classes\tarlok')


def drive_c():
    return os.path.join(winauto.wine_root(), 'prefix', 'drive_c')


WORK = os.environ.get('TK_WORK_DIR') or os.path.join(winauto.BINARY_DIR, 'work')
LINK = os.path.join(drive_c(), 'TKSETUP')
if os.path.lexists(LINK):
    os.remove(LINK)
os.symlink(os.path.abspath(WORK), LINK)


class Builder:
    """A builder in the case folder NAME (8.3) beside the fake engine, the
    help file and a settings file whose second line is version_line (None:
    the one the build lays out)."""

    def __init__(self, name, version_line=None, engine='ok'):
        self.exe = cases.prepare(name, engine=engine)
        self.folder = os.path.dirname(self.exe)
        self.win_folder = 'C:\\TKSETUP\\' + name
        self.win = self.win_folder + '\\TKBUILD.exe'
        if version_line is not None:
            with open(os.path.join(self.folder, 'tarlokse.ini'), 'w', newline='\r\n') as f:
                f.write('[TarlokSE]\n%s\n' % version_line)

    def path(self, name):
        """A file of the case folder: (Linux path, Windows path)."""
        return os.path.join(self.folder, name), self.win_folder + '\\' + name

    def run(self, *args, env=None):
        saved = dict(os.environ)
        os.environ.update(env or {})
        try:
            return cases.Run(self.win, list(args), cwd=self.folder)
        finally:
            os.environ.clear()
            os.environ.update(saved)


def start_menu(common):
    """The Start menu folder (CSIDL 22 or 11) on the Linux side."""
    if common:
        return os.path.join(drive_c(), 'ProgramData', 'Microsoft', 'Windows', 'Start Menu')
    return os.path.join(drive_c(), 'users', getpass.getuser(), 'AppData', 'Roaming', 'Microsoft',
                        'Windows', 'Start Menu')


def program_group():
    """The builder's program group below the common programs folder (CSIDL 23)."""
    return os.path.join(start_menu(True), 'Programs', 'Tarlok Self-Extractor')


def read_link(path):
    """The fields of a shell link as lnkread prints them, or None."""
    p = wine(winauto.tool('lnkread.exe'), cases.windows_path(path))
    if p.returncode != 0:
        return None
    fields = {}
    for line in p.stdout.splitlines():
        name, _, value = line.partition(' ')
        fields[name] = value
    return fields


def same_path(a, b):
    return a.replace('/', '\\').lower() == b.replace('/', '\\').lower()


_shots = []


def shot_folder():
    folder = os.path.join(os.environ.get('TK_WORK_DIR') or winauto.BINARY_DIR, 'shots')
    os.makedirs(folder, exist_ok=True)
    return folder


def seen(box, name):
    """Checks that the box is drawn and saves the screen as shots/NAME.png."""
    picture = os.path.join(shot_folder(), name + '.png')
    problem = winauto.painted(box, picture=picture)
    check('drawn: ' + name, problem is None, str(problem))
    if problem is None:
        winauto.screenshot(picture)


def answer(run, text, name, button=cases.IDOK, owner=None, ms=15000):
    """Waits for the run's box showing text (owned by owner, a Dialog, when
    given), checks it drawn, saves its picture, presses button (None: closes
    it as the title bar's button does); the box or None."""
    box = winauto.wait_dialog(text, ms, owner=owner, image=run.image)
    if box is None:
        return None
    seen(box, name)
    if button is None:
        box.close()
    else:
        box.click(button)
    box.wait_gone(10000)
    return box


class Window:
    """tests/tools/window.exe holding a window of a class and title open."""

    def __init__(self, window_class, title, prop=None, log=None, box=None):
        folder = winauto.work_folder('window-%s-%d' % (window_class, len(_shots)))
        _shots.append(folder)
        self.out = os.path.join(folder, 'out.txt')
        self.log = log
        exe = cases.own_copy(winauto.tool('window.exe'), folder)
        self.image = cases.windows_path(exe)
        winauto.end_at_exit(self.image)
        args = [exe]
        if prop is not None:
            args += ['-prop', 'Tarlok Self-Extractor', str(prop)]
        if log is not None:
            args += ['-log', cases.windows_path(log)]
        if box is not None:
            args += ['-box', box]
        with open(self.out, 'w') as out:
            self.proc = subprocess.Popen([winauto.WINE_RUN] + args + [window_class, title],
                                         stdout=out, stderr=subprocess.DEVNULL)
        self.hwnd = None
        winauto.wait_until(self._ready, 30)

    def _ready(self):
        with open(self.out) as f:
            m = re.search(r'ready (0x[0-9a-f]+)', f.read())
        if m:
            self.hwnd = m.group(1)
        return m is not None

    def received(self):
        if self.log is None or not os.path.exists(self.log):
            return []
        with open(self.log, 'rb') as f:
            return f.read().decode('latin-1').splitlines()

    def close(self):
        winauto.end_processes(self.image)
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def timed(run, seconds=30):
    """The run's exit code and how long it took from now."""
    start = time.monotonic()
    code = run.finish(seconds)
    return code, time.monotonic() - start

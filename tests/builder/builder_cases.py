"""Helpers of the builder's tests under Wine: a folder per case holding a
copy of a builder program, its help file and settings file and a fake
engine as TKARC.DLL; the program run under tkexit (its whole exit code),
its boxes awaited and answered through sfxdrive (winauto), among those of
its own program file: other tests, running beside, show the same texts."""
import os
import shutil
import subprocess
import tempfile

import winauto

BINARY_DIR = winauto.BINARY_DIR
BUILDER = os.path.join(BINARY_DIR, 'builder')
CAPTION = 'Tarlok Self-Extractor'
IDOK = 1
IDCANCEL = 2
IDYES = 6
IDNO = 7


windows_path = winauto.win_path


workdir = winauto.work_folder


def prepare(name, engine='ok', help_file=True, program=None, exe_name='TKBUILD.exe'):
    """A folder with the builder (or `program`) as exe_name, the fake engine
    `engine` as TKARC.DLL (None: no engine) and, with help_file, the help
    and settings files beside it; the program's path."""
    folder = workdir(name)
    exe = os.path.join(folder, exe_name)
    shutil.copy(program or os.path.join(BUILDER, 'TKBUILD.exe'), exe)
    if engine:
        shutil.copy(os.path.join(BINARY_DIR, 'tests', 'fake-engines', 'fake-tkarc-%s.dll' % engine),
                    os.path.join(folder, 'TKARC.DLL'))
    if help_file:
        for name in ('tarlokse.hlp', 'tarlokse.ini'):
            shutil.copy(os.path.join(BUILDER, name), folder)
    return exe


def own_copy(program, folder):
    """A copy of program in folder: the dialog driver tells runs apart by
    their program files, and other tests run the same tool beside."""
    copy = os.path.join(folder, os.path.basename(program))
    shutil.copy(program, copy)
    return copy


def set_windows_version(exe_name, version):
    """Wine's Windows version for programs of that file name (win98,
    win2003 ...); None: the prefix's own again."""
    key = 'HKCU\\Software\\Wine\\AppDefaults\\' + exe_name
    args = ['reg', 'add', key, '/v', 'Version', '/d', version, '/f'] if version else \
           ['reg', 'delete', key, '/f']
    subprocess.run([winauto.WINE_RUN] + args, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


class Run:
    """One run of a program under tkexit.exe; its boxes are awaited by a
    text they show. raw: the command line behind the program's name exactly
    as it stands, started through rawrun.exe (Wine would requote Linux
    arguments); its exit code then comes from rawrun."""

    def __init__(self, exe, args=(), cwd=None, raw=None):
        self.output = tempfile.TemporaryFile()
        self.text = ''
        self.image = windows_path(exe)
        winauto.end_at_exit(self.image)
        self.raw = raw is not None
        if self.raw:
            command = [winauto.WINE_RUN, winauto.tool('rawrun.exe')]
            env = dict(os.environ, TK_RAW_COMMAND_LINE='"%s" %s' % (windows_path(exe), raw))
        else:
            command = [winauto.WINE_RUN, winauto.tool('tkexit.exe'), windows_path(exe)] + list(args)
            env = None
        self.proc = subprocess.Popen(command, stdout=self.output, stderr=subprocess.DEVNULL,
                                     cwd=cwd or os.path.dirname(exe), env=env)

    def expect(self, text, ms=15000):
        """The program's box showing text, or None when none appeared in time."""
        return winauto.wait_dialog(text, ms, image=self.image)

    def boxes(self, caption=CAPTION):
        """The program's open boxes of this caption."""
        return [d for d in winauto.dialogs(self.image) if d.caption == caption]

    def answer(self, text, button=IDOK, ms=15000):
        """Waits for the box showing text and presses button; the box, or None."""
        box = self.expect(text, ms)
        if box is not None:
            box.click(button)
            box.wait_gone(10000)
        return box

    def finish(self, seconds=20):
        """The program's whole exit code, or None when it had to be ended
        (a box nobody answers holds it: a row that expects none and gets an
        exit code saw none); its output is then in self.text."""
        try:
            self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            # Ending Wine's launcher does not end the Windows program.
            winauto.end_processes(self.image)
            self.proc.kill()
            self.proc.wait()
            return None
        self.output.seek(0)
        self.text = self.output.read().decode('utf-8', 'replace').replace('\r', '')
        if self.raw:
            return self.proc.returncode
        for line in self.text.splitlines():
            if line.startswith('exit code '):
                return int(line.split()[2])
        return None


"""Helpers of the builder's tests under Wine: a folder per case holding a
copy of a builder program, its help file and settings file and a fake
engine as TKARC.DLL; the program run under tkexit (its whole exit code),
its boxes awaited and answered through sfxdrive (winauto), among those of
its own program file: other tests, running beside, show the same texts."""
import os
import shutil
import struct
import subprocess
import tempfile

import winauto

BINARY_DIR = winauto.BINARY_DIR
BUILDER = os.path.join(BINARY_DIR, 'builder')
REAL_ENGINE = os.path.join(BINARY_DIR, 'engine', 'TKARC.dll')
CAPTION = 'Tarlok Self-Extractor'
IDOK = 1
EYE_CATCHER = b'QVX\x01sfx\x02'
IDCANCEL = 2
IDYES = 6
IDNO = 7


windows_path = winauto.win_path


workdir = winauto.work_folder


def prepare(name, engine='ok', help_file=True, program=None, exe_name='TKBUILD.exe'):
    """A folder with the builder (or `program`) as exe_name, the fake engine
    `engine` as TKARC.DLL ('real': the engine of this build; None: no
    engine) and, with help_file, the help and settings files beside it; the
    program's path."""
    folder = workdir(name)
    exe = os.path.join(folder, exe_name)
    shutil.copy(program or os.path.join(BUILDER, 'TKBUILD.exe'), exe)
    if engine == 'real':
        shutil.copy(REAL_ENGINE, os.path.join(folder, 'TKARC.DLL'))
    elif engine:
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


def engine_naming(program, engine=REAL_ENGINE):
    """Puts `engine` beside `program` with the program's file name in place
    of "TKBUILD.EXE" in its version resource (the builder it accepts): Wine
    sets a Windows version per program file name, so a test of another
    version runs a copy of the builder under a name of its own (of the
    same length)."""
    with open(engine, 'rb') as f:
        data = f.read().replace('TKBUILD.EXE'.encode('utf-16-le'),
                                os.path.basename(program).upper().encode('utf-16-le'))
    with open(os.path.join(os.path.dirname(program), 'TKARC.DLL'), 'wb') as f:
        f.write(data)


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

    def close_wizard(self, ms=30000):
        """Waits for the wizard's welcome page and closes the wizard by its
        Close button (8103); whether the wizard came."""
        frame = self.expect('Willkommen bei Tarlok Self-Extractor!', ms)
        if frame is not None:
            frame.click(8103)
        return frame is not None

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


def record_of(data):
    """The configuration record of a self-extracting file's bytes, or None."""
    at = data.find(EYE_CATCHER)
    if at < 0:
        return None
    crc, archive_offset, text_offset, end, total, flags = struct.unpack_from('<6I', data, at + 8)
    wait = data[at + 32:at + 40].rstrip(b'\0').decode('cp1252')
    comment_offset, width, lines = struct.unpack_from('<IBB', data, at + 46)
    return dict(at=at, crc=crc, archive_offset=archive_offset, text_offset=text_offset, end=end,
                total=total, flags=flags, wait=wait, comment_offset=comment_offset, width=width,
                lines=lines)


def one_image_icon():
    """An icon file of one 32 x 32 image in 16 colours (744 bytes)."""
    image = (struct.pack('<IiiHHIIiiII', 40, 32, 64, 1, 4, 0, 640, 0, 0, 16, 0) +
             bytes(64) + bytes([0x12]) * 512 + bytes(128))
    return struct.pack('<HHHBBBBHHII', 0, 1, 1, 32, 32, 16, 0, 1, 4, len(image), 22) + image


def write_sparse_archive(path, size):
    """A Zip archive of `size` bytes: one stored entry "zeros" whose data is
    a hole in the file."""
    name = b'zeros'
    data_size = size - (30 + len(name)) - (46 + len(name)) - 22
    local = struct.pack('<IHHHHHIIIHH', 0x04034B50, 10, 0, 0, 0, 0x21, 0, data_size, data_size,
                        len(name), 0) + name
    central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 10, 10, 0, 0, 0, 0x21, 0,
                          data_size, data_size, len(name), 0, 0, 0, 0, 0, 0) + name
    end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 1, 1, len(central), len(local) + data_size,
                      0)
    with open(path, 'wb') as f:
        f.write(local)
        f.seek(len(local) + data_size)
        f.write(central + end)

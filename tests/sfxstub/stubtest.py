"""Helpers of the stub's tests: self-extracting files made with mksfx from
the stubs of this build, run under Wine, their boxes and dialogs read and
answered through sfxdrive (winauto).

A run's windows are found by their texts among those of its own program
file (other tests, running beside, show the same texts); within a script
every case waits for its program to end (or ends it) before the next one
starts, and whatever a failed case leaves running ends with the script.
"""
import os
import shutil
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get('TK_SOURCE_DIR') or os.path.join(HERE, '..', '..')
sys.path.insert(0, os.path.join(SOURCE, 'tests', 'tools'))
import winauto  # noqa: E402

BINARY_DIR = winauto.BINARY_DIR
MKSFX = os.path.join(SOURCE, 'tests', 'tools', 'mksfx.py')
CAPTION = 'Tarlok Self-Extractor'
HEADER_CORRUPT = 'Tarlok Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error'
DAMAGED = ('Zip file is damaged, truncated, or has been changed since it was created.   '
           'If you downloaded this file, try downloading again.')
INCOMPLETE = 'This is an incomplete self-extractor;\nplease re-create the file and try again.'
IDOK, IDCANCEL, IDYES, IDNO = 1, 2, 6, 7


def stub(name):
    """Path of a stub configuration of this build, e.g. "sfxstub-std-en"."""
    for sub in ('', 'builder-only'):
        path = os.path.join(BINARY_DIR, 'sfxstub', sub, name + '.exe')
        if os.path.exists(path):
            return path
    raise FileNotFoundError(name)


workdir = winauto.work_folder


def sample_zip(folder):
    """A small archive made by Info-ZIP zip: two compressible files and a folder."""
    src = os.path.join(folder, 'src')
    os.makedirs(os.path.join(src, 'sub'))
    with open(os.path.join(src, 'one.txt'), 'w') as f:
        f.write(''.join('line %d\n' % i for i in range(2000)))
    with open(os.path.join(src, 'sub', 'two.txt'), 'w') as f:
        f.write('two\n' * 100)
    out = os.path.join(folder, 'sample.zip')
    subprocess.run(['zip', '-q', '-r', out, '.'], cwd=src, check=True)
    return out


def bad_crc_zip(folder):
    """Two stored entries, first.txt intact, one bit of second.txt flipped
    (its CRC no longer matches)."""
    good = os.path.join(folder, 'stored.zip')
    with zipfile.ZipFile(good, 'w', zipfile.ZIP_STORED) as z:
        z.writestr('first.txt', 'first file\n' * 100)
        z.writestr('second.txt', 'second file\n' * 100)
    data = bytearray(open(good, 'rb').read())
    data[data.index(b'second file') + 5] ^= 0x20
    bad = os.path.join(folder, 'bad-crc.zip')
    open(bad, 'wb').write(data)
    return bad


def mksfx(out, stub_path, zip_path, *args):
    subprocess.run([sys.executable, MKSFX, '--stub', stub_path, '--zip', zip_path,
                    '--out', out] + list(args), check=True)
    return out


def screen_text(dialog):
    """The texts of a dialog with sfxdrive's line marks turned back into line feeds."""
    return dialog.text().replace('|', '\n')


windows_path = winauto.win_path


class Run:
    """One start of a program; its windows are awaited by a text they show.

    raw: the command line behind the program name exactly as it stands,
    started through rawrun.exe (Wine would requote Linux arguments)."""

    def __init__(self, exe, args=(), cwd=None, raw=None):
        cwd = cwd or os.path.dirname(exe)
        self.image = windows_path(exe)
        winauto.end_at_exit(self.image)
        if raw is None:
            self.proc = winauto.start([exe] + list(args), cwd=cwd)
        else:
            env = dict(os.environ, TK_RAW_COMMAND_LINE='"%s" %s' % (windows_path(exe), raw))
            self.proc = winauto.start([winauto.tool('rawrun.exe')], cwd=cwd, env=env)

    def expect(self, text, ms=15000, owner=None):
        """The program's dialog showing text (owned by the dialog owner, when
        given), or None when none appeared in time."""
        return winauto.wait_dialog(text, ms, owner, self.image)

    def dialogs(self):
        """Every visible dialog of the program."""
        return winauto.dialogs(self.image)

    def answer(self, text, button, ms=15000, owner=None):
        """Waits for the dialog showing text and presses button; returns it."""
        dialog = self.expect(text, ms, owner)
        if dialog is not None:
            dialog.click(button)
            dialog.wait_gone(10000)
        return dialog

    def finish(self, seconds=20):
        """The exit code (modulo 256, as Linux sees it), or None after ending a
        program that did not end by itself."""
        try:
            return self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.kill()
            return None

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
            time.sleep(0.5)


class Results:
    """Collects the outcome of named cases and prints the closing line."""

    def __init__(self):
        self.passed = 0
        self.failed = []

    def check(self, name, condition, detail=''):
        if condition:
            self.passed += 1
            print('ok   ', name)
        else:
            self.failed.append(name)
            print('FAIL ', name, detail)
        sys.stdout.flush()

    def finish(self):
        print('%d passed, %d failed' % (self.passed, len(self.failed)))
        return 1 if self.failed else 0


def file_tree(root):
    """{relative path: bytes} of every file under root."""
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, 'rb') as f:
                found[os.path.relpath(path, root)] = f.read()
    return found

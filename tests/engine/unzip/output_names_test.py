"""Entry names on the NT file system, checked from the Linux side: archives
of Python's zipfile and 7-Zip (UTF-8 names, general-purpose bit 11) and of
Info-ZIP's zip on Linux (UTF-8 names without bit 11, host 3), and one
Latin-1 name from a Unix host, mapped and created by output_paths_test's
case AnOraclesArchiveComesOutUnderItsNames; what Wine shows on Linux must
be the names as stored."""
import os
import subprocess
import sys
import zipfile

import winauto
from checks import check, finish

WORK = os.environ['TK_WORK_DIR']
NAMES = ['\u65e5\u672c\u8a9e/caf\u00e9.txt', '\u03a9mega/stra\u00dfe.txt', 'plain/a.txt',
         '\u0160\u0103 \u00f1.txt']


def source_tree():
    src = winauto.work_folder('src')
    for name in NAMES:
        os.makedirs(os.path.join(src, os.path.dirname(name)), exist_ok=True)
        with open(os.path.join(src, name), 'w') as f:
            f.write('text of %s\n' % name)
    return src


def created(folder):
    return sorted(os.path.relpath(os.path.join(top, name), folder)
                  for top, _, files in os.walk(folder) for name in files)


def extract(archive):
    target = winauto.work_folder('out')
    p = winauto.run([winauto.tool('output_paths_test.exe'),
                     '--gtest_filter=*AnOraclesArchiveComesOutUnderItsNames*', '--gtest_color=no'],
                    env=dict(os.environ, TK_NAMES_ARCHIVE=winauto.win_path(archive),
                             TK_NAMES_TARGET=winauto.win_path(target)))
    if '[  PASSED  ] 1 test' not in p.stdout:
        print(p.stdout)
    return created(target)


def latin1_unix_archive(path):
    """A name of Latin-1 bytes from host 3 without bit 11 (not UTF-8)."""
    with zipfile.ZipFile(path, 'w') as z:
        info = zipfile.ZipInfo('cafX.txt')
        info.create_system = 3
        z.writestr(info, 'latin')
    data = open(path, 'rb').read().replace(b'cafX.txt', b'caf\xe9.txt')
    open(path, 'wb').write(data)


src = source_tree()
expected = sorted(NAMES)

archive = os.path.join(WORK, 'python.zip')
with zipfile.ZipFile(archive, 'w', zipfile.ZIP_DEFLATED) as z:
    for name in NAMES:
        z.write(os.path.join(src, name), name)
names = extract(archive)
check('Python (bit 11): every character', names == expected, names)

archive = os.path.join(WORK, 'sevenzip.zip')
if os.path.exists(archive):
    os.remove(archive)
subprocess.run(['7z', 'a', '-tzip', archive, '.'], cwd=src, check=True, stdout=subprocess.DEVNULL)
names = extract(archive)
check('7-Zip (bit 11): every character', names == expected, names)

archive = os.path.join(WORK, 'infozip.zip')
if os.path.exists(archive):
    os.remove(archive)
subprocess.run(['zip', '-q', '-r', archive, '.'], cwd=src, check=True)
names = extract(archive)
check('Info-ZIP on Linux (UTF-8 without bit 11): as stored', names == expected, names)

archive = os.path.join(WORK, 'latin1.zip')
latin1_unix_archive(archive)
names = extract(archive)
# The host rule reads the bytes in the OEM code page (437 in the test's
# prefix), as an archive of such a host has always come out.
check('a Latin-1 name from a Unix host keeps its host rule',
      names == [b'caf\xe9.txt'.decode('cp437')], names)
finish()

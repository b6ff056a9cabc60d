#!/usr/bin/env python3
"""scripts/tkbuild as a user runs it from a Linux shell:

- i686: the README's example: a folder packed by Info-ZIP's `zip -r`
  becomes, with one command, a file beside the archive that is the
  deliverable's PE32 program (its header read here) and holds the
  archive's entries as they were (unzip -t, 7z t, Python's zipfile).
- x86_64: the file runs here and extracts the folder; Linux paths among
  the arguments (the archive named relative to a folder with a blank,
  the -z comment file) reach the builder, and the recipient's folder (-d)
  stays as written; a refused archive's box is printed with its caption,
  text and button and answered by --answer (exit code 2, no file); without
  an answer and without a terminal the builder is ended (exit code 124)
  and no box of it stays.

    tkbuild_test.py i686|x86_64
"""
import os
import shutil
import struct
import subprocess
import sys
import zipfile

import winauto
from checks import check, finish

TKBUILD = os.path.join(os.environ['TK_SOURCE_DIR'], 'scripts', 'tkbuild')
work = os.getcwd()


def tkbuild(args, cwd=work):
    """Output lines and exit code of a run without a terminal."""
    p = subprocess.run([TKBUILD] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                       capture_output=True, text=True, timeout=600)
    return p.stdout.splitlines(), p.returncode, p.stderr


def make_folder(root):
    """A small tree with a name outside ASCII and an empty file."""
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, 'unter ordner'))
    files = {'liesmich.txt': ''.join('Zeile %d\n' % i for i in range(2000)),
             'unter ordner/café.txt': 'grüße ' * 3000, 'unter ordner/leer.txt': ''}
    for name, text in files.items():
        with open(os.path.join(root, name), 'w', encoding='utf-8') as f:
            f.write(text)


def entries(path):
    with zipfile.ZipFile(path) as z:
        return {i.filename: z.read(i) for i in z.infolist()}


def machine(path):
    """The PE header's machine and the optional header's magic."""
    with open(path, 'rb') as f:
        data = f.read(4096)
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    if data[pe:pe + 4] != b'PE\0\0':
        return None
    return struct.unpack_from('<H', data, pe + 4)[0], struct.unpack_from('<H', data, pe + 24)[0]


def readme_example():
    folder = os.path.join(work, 'readme')
    make_folder(os.path.join(folder, 'myfiles'))
    subprocess.run(['zip', '-qr', 'myfiles.zip', 'myfiles'], cwd=folder, check=True)
    exe = os.path.join(folder, 'myfiles.exe')
    lines, code, err = tkbuild(['myfiles.zip', '-y', '-le'], cwd=folder)
    check('the README example builds with one command and says where the file went',
          code == 0 and lines and lines[-1].startswith('tkbuild: wrote %s (' % exe) and
          os.path.exists(exe), (code, lines, err[-2000:]))
    if not os.path.exists(exe):
        return
    check('the file is the 32-bit deliverable (PE32, i386)',
          machine(exe) == (0x14C, 0x10B), machine(exe))
    tests = [subprocess.run(tool + [exe], capture_output=True, text=True, errors='replace')
             for tool in (['unzip', '-t'], ['7z', 't', '-tzip'])]
    check('unzip -t and 7z t pass on it', all(t.returncode == 0 for t in tests),
          [t.stdout[-500:] for t in tests])
    check('it holds the entries of the archive as they were',
          entries(exe) == entries(os.path.join(folder, 'myfiles.zip')))


def runs_here():
    """The x86_64 kit's file extracts the folder under Wine; the archive
    is named relative to a folder whose name holds a blank, the comment
    file by its absolute Linux path."""
    folder = os.path.join(work, 'with blank')
    source = os.path.join(folder, 'tree')
    make_folder(source)
    subprocess.run(['zip', '-qr', '../tree.zip', '.'], cwd=source, check=True)
    comment = os.path.join(folder, 'comment.txt')
    with open(comment, 'w') as f:
        f.write('Built from a Linux path.\n')
    out = os.path.join(folder, 'out')
    shutil.rmtree(out, ignore_errors=True)
    exe = os.path.join(folder, 'tree.exe')
    lines, code, err = tkbuild(['--x86_64', 'tree.zip', '-y', '-le', '-auto', '-silent',
                                '-z', comment, '-d', winauto.win_path(out)], cwd=folder)
    check('--x86_64 builds from Linux paths', code == 0 and os.path.exists(exe) and
          lines[-1:] == ['tkbuild: wrote %s (%d bytes, PE32+, a 64-bit Windows program)'
                         % (exe, os.path.getsize(exe))], (code, lines, err[-2000:]))
    if not os.path.exists(exe):
        return
    with zipfile.ZipFile(exe) as z:
        check('the -z file became the comment', z.comment == b'Built from a Linux path.\n',
              z.comment)
    ran = winauto.run([exe], timeout=120)
    extracted = {os.path.relpath(os.path.join(r, n), out): open(os.path.join(r, n), 'rb').read()
                 for r, _, names in os.walk(out) for n in names}
    expected = {os.path.relpath(os.path.join(r, n), source): open(os.path.join(r, n), 'rb').read()
                for r, _, names in os.walk(source) for n in names}
    check('the file runs here and extracts the folder into the -d folder',
          ran.returncode == 0 and extracted == expected, (ran.returncode, sorted(extracted)))


# The box of an archive whose entries use a method no stub carries.
REFUSED = ['box "Tarlok Self-Extractor"',
           '  Tarlok Self-Extractor kann diese ZIP-Datei nicht verarbeiten.']


def refused():
    folder = os.path.join(work, 'refused')
    make_folder(os.path.join(folder, 'src'))
    subprocess.run(['zip', '-qr', '-Z', 'bzip2', '../bz.zip', '.'],
                   cwd=os.path.join(folder, 'src'), check=True)
    archive = os.path.join(folder, 'bz.zip')
    exe = os.path.join(folder, 'bz.exe')
    lines, code, err = tkbuild(['--x86_64', archive, '-y', '--answer', 'nicht verarbeiten=OK'])
    check('a refused archive: its box on the terminal, answered, exit code 2, no file',
          code == 2 and lines[:2] == REFUSED and '  [OK]' in lines and
          lines[-1] == 'tkbuild: the builder ended with exit code 2' and not os.path.exists(exe),
          (code, lines, err[-2000:]))

    lines, code, err = tkbuild(['--x86_64', archive, '-y'])
    image = winauto.win_path(os.path.join(winauto.wine_root(), 'kit-x86_64', 'TKBUILD.exe'))
    check('no answer and no terminal: the builder is ended, exit code 124',
          code == 124 and lines[:2] == REFUSED and not winauto.dialogs(image),
          (code, lines, err[-2000:]))


if sys.argv[1:] == ['i686']:
    readme_example()
else:
    runs_here()
    refused()
finish()

#!/usr/bin/env python3
"""A spanned set read from drive A:, a removable drive under Wine
(scripts/wine-floppy), each disk a small tmpfs of its own. mkspan.py cuts
a zip archive into labelled disks; tests/read_parts.exe starts on the last
disk and reads the whole set through the multi-part reader, asking for each
disk; the test "changes the disk" by mapping A: on the next disk before it
answers. Once a wrong disk comes first: its label brings the question of
message 870, answered No, and the prompt comes again. What was read must
be the disks' parts joined, byte for byte.
"""
import os
import random
import subprocess
import sys

from checks import check, finish

SCRIPTS = os.environ['TK_SCRIPTS']
WORK = os.environ['TK_WORK_DIR']
FLOPPY = os.path.join(SCRIPTS, 'wine-floppy')
MKSPAN = os.path.join(os.environ['TK_SOURCE_DIR'], 'tests', 'tools', 'mkspan.py')
TOOL = os.path.join(os.environ['TK_BINARY_DIR'], 'tests', 'read_parts.exe')
IDNO = 7


def floppy(*args):
    subprocess.run([FLOPPY] + list(args), check=True, stdout=subprocess.DEVNULL, timeout=120)


def source_archive():
    src = os.path.join(WORK, 'src')
    os.makedirs(src, exist_ok=True)
    rnd = random.Random(17)
    files = {'random.bin': rnd.randbytes(90000),
             'text.txt': ''.join('line %d\n' % i for i in range(12000)).encode()}
    for name, data in files.items():
        open(os.path.join(src, name), 'wb').write(data)
    archive = os.path.join(WORK, 'SET.zip')
    if os.path.exists(archive):
        os.remove(archive)
    subprocess.run(['zip', '-q', archive] + sorted(files), cwd=src, check=True)
    return archive


disks = os.path.join(WORK, 'disks')
subprocess.run([sys.executable, MKSPAN, source_archive(), disks, '--disk-size', '30000',
                '--name', 'SET'], check=True, stdout=subprocess.DEVNULL)
count = len(os.listdir(disks))
media = [os.path.join(WORK, 'media', 'disk%d' % n) for n in range(1, count + 1)]
joined = b''.join(open(os.path.join(disks, 'disk%d' % n, 'SET.ZIP'), 'rb').read()
                  for n in range(1, count + 1))
try:
    for n, medium in enumerate(media, 1):
        floppy('mount', medium, '256')
        folder = os.path.join(disks, 'disk%d' % n)
        for name in os.listdir(folder):
            with open(os.path.join(folder, name), 'rb') as f:
                open(os.path.join(medium, name), 'wb').write(f.read())
    floppy('map', media[-1])
    out = os.path.join(WORK, 'read.bin')
    run = subprocess.Popen([os.path.join(SCRIPTS, 'wine-run'), TOOL, 'A:\\SET.ZIP', out],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                           encoding='cp1252')  # the engine's texts are ANSI
    asked = []
    wrong_disk_given = False
    for line in run.stdout:
        line = line.rstrip('\r\n')
        asked.append(line)
        if line.startswith('disk '):
            n = int(line.split()[1])
            if n == 2 and not wrong_disk_given:
                wrong_disk_given = True
                n = 1
            floppy('map', media[n - 1])
            reply = 1
        else:
            reply = IDNO
        run.stdin.write('%d\n' % reply)
        run.stdin.flush()
    code = run.wait(timeout=120)
    expected = ['disk %d A:' % n for n in range(1, count + 1)]
    expected[1:1] = ['disk 2 A:', 'box Der Datentr\u00e4ger in Laufwerk A: tr\u00e4gt die '
                     'Bezeichnung "PKBACK# 001", Tarlok hat die Bezeichnung "PKBACK# 002" '
                     'erwartet.\\n\\nM\u00f6chten Sie diesen Datentr\u00e4ger trotzdem '
                     'verwenden?']
    check('%d disks: one prompt per disk, a wrong disk asked about' % count,
          asked == expected, asked)
    check('the whole set is read as the disks hold it',
          code == 0 and open(out, 'rb').read() == joined,
          'exit %s, %s of %d bytes' % (code, os.path.getsize(out) if os.path.exists(out) else 0,
                                       len(joined)))
finally:
    floppy('unmap')
    for medium in media:
        if os.path.ismount(medium):
            subprocess.run(['umount', medium], check=False)
finish()

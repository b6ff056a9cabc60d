#!/usr/bin/env python3
"""zipsplit mode 6 without a part block: the set spans tmpfs floppies on A:
(scripts/wine-floppy), tkhost answering each question for the next disk
while the test maps it. The labels PKBACK# nnn and the layout the stub and
the reader take (span_layout), the directory rewritten whole on the next
disk ("RewriteCdir" 1) or going on across disks (0), and a run appending
behind a prefix already on disk 1 (no question about its files, no test
write that would replace it)."""
import os
import random
import subprocess

import span_layout
from checks import check, finish

BIN = os.environ['TK_BINARY_DIR']
TKHOST = [os.path.join(os.environ['TK_SCRIPTS'], 'wine-run'),
          os.path.join(BIN, 'tests', 'tkhost.exe'),
          '--dll', 'Z:' + os.path.join(BIN, 'engine', 'TKARC.dll').replace('/', '\\')]
FLOPPY = os.path.join(os.environ['TK_SOURCE_DIR'], 'scripts', 'wine-floppy')
WORK = os.environ['TK_WORK_DIR']
DISK_KB = 200
mounted = []


def floppy(*args):
    subprocess.run([FLOPPY] + list(args), check=True, stdout=subprocess.DEVNULL, timeout=120)


def disk_folder(run, n):
    return os.path.join(WORK, run, 'disk%d' % n)


def insert(run, n):
    """A fresh disk n, mapped as A:. Wine keeps a label in a file on the
    disk: a formatted disk has one already, so that labelling a disk the
    set filled does not need a free block."""
    folder = disk_folder(run, n)
    os.makedirs(folder, exist_ok=True)
    if folder not in mounted:
        subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=%dk,mode=0755' % DISK_KB, 'tmpfs',
                        folder], check=True)
        mounted.append(folder)
        open(os.path.join(folder, '.windows-label'), 'w').write('\n')
    floppy('map', folder)
    return folder


def span(run, out, prefix=None, options=()):
    """zipsplit mode 6 of source.zip onto A:; returns (lines, disks)."""
    insert(run, 1)
    command = [*TKHOST, '--interactive', *options, 'split',
               'Z:' + os.path.join(WORK, 'source.zip').replace('/', '\\'), 'A:\\' + out,
               '--mode', '6']
    if prefix is not None:
        stub = os.path.join(WORK, run, 'stub.bin')
        open(stub, 'wb').write(prefix)
        command += ['--prefix', 'Z:' + stub.replace('/', '\\')]
    p = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    lines = []
    questions = 0
    for raw in p.stdout:
        fields = raw.decode('utf-8').rstrip('\r\n').split('\t')
        lines.append(fields)
        if fields[-1] != '=> ?':
            continue
        questions += 1
        if questions > 10 or fields[0] != 'ask_insert_disk':
            p.kill()  # an unexpected question: the checks below show it
            break
        insert(run, int(fields[1]))
        p.stdin.write(b'1\n')
        p.stdin.flush()
    p.wait(timeout=300)
    disks = []
    n = 1
    while os.path.isdir(disk_folder(run, n)):
        folder = disk_folder(run, n)
        target = os.path.join(folder, out)
        disks.append({'data': open(target, 'rb').read() if os.path.exists(target) else b'',
                      'label': open(os.path.join(folder, '.windows-label')).read().strip()
                      or None})
        n += 1
    return lines, disks


def result(lines):
    return lines[-1] if lines and lines[-1][0] == 'result' else None


def labels_and_layout(name, lines, disks, archive_start, count):
    check(name + ': result 0 on %d disks' % count,
          result(lines) == ['result', 'zipsplit', '1', '0'] and len(disks) == count,
          (lines[-3:], len(disks)))
    asked = [int(f[1]) for f in lines if f[0] == 'ask_insert_disk']
    check(name + ': one question per further disk', asked == list(range(2, count + 1)), asked)
    problems = span_layout.layout_problems(disks, DISK_KB * 1024, archive_start)
    check(name + ': labels and layout', not problems, problems)


def directory_start(disks):
    """(disk, offset) of the first central header as the end record names it."""
    last = disks[-1]['data']
    end = last.rfind(b'PK\x05\x06')
    return span_layout.u16(last, end + 6), span_layout.u32(last, end + 16)


# A large entry that fills disk 1, then many small ones: the directory
# (about 1,500 headers, 120 KB) begins late on disk 2 and crosses onto
# disk 3, where the whole of it fits.
src = os.path.join(WORK, 'src')
os.makedirs(src, exist_ok=True)
files = {'large.bin': random.Random(1).randbytes(250000)}
for i in range(1500):
    files['small/entry-with-a-longer-name-%04d.txt' % i] = b'%d\n' % i
for name, data in files.items():
    os.makedirs(os.path.dirname(os.path.join(src, name)) or src, exist_ok=True)
    open(os.path.join(src, name), 'wb').write(data)
subprocess.run(['zip', '-qX0', os.path.join(WORK, 'source.zip'), *files], cwd=src, check=True)

try:
    lines, disks = span('rewrite', 'set.zip')
    labels_and_layout('RewriteCdir 1', lines, disks, 0, 3)
    check('RewriteCdir 1: the directory starts at offset 0 of the last disk',
          directory_start(disks) == (2, 0), directory_start(disks))
    check('RewriteCdir 1: the oracles read the set',
          not span_layout.oracle_round_trip(os.path.join(WORK, 'rewrite'),
                                            [d['data'] for d in disks], files))

    lines, disks = span('across', 'set.zip', options=('--setting', 'Tarlok/RewriteCdir=0'))
    labels_and_layout('RewriteCdir 0', lines, disks, 0, 3)
    disk, offset = directory_start(disks)
    check('RewriteCdir 0: the directory begins on disk 2 and goes on',
          disk == 1 and offset > 0, (disk, offset))
    check('RewriteCdir 0: the oracles read the set, every entry present',
          not span_layout.oracle_round_trip(os.path.join(WORK, 'across'),
                                            [d['data'] for d in disks], files))

    stub = random.Random(2).randbytes(40000)
    lines, disks = span('append', 'setup.exe', prefix=stub)
    labels_and_layout('behind a prefix', lines, disks, len(stub), 3)
    check('behind a prefix: no question for disk 1, the prefix kept',
          disks[0]['data'][:len(stub)] == stub and
          not [f for f in lines if f[0] == 'ask_insert_disk_text'], lines[:6])
finally:
    floppy('unmap')
    for folder in mounted:
        subprocess.run(['umount', folder])

finish()

#!/usr/bin/env python3
"""zip through tkhost on media that say no: an archive on a read-only
mount (32), a new one there (33), one in a missing folder (15), a tmpfs
that runs full while the new archive is written (the old archive and no
temporary file left); and a new archive spanned over tmpfs floppies on A:
(scripts/wine-floppy), tkhost asking at every disk (--interactive): the
directory written whole on the next disk with "RewriteCdir" 1 or going on
across with 0, a cancel at a disk question (9). Root mounts the tmpfs
folders, as the span writer's tests do."""
import os
import random
import shutil
import subprocess
import time
import zipfile

import span_layout
from checks import check, finish
from tkhost_run import DLL, win

WORK = os.environ['TK_WORK_DIR']
BIN = os.environ['TK_BINARY_DIR']
FLOPPY = os.path.join(os.environ['TK_SOURCE_DIR'], 'scripts', 'wine-floppy')
TKHOST = [os.path.join(os.environ['TK_SCRIPTS'], 'wine-run'),
          os.path.join(BIN, 'tests', 'tkhost.exe'), '--dll', win(DLL)]
DISK_KB = 200
OLD = time.time() - 86400
mounted = []


def path(*parts):
    return os.path.join(WORK, *parts)


def write(full, data):
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, 'wb') as f:
        f.write(data)
    os.utime(full, (OLD, OLD))


def mount(folder, kb):
    os.makedirs(folder, exist_ok=True)
    if folder not in mounted:
        subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=%dk,mode=0755' % kb, 'tmpfs', folder],
                       check=True)
        mounted.append(folder)


def zip_(archive, *args, options=()):
    p = subprocess.run([*TKHOST, *options, 'zip', archive, *args], capture_output=True,
                       timeout=600)
    lines = [l.split('\t') for l in p.stdout.decode('utf-8').split('\n') if l]
    last = lines[-1] if lines else []
    return (int(last[3]) if len(last) == 4 and last[0] == 'result' else None), lines


def temporary_files(folder):
    return [n for n in os.listdir(folder) if n.startswith('_Z') or n.startswith('TK')]


def refusals_of_the_medium():
    source = path('src', 'a.txt')
    write(source, b'some text\n' * 1000)
    ro = path('ro')
    mount(ro, 512)
    subprocess.run(['zip', '-qj', os.path.join(ro, 'old.zip'), source], check=True)
    old = open(os.path.join(ro, 'old.zip'), 'rb').read()
    subprocess.run(['mount', '-o', 'remount,ro', ro], check=True)
    code, lines = zip_(win(os.path.join(ro, 'old.zip')), '--path-mode', '1', win(source))
    check('an archive on a read-only mount: 32, unchanged',
          code == 32 and open(os.path.join(ro, 'old.zip'), 'rb').read() == old, lines[-3:])
    code, lines = zip_(win(os.path.join(ro, 'new.zip')), '--path-mode', '1', win(source))
    check('a new archive on a read-only mount: 33',
          code == 33 and not os.path.exists(os.path.join(ro, 'new.zip')), lines[-3:])
    code, lines = zip_(win(path('missing', 'new.zip')), '--path-mode', '1', win(source))
    check('a new archive in a missing folder: 15', code == 15, lines[-3:])

    full = path('full')
    mount(full, 256)
    write(os.path.join(full, 'keep.zip'), b'')
    os.remove(os.path.join(full, 'keep.zip'))
    subprocess.run(['zip', '-qj', os.path.join(full, 'keep.zip'), source], check=True)
    kept = open(os.path.join(full, 'keep.zip'), 'rb').read()
    write(path('src', 'big.bin'), random.Random(1).randbytes(400000))
    code, lines = zip_(win(os.path.join(full, 'keep.zip')), '--path-mode', '1',
                       win(path('src', 'big.bin')))
    check('a run that fills its drive: 14, the archive as it was, no temporary file',
          code == 14 and open(os.path.join(full, 'keep.zip'), 'rb').read() == kept and
          not temporary_files(full), (lines[-3:], os.listdir(full)))


def disk_folder(run, n):
    return path(run, 'disk%d' % n)


def insert(run, n):
    """A fresh tmpfs disk n with an empty label file, mapped as A:."""
    folder = disk_folder(run, n)
    mount(folder, DISK_KB)
    label = os.path.join(folder, '.windows-label')
    if not os.path.exists(label):
        open(label, 'w').write('\n')
    subprocess.run([FLOPPY, 'map', folder], check=True, stdout=subprocess.DEVNULL, timeout=120)


def span(run, source, options=(), cancel_at=None):
    """zip --span of source onto A:\\set.zip; tkhost asks at every disk.
    Returns the output lines and the disks (their set.zip and label)."""
    insert(run, 1)
    command = [*TKHOST, '--interactive', *options, 'zip', 'A:\\set.zip', '--span',
               '--path-mode', '3', '--recurse', win(source) + '\\*']
    p = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    lines = []
    for raw in p.stdout:
        fields = raw.decode('utf-8').rstrip('\r\n').split('\t')
        lines.append(fields)
        if fields[-1] != '=> ?':
            continue
        answer = b'1\n'
        if fields[0] == 'ask_insert_disk':
            disk = int(fields[1])
            if disk == cancel_at:
                answer = b'2\n'
            else:
                insert(run, disk)
        elif fields[0] not in ('show_message_box', 'ask_insert_disk_text'):
            p.kill()  # an unexpected question: the checks below show it
            break
        p.stdin.write(answer)
        p.stdin.flush()
    p.wait(timeout=600)
    disks = []
    n = 1
    while os.path.isdir(disk_folder(run, n)):
        folder = disk_folder(run, n)
        target = os.path.join(folder, 'set.zip')
        disks.append({'data': open(target, 'rb').read() if os.path.exists(target) else b'',
                      'label': open(os.path.join(folder, '.windows-label')).read().strip()
                      or None})
        n += 1
    return lines, disks


def directory_start(disks):
    last = disks[-1]['data']
    end = last.rfind(b'PK\x05\x06')
    return span_layout.u16(last, end + 6), span_layout.u32(last, end + 16)


def spanned_sets():
    source = path('spansrc')
    shutil.rmtree(source, ignore_errors=True)
    files = {'large.bin': random.Random(2).randbytes(250000)}
    for i in range(1500):
        files['small/entry-with-a-longer-name-%04d.txt' % i] = b'%d\n' % i
    for name, data in files.items():
        write(os.path.join(source, name), data)
    for run, setting, where in (('rewrite', '1', 'starts at offset 0 of the last disk'),
                                ('across', '0', 'begins on disk 2 and goes on')):
        lines, disks = span(run, source, options=('--setting', 'Tarlok/RewriteCdir=' + setting))
        result = lines[-1] if lines else None
        problems = span_layout.layout_problems(disks, DISK_KB * 1024, 0)
        check('--span, RewriteCdir %s: result 0 on 3 disks, their labels and layout' % setting,
              result == ['result', 'zip', '1', '0'] and len(disks) == 3 and not problems,
              (lines[-3:], len(disks), problems))
        disk, offset = directory_start(disks)
        check('--span, RewriteCdir %s: the directory %s' % (setting, where),
              (disk, offset) == (2, 0) if setting == '1' else (disk == 1 and offset > 0),
              (disk, offset))
        check('--span, RewriteCdir %s: the oracles read the set' % setting,
              not span_layout.oracle_round_trip(path(run), [d['data'] for d in disks],
                                                {n: d for n, d in files.items()}))
    lines, disks = span('cancel', source, cancel_at=2)
    check('a cancel at a disk question: 9', lines and lines[-1] == ['result', 'zip', '1', '9'],
          lines[-3:])


try:
    refusals_of_the_medium()
    spanned_sets()
finally:
    subprocess.run([FLOPPY, 'unmap'], stdout=subprocess.DEVNULL)
    for folder in reversed(mounted):
        subprocess.run(['umount', folder])
finish()

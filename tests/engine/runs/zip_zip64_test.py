#!/usr/bin/env python3
"""zip through tkhost where Zip64 is needed at its real limits: a source
of 5 GiB (sparse, so it costs no disk; Deflate makes its data small) and
an archive of 70,000 entries; then a file added to each, which copies the
old entries behind a fresh header. Every archive goes through unzip -t,
7z t and Python's zipfile, and is deleted afterwards."""
import os
import shutil
import struct
import subprocess
import zipfile

from checks import check, finish
from tkhost_run import tkhost, win

WORK = os.environ['TK_WORK_DIR']
SIZE = 5 << 30
ENTRIES = 70000


def path(*parts):
    return os.path.join(WORK, *parts)


def zip_(archive, *args):
    _, lines = tkhost('zip', win(archive), *args, timeout=1800)
    last = lines[-1] if lines else []
    return (int(last[3]) if len(last) == 4 and last[0] == 'result' else None), lines


def oracles(archive):
    problems = []
    r = subprocess.run(['unzip', '-tq', archive], capture_output=True, text=True, timeout=1800)
    if r.returncode != 0:
        problems.append(('unzip', r.stdout[-300:]))
    r = subprocess.run(['7z', 't', archive], capture_output=True, text=True, timeout=1800)
    if r.returncode != 0 or 'Everything is Ok' not in r.stdout:
        problems.append(('7z', r.stdout[-300:]))
    with zipfile.ZipFile(archive) as z:
        if z.testzip() is not None:
            problems.append(('python', 'testzip'))
    return problems


def five_gibibytes():
    source = path('big', 'five.bin')
    os.makedirs(path('big'), exist_ok=True)
    with open(source, 'wb') as f:
        f.truncate(SIZE)
    archive = path('five.zip')
    if os.path.exists(archive):
        os.remove(archive)
    try:
        code, lines = zip_(archive, '--path-mode', '1', '--method', '8', '--level', '1',
                           win(source))
        with open(archive, 'rb') as f:
            local = f.read(30 + 8 + 20)
        version, = struct.unpack_from('<H', local, 4)
        extra_id, extra_size, usize = struct.unpack_from('<HHQ', local, 30 + 8)
        check('a 5 GiB source: a Zip64 local header with its real size',
              code == 0 and version == 45 and (extra_id, extra_size) == (1, 16) and usize == SIZE,
              (lines[-3:], version, extra_id, usize))
        with zipfile.ZipFile(archive) as z:
            info = z.getinfo('five.bin')
        check('a 5 GiB source: its entry as the oracles read it',
              info.file_size == SIZE and not oracles(archive), oracles(archive))
        with open(path('big', 'small.txt'), 'wb') as f:
            f.write(b'added behind it\n')
        code, lines = zip_(archive, '--path-mode', '1', win(path('big', 'small.txt')))
        check('a file added behind the 5 GiB entry', code == 0 and not oracles(archive) and
              len(zipfile.ZipFile(archive).infolist()) == 2, lines[-3:])
    finally:
        for name in (source, archive):
            if os.path.exists(name):
                os.remove(name)


def seventy_thousand_entries():
    folder = path('many')
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for i in range(ENTRIES):
        with open(os.path.join(folder, 'f%05d.txt' % i), 'wb') as f:
            f.write(b'%d\n' % i)
    archive = path('many.zip')
    if os.path.exists(archive):
        os.remove(archive)
    try:
        code, lines = zip_(archive, '--path-mode', '3', '--recurse', win(folder) + '\\*')
        data = open(archive, 'rb').read()
        end = data.rfind(b'PK\x05\x06')
        counts = struct.unpack_from('<HH', data, end + 8)
        check('70,000 entries: Zip64 end records, the 16-bit counts saturated',
              code == 0 and b'PK\x06\x06' in data and counts == (0xFFFF, 0xFFFF),
              (lines[-3:], counts))
        with zipfile.ZipFile(archive) as z:
            count = len(z.infolist())
        check('70,000 entries: all of them, and the oracles pass',
              count == ENTRIES and not oracles(archive), (count, oracles(archive)))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        if os.path.exists(archive):
            os.remove(archive)


five_gibibytes()
seventy_thousand_entries()
finish()

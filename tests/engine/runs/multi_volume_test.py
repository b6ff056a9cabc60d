#!/usr/bin/env python3
"""check_multi_volume and find_split_parts through tkhost, without any set-up
call: archives and split sets made by Info-ZIP's zip and Python's zipfile,
files that only look like archives, and part folders built by hand."""
import io
import os
import random
import shutil
import subprocess
import zipfile

from checks import check, finish
from tkhost_run import tkhost, win

WORK = os.environ['TK_WORK_DIR']


def fresh(name):
    folder = os.path.join(WORK, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def python_zip(entries, comment=b''):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, data in entries.items():
            z.writestr(name, data)
        z.comment = comment
    return buffer.getvalue()


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)
    return path


def probe(path):
    code, lines = tkhost('probe', win(path))
    probes = [fields for fields in lines if fields[0] == 'probe']
    others = [fields for fields in lines if fields[0] not in ('probe', 'result')]
    return code, probes[0][1:] if probes else None, others


def probes():
    folder = fresh('probe')
    plain = write(os.path.join(folder, 'plain.zip'), python_zip({'a.txt': b'alpha' * 100}))
    rng = random.Random(3)
    src = fresh('probe/src')
    for name in ('one.bin', 'two.bin'):
        write(os.path.join(src, name), rng.randbytes(90000))
    subprocess.run(['zip', '-q', '-0', '-s', '64k', os.path.join(folder, 'set.zip'),
                    'one.bin', 'two.bin'], cwd=src, check=True)
    parts = len([n for n in os.listdir(folder) if n.startswith('set.')])
    archive = open(plain, 'rb').read()
    rows = [
        ('a plain archive', plain, 0, ['found', '0']),
        ('the last part of a %d-part set: disk %d' % (parts, parts - 1),
         os.path.join(folder, 'set.zip'), 0, ['found', str(parts - 1)]),
        ('a 21-byte file', write(os.path.join(folder, 'short.zip'), archive[-21:]), 2,
         ['notfound', '-1']),
        ('an end record 66,001 bytes before the end',
         write(os.path.join(folder, 'far.zip'), archive + b'x' * (66001 - 22)), 2,
         ['notfound', '-1']),
        ('an end record 66,000 bytes before the end',
         write(os.path.join(folder, 'near.zip'), archive + b'x' * (66000 - 22)), 0,
         ['found', '0']),
        ('an end record followed by a local signature',
         write(os.path.join(folder, 'followed.zip'), archive + b'PK\x03\x04'), 2,
         ['notfound', '-1']),
        ('a missing file', os.path.join(folder, 'missing.zip'), 2, ['notfound', '-1']),
        ('a folder', src, 2, ['notfound', '-1']),
        ('an empty file', write(os.path.join(folder, 'empty.zip'), b''), 2, ['notfound', '-1']),
    ]
    for what, path, want_code, want in rows:
        code, answer, others = probe(path)
        check('probe: %s' % what, code == want_code and answer == want and not others,
              (code, answer, others))


def parts(folder, names, archive, count):
    folder = fresh(folder)
    for name in names:
        write(os.path.join(folder, name), b'part ' + name.encode())
    code, lines = tkhost('parts', win(os.path.join(folder, archive)), str(count))
    found = [fields[1].rsplit('\\', 1)[-1] for fields in lines if fields[0] == 'part']
    result = [fields for fields in lines if fields[0] == 'result']
    return code, found, result[0][2:] if result else None


def split_parts():
    rows = [
        ('a.zip, a.z01, a.z02: the archive first', ['a.z02', 'a.zip', 'a.z01'], 'a.zip', 3,
         0, {'a.zip', 'a.z01', 'a.z02'}),
        ('a.zip.z01 and a.zip.z02 by the second search', ['a.zip', 'a.zip.z01', 'a.zip.z02'],
         'a.zip', 3, 0, {'a.zip', 'a.zip.z01', 'a.zip.z02'}),
        ('parts of an exe by the second search', ['s.exe', 's.exe.z01'], 's.exe', 2, 0,
         {'s.exe', 's.exe.z01'}),
        ('a.zip and a.z01 only', ['a.zip', 'a.z01'], 'a.zip', 3, 2, set()),
        ('a.z03 with count 3 and a.zx1 are skipped', ['a.zip', 'a.z01', 'a.z03', 'a.zx1'],
         'a.zip', 3, 2, set()),
        ('a.z1 is skipped', ['a.zip', 'a.z1', 'a.z01'], 'a.zip', 2, 0, {'a.zip', 'a.z01'}),
        ('z01 beside z001: both counted', ['a.zip', 'a.z01', 'a.z001', 'a.z02'], 'a.zip', 3, 2,
         set()),
        ('a missing archive', ['a.z01'], 'a.zip', 2, 2, set()),
        ('a count of 1', ['a.zip'], 'a.zip', 1, 2, set()),
    ]
    for what, names, archive, count, want_code, want in rows:
        code, found, result = parts('parts', names, archive, count)
        ok = code == want_code and set(found) == want and result == [
            '1' if want else '0', '1']
        if want:
            ok = ok and found[0] == archive and len(found) == count
        check('parts: %s' % what, ok, (code, found, result))
    # The names come in the case they have on disk, in the caller's folder.
    folder = fresh('case')
    for name in ('Backup.ZIP', 'Backup.Z01'):
        write(os.path.join(folder, name), b'x')
    code, lines = tkhost('parts', win(os.path.join(folder, 'backup.zip')), '2')
    names = [fields[1] for fields in lines if fields[0] == 'part']
    check('parts: the names as the folder spells them',
          code == 0 and names == [win(os.path.join(folder, 'Backup.ZIP')),
                                  win(os.path.join(folder, 'Backup.Z01'))], names)


probes()
split_parts()
finish()

#!/usr/bin/env python3
"""mkspan's disks against the oracles and against the layout rules.

    mkspan_test.py BUILD_DIR

Both kinds of set (disk 1 holding the self-extracting file, or a plain
.zip cut into parts) at several disk sizes: the pieces, named as a split
archive (.z01, .z02, ..., .zip), are joined by Info-ZIP zip and tested by
unzip, and 7-Zip tests them as they stand; the extracted bytes equal the
source. Our own reader checks what the oracles forgive: every header whole
on the disk its central header names, the marker at the start of the
archive, the labels, the disk numbers of the end record.
"""
import io
import json
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
MKSFX = os.path.join(HERE, 'mksfx.py')
MKSPAN = os.path.join(HERE, 'mkspan.py')
build = sys.argv[1]
STUB = os.path.join(build, 'sfxstub', 'sfxstub-std-en.exe')
from checks import check, finish  # noqa: E402


def u16(b, o):
    return struct.unpack_from('<H', b, o)[0]


def u32(b, o):
    return struct.unpack_from('<I', b, o)[0]


def layout_problems(disks, disk_size, archive_start):
    """What breaks the spanned layout: a list of texts, empty when none."""
    problems = []
    first = disks[0]['data']
    marker = first[archive_start:archive_start + 4]
    if len(disks) > 1 and marker != b'PK\x07\x08':
        problems.append('no spanning marker at the start of disk 1')
    if len(disks) == 1 and marker != b'PK00':
        problems.append('a one-disk set without PK00')
    for i, d in enumerate(disks):
        want = 'PKBACK# %.3d' % (i + 1) if len(disks) > 1 else None
        if d['label'] != want:
            problems.append('disk %d label %r' % (i + 1, d['label']))
        if len(d['data']) > disk_size:
            problems.append('disk %d holds %d bytes' % (i + 1, len(d['data'])))
    last = disks[-1]['data']
    end = last.rfind(b'PK\x05\x06')
    this_disk, cd_disk, here, total, _, cd_offset = struct.unpack_from('<HHHHII', last, end + 4)
    if this_disk != len(disks) - 1:
        problems.append('end record names disk %d' % this_disk)
    at, disk = cd_offset, cd_disk
    for _ in range(total):
        data = disks[disk]['data']
        if data[at:at + 4] != b'PK\x01\x02':
            disk, at = disk + 1, 0  # the central directory went on to the next disk
            data = disks[disk]['data']
        if data[at:at + 4] != b'PK\x01\x02':
            problems.append('central header not found')
            break
        n, e, c = u16(data, at + 28), u16(data, at + 30), u16(data, at + 32)
        if at + 46 + n + e + c > len(data):
            problems.append('central header cut')
        local_disk, local = u16(data, at + 34), u32(data, at + 42)
        ld = disks[local_disk]['data']
        if ld[local:local + 4] != b'PK\x03\x04' or \
                local + 30 + u16(ld, local + 26) + u16(ld, local + 28) > len(ld):
            problems.append('local header of %r not whole at disk %d offset %d'
                            % (data[at + 46:at + 46 + n], local_disk, local))
        at += 46 + n + e + c
    return problems


def read_disks(out):
    disks = []
    i = 1
    while os.path.isdir(os.path.join(out, 'disk%d' % i)):
        folder = os.path.join(out, 'disk%d' % i)
        label_file = os.path.join(folder, '.windows-label')
        label = open(label_file).read().strip() if os.path.exists(label_file) else None
        files = [f for f in os.listdir(folder) if not f.startswith('.')]
        disks.append({'files': sorted(files), 'label': label, 'folder': folder})
        i += 1
    return disks


def oracle_round_trip(tmp, pieces, source_files):
    """Joins the pieces with zip -s 0 and tests them with unzip and 7-Zip;
    returns a list of problems."""
    split = os.path.join(tmp, 'split')
    subprocess.run(['rm', '-rf', split], check=True)
    os.makedirs(split)
    names = ['set.z%02d' % (i + 1) for i in range(len(pieces) - 1)] + ['set.zip']
    for name, data in zip(names, pieces):
        open(os.path.join(split, name), 'wb').write(data)
    problems = []
    joined = os.path.join(split, 'joined.zip')
    if len(pieces) > 1:
        r = subprocess.run(['zip', '-s', '0', 'set.zip', '--out', 'joined.zip'], cwd=split,
                           capture_output=True, text=True)
        if r.returncode:
            return ['zip -s 0: ' + r.stdout + r.stderr]
    else:
        joined = os.path.join(split, 'set.zip')
    r = subprocess.run(['unzip', '-t', joined], capture_output=True, text=True)
    if r.returncode or 'No errors' not in r.stdout:
        problems.append('unzip -t: ' + r.stdout[-300:])
    r = subprocess.run(['7z', 't', os.path.join(split, 'set.zip')], capture_output=True,
                       text=True)
    if r.returncode or 'Everything is Ok' not in r.stdout:
        problems.append('7z t: ' + r.stdout[-300:])
    with zipfile.ZipFile(joined) as z:
        got = {i.filename: z.read(i) for i in z.infolist() if not i.is_dir()}
    if got != source_files:
        problems.append('extracted bytes differ')
    return problems


with tempfile.TemporaryDirectory() as tmp:
    src = os.path.join(tmp, 'src')
    os.makedirs(os.path.join(src, 'dir'))
    files = {
        'big.txt': ''.join('line %d of the big file\n' % i for i in range(30000)).encode(),
        'dir/random.bin': os.urandom(50000),
        'dir/small.txt': b'small\n',
        'empty.txt': b'',
    }
    for name, data in files.items():
        open(os.path.join(src, name), 'wb').write(data)
    zip_path = os.path.join(tmp, 'src.zip')
    subprocess.run(['zip', '-q', '-r', zip_path, '.'], cwd=src, check=True)
    # A data descriptor after each entry: zip writes them when its output is a pipe.
    streamed = os.path.join(tmp, 'streamed.zip')
    with open(streamed, 'wb') as f:
        subprocess.run(['zip', '-q', '-r', '-', '.'], cwd=src, stdout=f, check=True)
    sfx = os.path.join(tmp, 'setup.exe')
    subprocess.run([sys.executable, MKSFX, '--stub', STUB, '--zip', zip_path, '--out', sfx,
                    '--flag', 'SFX_SPANNED', '--flag', 'SFX_SPAN_EXE', '--crc-zero'], check=True)
    stub_size = len(open(sfx, 'rb').read()) - len(open(zip_path, 'rb').read())

    cases = [
        ('zip, five disks', zip_path, 30000, None),
        ('zip, data descriptors', streamed, 30000, None),
        ('zip, small disks', zip_path, 9000, None),
        ('zip, one disk', zip_path, 10 ** 6, None),
        ('zip with the exe beside it', zip_path, 30000, sfx),
        ('self-extracting file, three disks', sfx, stub_size + 30000, None),
        ('self-extracting file, one disk', sfx, 10 ** 6, None),
    ]
    for title, source, size, exe in cases:
        out = os.path.join(tmp, 'out')
        cmd = [sys.executable, MKSPAN, source, out, '--disk-size', str(size), '--name', 'SETUP']
        if exe:
            cmd += ['--exe', exe]
        printed = json.loads(subprocess.run(cmd, check=True, capture_output=True).stdout)
        disks = read_disks(out)
        exe_kind = source == sfx
        part = 'SETUP.EXE' if exe_kind else 'SETUP.ZIP'
        names_ok = all(d['files'] == ([part] if (exe_kind or i or not exe)
                                      else ['SETUP.EXE', 'SETUP.ZIP'])
                       for i, d in enumerate(disks))
        check(title + ': files and printed layout', names_ok and len(printed) == len(disks),
              str([d['files'] for d in disks]))
        for d in disks:
            d['data'] = open(os.path.join(d['folder'], part), 'rb').read()
        start = u32(disks[0]['data'], disks[0]['data'].find(b'QVX\x01sfx\x02') + 12) \
            if exe_kind else 0
        problems = layout_problems(disks, size, start)
        check(title + ': layout (%d disks)' % len(disks), not problems, problems)
        check(title + ': oracles',
              not (p := oracle_round_trip(tmp, [d['data'] for d in disks], files)), p)
        if title == 'zip, small disks':
            check(title + ': entry data crosses disks',
                  any(p.endswith('[2]') for d in printed for p in d['pieces']), printed)
        if exe:
            check(title + ': disk 1 carries the exe unchanged',
                  open(os.path.join(disks[0]['folder'], 'SETUP.EXE'), 'rb').read()
                  == open(exe, 'rb').read())

finish()

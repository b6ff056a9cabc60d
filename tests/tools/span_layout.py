"""The layout rules of split and spanned sets as the stub and the engine's
reader take them, and the oracles' round trip of a set's pieces; shared by
the tests of mkspan and of the engine's span writer."""
import os
import struct
import subprocess
import zipfile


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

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
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MKSFX = os.path.join(HERE, 'mksfx.py')
MKSPAN = os.path.join(HERE, 'mkspan.py')
build = sys.argv[1]
STUB = os.path.join(build, 'sfxstub', 'sfxstub-std-en.exe')
from checks import check, finish  # noqa: E402
from span_layout import layout_problems, oracle_round_trip, u32  # noqa: E402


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

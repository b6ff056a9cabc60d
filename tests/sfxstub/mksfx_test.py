#!/usr/bin/env python3
"""mksfx against the oracles: its self-extracting files are Zip archives
that Info-ZIP unzip and 7-Zip test without complaint about offsets, and its
record, text block, check value and section read back as written.

    mksfx_test.py BUILD_DIR
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
MKSFX = os.path.join(HERE, '..', 'tools', 'mksfx.py')
build = sys.argv[1]
stubs = [os.path.join(build, 'sfxstub', n + '.exe') for n in ('sfxstub-std-en', 'sfxstub-inst-a-de')]
sys.path.insert(0, os.path.join(HERE, '..', 'tools'))
from checks import check, finish  # noqa: E402


def record_of(data):
    at = data.find(b'QVX\x01sfx\x02')
    names = ('crc', 'archive_offset', 'text_block_offset', 'end_record_offset', 'total_size',
             'flags')
    rec = dict(zip(names, struct.unpack_from('<6I', data, at + 8)))
    rec['filled'], rec['header_version'] = struct.unpack_from('<HH', data, at + 42)
    rec['comment_offset'], = struct.unpack_from('<I', data, at + 46)
    rec['comment_width'], rec['comment_lines'] = data[at + 50], data[at + 51]
    rec['entry_point'], = struct.unpack_from('<I', data, at + 54)
    rec['at'] = at
    return rec


with tempfile.TemporaryDirectory() as tmp:
    src = os.path.join(tmp, 'src')
    os.makedirs(os.path.join(src, 'dir'))
    for i in range(3):
        with open(os.path.join(src, 'dir' if i else '', 'f%d.txt' % i), 'w') as f:
            f.write('text %d\n' % i * (3000 * (i + 1)))
    open(os.path.join(src, 'empty'), 'w').close()
    archives = {}
    for kind, args in [('zip', ['zip', '-q', '-r', 'A', '.']),
                       ('7z', ['7z', 'a', '-tzip', '-bd', 'A', '.'])]:
        path = os.path.join(tmp, kind + '.zip')
        subprocess.run([a.replace('A', path) if a == 'A' else a for a in args], cwd=src,
                       check=True, stdout=subprocess.DEVNULL)
        archives[kind] = path
    total = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(src) for f in fs)

    for stub in stubs:
        edition = 'inst' if '-inst' in stub else 'std'
        for kind, archive in archives.items():
            for variant, extra in [('plain', []), ('section', ['--section']),
                                   ('comment', ['--comment', 'first line\nsecond, longer line\n']),
                                   ('both', ['--section', '--comment', 'c\n'])]:
                name = '%s %s %s' % (os.path.basename(stub)[:-4], kind, variant)
                out = os.path.join(tmp, 'out.exe')
                subprocess.run([sys.executable, MKSFX, '--stub', stub, '--zip', archive, '--out',
                                out, '--edition', edition, '--title', 'T', '--options=-win32 -lg'] +
                               extra, check=True)
                u = subprocess.run(['unzip', '-t', out], capture_output=True, text=True)
                check(name + ': unzip -t', u.returncode == 0 and 'warning' not in u.stdout +
                      u.stderr, u.stdout[-300:] + u.stderr)
                s = subprocess.run(['7z', 't', '-tzip', out], capture_output=True, text=True)
                # The section's padding is data behind the archive; nothing else may be said.
                warnings = re.findall(r'(?im)^.*(?:warning|error|offset).*$', s.stdout + s.stderr)
                allowed = ('There are data after the end of archive', 'WARNINGS:', 'Warnings: 1',
                           'Archives with Warnings: 1')
                odd = [w for w in warnings if not any(a in w for a in allowed)]
                check(name + ': 7z t', s.returncode in (0, 1) and 'Everything is Ok' in s.stdout
                      and not odd and ('--section' in extra or s.returncode == 0),
                      odd or s.stdout[-300:])

                data = open(out, 'rb').read()
                rec = record_of(data)
                start = 0
                if '--section' in extra:
                    lfanew = struct.unpack_from('<I', data, 60)[0]
                    start = lfanew + 24 + struct.unpack_from('<H', data, lfanew + 20)[0]
                prefix = bytearray(data[:rec['archive_offset']])
                prefix[rec['at'] + 8:rec['at'] + 12] = b'\0' * 4
                lfanew = struct.unpack_from('<I', data, 60)[0]
                strings = zlib.decompress(data[rec['text_block_offset']:rec['archive_offset']],
                                          -15).split(b'\0')
                ok = (zlib.crc32(bytes(prefix[start:])) == rec['crc'] and
                      rec['filled'] == 0xFFFF and rec['header_version'] == 8 and
                      rec['text_block_offset'] == os.path.getsize(stub) and
                      rec['entry_point'] == struct.unpack_from('<I', data, lfanew + 40)[0] and
                      data[rec['end_record_offset']:rec['end_record_offset'] + 4] ==
                      b'PK\x05\x06' and rec['total_size'] == total and
                      len(strings) == 9 and strings[8] == b'' and b'-win32 -lg' in strings and
                      bool(rec['flags'] & 0x10) and
                      bool(rec['flags'] & 0x800) == ('--section' in extra))
                if '--comment' in extra:
                    c = rec['comment_offset']
                    ok = ok and data[c:c + 1] in (b'f', b'c') and (
                        rec['comment_lines'], rec['comment_width']) in ((2, 19), (1, 1))
                check(name + ': record', ok, rec)

finish()

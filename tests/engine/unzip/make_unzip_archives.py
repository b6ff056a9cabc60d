#!/usr/bin/env python3
"""Archives of the oracles for central_entries_test, in this test's folder:

    reversed.zip   Python: 40 entries whose central directory is stored in
                   reverse order (the local headers stay in order)
    sevenzip.zip   7-Zip: a.txt in PPMd, b.txt in AES-256 (Deflate inside)
                   and c.txt in PPMd inside AES-256
"""
import io
import os
import struct
import subprocess
import zipfile

WORK = os.environ['TK_WORK_DIR']


def reversed_directory(data):
    end = data.rindex(b'PK\x05\x06')
    count, size, offset = struct.unpack('<HII', data[end + 10:end + 20])
    records, at = [], offset
    for _ in range(count):
        n, m, k = struct.unpack('<HHH', data[at + 28:at + 34])
        length = 46 + n + m + k
        records.append(data[at:at + length])
        at += length
    return data[:offset] + b''.join(reversed(records)) + data[offset + size:]


buffer = io.BytesIO()
with zipfile.ZipFile(buffer, 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(40):
        z.writestr('entry%02d.txt' % i, ('text %d ' % i) * (i + 1))
open(os.path.join(WORK, 'reversed.zip'), 'wb').write(reversed_directory(buffer.getvalue()))

src = os.path.join(WORK, 'src')
os.makedirs(src, exist_ok=True)
for name in ('a.txt', 'b.txt', 'c.txt'):
    open(os.path.join(src, name), 'w').write('a line of text that repeats\n' * 400)
target = os.path.join(WORK, 'sevenzip.zip')
if os.path.exists(target):
    os.remove(target)
run = dict(cwd=src, check=True, stdout=subprocess.DEVNULL)
subprocess.run(['7z', 'a', '-tzip', '-mm=PPMd', target, 'a.txt'], **run)
subprocess.run(['7z', 'a', '-tzip', '-mm=Deflate', '-mem=AES256', '-psecret', target, 'b.txt'],
               **run)
subprocess.run(['7z', 'a', '-tzip', '-mm=PPMd', '-mem=AES256', '-psecret', target, 'c.txt'],
               **run)
print('archives made')

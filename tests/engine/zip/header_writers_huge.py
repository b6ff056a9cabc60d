#!/usr/bin/env python3
"""A stored entry of 5 GiB written by the record writers under the default
limits (WrittenArchives.AStoredFiveGibibyteEntry of header_writers_test.exe):
its Zip64 headers as written, and the archive through unzip -t, 7z t and
Python's zipfile. The archive is deleted afterwards."""
import os
import struct
import subprocess
import zipfile

import winauto
from checks import check, finish

SIZE = 5 << 30
archive = os.path.join(os.getcwd(), 'huge.zip')
try:
    p = winauto.run([winauto.tool('header_writers_test.exe'),
                     '--gtest_filter=WrittenArchives.AStoredFiveGibibyteEntry',
                     '--gtest_color=no'], timeout=900,
                    env=dict(os.environ, TK_HUGE_ARCHIVE='Z:' + archive.replace('/', '\\')))
    check('the archive was written', p.returncode == 0 and os.path.exists(archive),
          p.stdout[-3000:] + p.stderr[-1000:])

    with open(archive, 'rb') as f:
        local = f.read(30 + 8 + 20)
    version, = struct.unpack_from('<H', local, 4)
    sizes = struct.unpack_from('<II', local, 18)
    extra = struct.unpack_from('<HHQQ', local, 38)
    check('the local header in Zip64 form', version == 45 and sizes == (0xFFFFFFFF,) * 2 and
          extra == (1, 16, SIZE, SIZE), (version, sizes, extra))

    r = subprocess.run(['unzip', '-t', archive], capture_output=True, text=True, timeout=900)
    check('unzip -t', r.returncode == 0 and 'No errors' in r.stdout, r.stdout[-300:])
    r = subprocess.run(['7z', 't', archive], capture_output=True, text=True, timeout=900)
    check('7z t', r.returncode == 0 and 'Everything is Ok' in r.stdout, r.stdout[-300:])
    with zipfile.ZipFile(archive) as z:
        info = z.infolist()
        check('zipfile: one entry of 5 GiB', len(info) == 1 and info[0].file_size == SIZE and
              info[0].compress_size == SIZE, info)
        check('zipfile: the CRC-32 holds', z.testzip() is None)
finally:
    if os.path.exists(archive):
        os.remove(archive)
finish()

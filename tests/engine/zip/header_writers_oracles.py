#!/usr/bin/env python3
"""The archives that the record writers wrote (the WrittenArchives cases of
header_writers_test.exe) handed to the oracles: unzip -t, 7z t and Python's
zipfile, each archive's contents compared with what was put in."""
import os
import zipfile

import winauto
from checks import check, finish
from span_layout import oracle_round_trip

TEXT = b'Tarlok writes this line again and again. ' * 20
ENTRIES = {'stored.txt': b'hello\n', 'deflated.txt': TEXT}
EXPECTED = {'plain': ENTRIES, 'sizes64': ENTRIES, 'offsets64': ENTRIES, 'counts64': ENTRIES,
            'forced64': ENTRIES, 'parts': ENTRIES, 'descriptor': {'deflated.txt': TEXT}}

p = winauto.run([winauto.tool('header_writers_test.exe'), '--gtest_filter=WrittenArchives.*',
                 '--gtest_color=no'], timeout=300)
check('the archives were written', p.returncode == 0, p.stdout[-3000:] + p.stderr[-1000:])

written = os.path.join(os.getcwd(), 'written')
for stem, entries in sorted(EXPECTED.items()):
    names = sorted(n for n in os.listdir(written) if n.startswith(stem + '.z') and
                   n != stem + '.zip') + [stem + '.zip']
    pieces = [open(os.path.join(written, n), 'rb').read() for n in names]
    problems = oracle_round_trip(os.path.join(os.getcwd(), 'oracle'), pieces, entries)
    check(stem + ' passes unzip -t, 7z t and zipfile', not problems, problems)
    if len(pieces) == 1:
        with zipfile.ZipFile(os.path.join(written, stem + '.zip')) as z:
            check(stem + ': zipfile finds no bad CRC', z.testzip() is None)
            dirs = [i.filename for i in z.infolist() if i.is_dir()]
            check(stem + ': the folder entry', dirs == (['folder/'] if stem != 'descriptor'
                                                        else []), dirs)
finish()

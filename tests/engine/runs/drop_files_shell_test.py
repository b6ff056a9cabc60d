#!/usr/bin/env python3
"""The drop-files block that DragCreateFiles and DragAppendFile build in
TKARC.dll, read back through Wine's shell32 (DragQueryFileA,
DragQueryPoint) by tkhost: its bytes, its names, an empty name, and the
marker export TK56."""
import struct

from checks import check, finish
from tkhost_run import tkhost


def drop(*names):
    code, lines = tkhost('drop', *names)
    block = next((bytes.fromhex(f[2]) for f in lines if f[0] == 'block' and
                  int(f[1]) * 2 == len(f[2])), None)
    point = next((f[1:] for f in lines if f[0] == 'point'), None)
    count = next((int(f[1]) for f in lines if f[0] == 'count'), None)
    files = [f[1] for f in lines if f[0] == 'file']
    return code, block, point, count, files


def header(x, y, non_client):
    return struct.pack('<IiiII', 20, x, y, non_client, 0)


code, block, point, count, files = drop('name1', 'name2')
check('two names of five characters: 33 bytes, header, names, final NUL',
      code == 0 and block == header(10, 20, 0) + b'name1\0name2\0\0', block)
check('the shell reads both names and the point in the client area',
      count == 2 and files == ['name1', 'name2'] and point == ['10', '20', 'client'],
      (count, files, point))

code, block, point, count, files = drop('name1', 'name2', '')
check('an empty name: the list reads the same, the block one zero byte longer',
      code == 0 and block == header(10, 20, 0) + b'name1\0name2\0\0\0' and
      files == ['name1', 'name2'], (block, files))
code, block, point, count, files = drop('name1', 'name2', '', 'abc')
check('a name after an empty one is the next name the shell reads',
      code == 0 and block == header(10, 20, 0) + b'name1\0name2\0abc\0\0' and
      files == ['name1', 'name2', 'abc'], (block, files))

code, block, _, count, files = drop('Grüße.txt', 'C:\\a folder\\b.zip')
check('ANSI names as the shell reads them',
      code == 0 and files == ['Grüße.txt', 'C:\\a folder\\b.zip'], (block, files))

code, lines = tkhost('tk56')
check('TK56 resolves and returns', code == 0 and lines == [['result', 'TK56', '-', '-']], lines)

finish()

#!/usr/bin/env python3
"""Which entries an unzip run takes and what it says about them: include
and exclude patterns (by file name or whole name), every entry, the
patterns that matched nothing, the test summaries, a listing (every
selected entry, unsupported ones too, no summary), and unsafe names
end to end: nothing is written outside the target folder, also through
a folder link inside it made on the Linux side, and the other entries
are extracted."""
import os
import shutil
import struct
import zipfile

from checks import check, finish
from crypt_models import build_zip
from unzip_tools import WORK, fresh, python_zip, set_central, set_local, text, tree, unzip

ENTRIES = {'top.txt': b'top\n', 'docs/a.txt': b'a\n', 'docs/b.log': b'b\n',
           'src/x/y.txt': b'y\n'}
archive = python_zip(os.path.join(WORK, 'tree.zip'), ENTRIES)


def files(out):
    return sorted(k.replace(os.sep, '/') for k, v in tree(out).items() if v != '/')


def patterns():
    cases = [
        # options, files extracted
        (['--include', '*.txt'], ['docs/a.txt', 'src/x/y.txt', 'top.txt']),
        (['--include', '?.txt'], ['docs/a.txt', 'src/x/y.txt']),
        (['--include', '?.txt', '--whole-name'], []),
        (['--include', '?.txt', '--junk'], []),
        (['--include', 'DOCS\\A.TXT'], ['docs/a.txt']),
        (['--include', 'docs/*'], ['docs/a.txt', 'docs/b.log']),
        (['--include', '*', '--exclude', '*.log'], ['docs/a.txt', 'src/x/y.txt', 'top.txt']),
        (['--include', '*', '--exclude', 'y.txt'], ['docs/a.txt', 'docs/b.log', 'top.txt']),
        (['--include', '*', '--exclude', 'x\\y.txt'], sorted(ENTRIES)),
        (['--include', '*', '--exclude', 'src\\x\\y.txt'], ['docs/a.txt', 'docs/b.log',
                                                           'top.txt']),
        (['--include', 'T*.TXT'], []),
        (['--include', 'T*.TXT', '--ignore-case'], ['top.txt']),
        (['--all', '--include', 'none.txt', '--exclude', '*'], sorted(ENTRIES)),
    ]
    for options, expected in cases:
        out = fresh('out')
        r = unzip(archive, out, *options)
        got = files(out)
        check('patterns %s' % ' '.join(options), got == expected and
              r.result == (0 if expected else 11), (got, r))
    r = unzip(archive, fresh('out'), '--include', '*.txt', '--include', 'missing.txt',
              '--exclude', 'nothing.bin')
    check('unmatched patterns named (7005, 7006) though others matched',
          'Achtung: Keine Übereinstimmung bei Datei:  missing.txt\n' in r.printed() and
          'Achtung: Keine Übereinstimmung bei der ausgeschlossenen Datei:  nothing.bin\n'
          in r.printed() and r.result == 0, r)
    r = unzip(archive, '-', '--mode', '1', '--include', 'missing.txt')
    check('testing names them too; nothing tested: 7217, then 967 (11)',
          'bei Datei:  missing.txt' in r.printed() and 'Vorsicht: Keine Dateien in ' in r.printed()
          and r.has_coded(11, 'Fehler:  keine Dateien gefunden') and r.result == 11, r)
    r = unzip(archive, '-', '--all', '--include', 'missing.txt')
    check('every entry taken: the patterns are not applied, none named',
          'Keine Übereinstimmung' not in r.printed(), r)


def summaries():
    r = unzip(archive, '-', '--mode', '1', '--all')
    lines = [f[0] for f in r.calls('print_message')]
    check('test of every entry: a line and OK for each, then 7224', r.result == 0 and
          'Keine Fehler in den komprimierten Dateien von ' in r.printed() and
          lines[:2] == ['    Teste: ' + 'top.txt'.ljust(22) + '  ', ' OK\n'] and
          r.printed().count(' OK\n') == 4, r)
    r = unzip(archive, '-', '--mode', '1', '--include', '*.txt')
    check('test by patterns: 7225 with the count',
          r.result == 0 and ' gefunden,  3 Dateien getestet.\n' in r.printed(), r)
    dated = open(archive, 'rb').read()
    dated = set_central(dated, 1, 'date', (40 << 9) | (13 << 5) | 1)
    path = os.path.join(WORK, 'dated.zip')
    with open(path, 'wb') as f:
        f.write(dated)
    r = unzip(path, '-', '--mode', '1', '--all')
    check('test with a warning: 7216 names a warning', r.result == 1 and
          r.has_coded(1, 'Es wurde mindestens ein Warnung --Fehler in '), r)
    broken = set_local(open(archive, 'rb').read(), 0, 'crc', 7)
    with open(path, 'wb') as f:
        f.write(broken)
    r = unzip(path, '-', '--mode', '1', '--all', answers=['show_message_box=6'])
    check('test with an error: 7216 without the word', r.result == 68 and
          r.has_coded(68, 'Es wurde mindestens ein -Fehler in '), r)


def unsupported():
    # Method 14 beside a sound entry.
    sound = open(archive, 'rb').read()
    odd, _ = build_zip('odd.bin', b'\x00' * 16, 14, 0, 0, 16)
    path = os.path.join(WORK, 'odd.zip')
    with open(path, 'wb') as f:
        f.write(odd)
    r = unzip(path, '-', '--mode', '1', '--all')
    check('a method the engine cannot decode: 7201, counted (7226), nothing tested',
          'überspringe odd.bin: Datei wurde mit einer unbekannten' in r.printed() and
          'Die verwendete Komprimierungsmethode ist 14.' in r.printed() and
          '1 Datei wegen nicht unterstützter Komprimierungsmethode' in r.printed() and
          'Vorsicht: Keine Dateien in ' in r.printed() and r.result == 11, r)
    r = unzip(path, '-', '--list', '2', '--all', '--include', 'nothing')
    listed = r.calls('list_entry')
    check('a listing lists it, and prints no summary and no unmatched pattern',
          r.result == 0 and len(listed) == 1 and listed[0][:5] == ['odd.bin', '14', '16', '16',
                                                                  '00000000'] and
          r.calls('print_message') == [['\n'], ['\n']] and r.coded() == [], r)
    comment = os.path.join(WORK, 'comment.zip')
    with zipfile.ZipFile(comment, 'w') as z:
        z.writestr('one.txt', b'1')
        info = zipfile.ZipInfo('two.txt')
        info.comment = b'the second entry'
        z.writestr(info, b'22')
    r = unzip(comment, '-', '--list', '3', '--all')
    listed = r.calls('list_entry')
    check("a listing passes each entry's own comment",
          [l[0] for l in listed] == ['one.txt', 'two.txt'] and listed[0][5] == '' and
          listed[1][5] == 'the second entry' and listed[1][2:4] == ['2', '2'], r)
    del sound


def raw_archive(path, entries):
    """A stored archive of (name bytes, data) as given, names unchecked."""
    out, central = b'', b''
    for name, data in entries:
        import zlib
        crc = zlib.crc32(data)
        local = struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, 0, 0, 0, 0x21, crc, len(data),
                            len(data), len(name), 0) + name
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 20, 20, 0, 0, 0, 0x21, crc,
                               len(data), len(data), len(name), 0, 0, 0, 0, 0x20,
                               len(out)) + name
        out += local + data
    end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, len(entries), len(entries), len(central),
                      len(out), 0)
    with open(path, 'wb') as f:
        f.write(out + central + end)
    return path


def unsafe_names():
    root = fresh('unsafe')
    target = os.path.join(root, 'target')
    outside = os.path.join(root, 'outside')
    os.makedirs(target)
    os.makedirs(outside)
    os.symlink(outside, os.path.join(target, 'linked'))
    names = [b'../x.txt', b'a/../../y.txt', b'..\\ /z.txt', b'C:c.txt', b'\\\\s\\h\\u.txt',
             b'x:s.txt', b'CON', b'linked/evil.txt', b'/rooted.txt', b'fine/ok.txt']
    path = raw_archive(os.path.join(WORK, 'unsafe.zip'),
                       [(n, b'data of ' + n) for n in names])
    for answer in ('0', '1', '2'):
        for name in os.listdir(target):
            if name != 'linked':
                shutil.rmtree(os.path.join(target, name), ignore_errors=True)
                if os.path.exists(os.path.join(target, name)):
                    os.remove(os.path.join(target, name))
        r = unzip(path, target, '--all', answers=['ask_suspicious_path=' + answer])
        written = sorted(k for k, v in tree(target).items() if v != '/' and
                         not k.startswith('linked'))
        check('unsafe names, suspicious paths answered %s: nothing outside, the rest inside'
              % answer, os.listdir(outside) == [] and 'fine/ok.txt' in written and
              'rooted.txt' in written and 'c.txt' in written and
              not os.path.exists(os.path.join(root, 'x.txt')) and
              not os.path.exists(os.path.join(root, 'y.txt')) and r.result in (1, 2),
              (written, os.listdir(outside), r))


patterns()
summaries()
unsupported()
unsafe_names()
finish()

#!/usr/bin/env python3
"""The uncompress run through tkhost, whatever the format: one run at a
time, the operations that unpack nothing, sources that do not open, test
runs of every reader, the question about an existing output and its
answers, folders that cannot be made, a device as output, a cancel, and
outputs that would land outside the target (names that climb out, a folder
link made on the Linux side)."""
import gzip
import os
import subprocess
import tarfile
import io

from checks import check, finish
from uncompress_host import files, fresh, uncompress, write

WORK = os.environ['TK_WORK_DIR']
OLD = b'the old file\n'


def tar_of(entries):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode='w', format=tarfile.GNU_FORMAT) as t:
        for name, data in entries:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = 1_300_000_000
            t.addfile(info, io.BytesIO(data))
    return out.getvalue()


TAR = write('three.tar', tar_of([('a.txt', b'a' * 3000), ('b.txt', b'b' * 3000),
                                 ('c.txt', b'c' * 3000)]))
GZ_DATA = b'gzip data\n' * 1000
GZ = write('data.gz', gzip.compress(GZ_DATA, mtime=0))
Z_DATA = b'compress data\n' * 1000
Z = write('data.Z', subprocess.run(['compress', '-c'], input=Z_DATA, capture_output=True).stdout)
MS_DATA = b'ms data\n' * 1000
MS = os.path.join(WORK, 'ms.bin')
with open(MS, 'wb') as f:
    f.write(MS_DATA)
if os.path.exists(MS + '_'):
    os.remove(MS + '_')
subprocess.run(['mscompress', MS], check=True, capture_output=True)
MS += '_'
GZ_OFFSET = 10


def driver():
    target = fresh('out')
    run = uncompress('tar', TAR, target, '--all', host=('--reenter-with', 'uncompress'))
    check('a second uncompress inside a callback returns 1, the running one goes on',
          run.calls('reenter') == [['1', '-1']] and run.returned == 0 and
          len(files(target)) == 3, run)
    run = uncompress('4', TAR, fresh('out'))
    check('uncompress_operation = 4 with a readable source: 0, result_flag untouched',
          run.code == 0 and run.returned == 0 and run.result == -1 and len(run.lines) == 1, run)
    run = uncompress('4', os.path.join(WORK, 'missing.tar'), fresh('out'))
    check('an unreadable source: 711 (7004), result_flag = 2',
          run.returned == 0 and run.result == 2 and len(run.errors()) == 1 and
          run.errors()[0][0] == 7004 and
          run.errors()[0][1].startswith('Die Eingabedatei konnte nicht ge\u00f6ffnet werden: '),
          run)
    run = uncompress('tar', TAR, fresh('out'), '--all', host=('--cancel-after', '2'))
    check('a cancel: 99', run.code == 4 and run.result == 99, run)


def test_runs():
    here = fresh('current')
    cases = [
        ('tar', TAR, ['--all'], ['Teste a.txt', 'Teste b.txt', 'Teste c.txt']),
        ('gz', GZ, ['--member', 'g.bin', '--offset', GZ_OFFSET], ['Teste g.bin']),
        ('gz', Z, ['--member', 'z.bin'], ['Teste z.bin']),
        ('ms', MS, ['--member', 'm.bin', '--size', len(MS_DATA)], ['Teste m.bin']),
    ]
    for kind, source, options, statuses in cases:
        before = sorted(os.listdir(WORK))
        run = uncompress(kind, source, None, *options, cwd=here)
        check('a test run of %s reads through and creates no file' % os.path.basename(source),
              run.code == 0 and run.result == -1 and run.errors() == [] and
              run.statuses() == statuses and os.listdir(here) == [] and
              sorted(os.listdir(WORK)) == before, run)


def overwrite():
    cases = [
        ('overwrite_all replaces without asking', ['--overwrite'], None, 0, 'new'),
        ('answer 1 replaces', [], '1', 3, 'new'),
        ('answer 2 replaces, and asks no more', [], '2', 1, 'new'),
        ('answer 3 skips', [], '3', 3, 'old'),
        ('answer 4 ends the run with code 2, the old file whole', [], '4', 1, 'old'),
    ]
    for label, options, answer, questions, expected in cases:
        target = fresh('over')
        for name in ('a.txt', 'b.txt', 'c.txt'):
            with open(os.path.join(target, name), 'wb') as f:
                f.write(OLD)
        host = ('--answer', 'ask_uncompress_overwrite=' + answer) if answer else ()
        run = uncompress('tar', TAR, target, '--all', *options, host=host)
        asked = run.calls('ask_uncompress_overwrite')
        got = files(target)
        if expected == 'new':
            ok = run.result == -1 and got == {n: n[0].encode() * 3000 for n in got}
        else:
            ok = got['a.txt'] == OLD
        if answer == '4':
            ok = ok and run.result == 2 and len(got) == 3 and all(v == OLD for v in got.values())
        check('existing outputs: %s' % label, ok and len(asked) == questions,
              (run, {n: v[:10] for n, v in got.items()}))
    target = fresh('over')
    with open(os.path.join(target, 'a.txt'), 'wb') as f:
        f.write(OLD)
    os.utime(os.path.join(target, 'a.txt'), (1_000_000_000, 1_000_000_000))
    run = uncompress('tar', TAR, target, '--member', 'a.txt',
                     host=('--answer', 'ask_uncompress_overwrite=3'))
    asked = run.calls('ask_uncompress_overwrite')
    check('the question tells the existing file and the new output',
          len(asked) == 1 and asked[0][0].endswith('\\over\\a.txt') and
          asked[0][2] == str(len(OLD)) and
          asked[0][3] == 'a.txt' and asked[0][5] == '3000' and asked[0][6] == '1' and
          asked[0][1].startswith('2001-09-09') and asked[0][4].startswith('2011-03-1'), run)


def folders():
    target = fresh('folders')
    with open(os.path.join(target, 'sub'), 'wb') as f:
        f.write(b'a file where a folder is needed')
    source = write('sub.tar', tar_of([('sub/x.txt', b'x')]))
    run = uncompress('tar', source, target, '--all')
    check('a file where a folder is needed: 783, code 1',
          run.result == 1 and len(run.errors()) == 1 and
          run.errors()[0][1].startswith('Ordner ') and
          'Eine Datei mit diesem Namen ist bereits vorhanden' in run.errors()[0][1], run)
    mount = os.path.join(WORK, 'readonly')
    os.makedirs(mount, exist_ok=True)
    subprocess.run(['mount', '-t', 'tmpfs', '-o', 'ro,size=64k', 'tmpfs', mount], check=True)
    try:
        run = uncompress('tar', source, os.path.join(mount, 'target'), '--all')
    finally:
        subprocess.run(['umount', mount], check=True)
    check('a folder that cannot be made (read-only mount): 721, code 1',
          run.result == 1 and len(run.errors()) == 1 and
          run.errors()[0][1].endswith(
              'konnte nicht erstellt werden - Extrahieren wird abgebrochen'),
          run)
    run = uncompress('gz', GZ, fresh('out'), '--member', 'NUL', '--offset', GZ_OFFSET)
    check('"NUL" as an output: 710, code 1',
          run.result == 1 and len(run.errors()) == 1 and
          run.errors()[0][1].startswith('Die Ausgabedatei konnte nicht erstellt werden: '), run)


def outside():
    root = fresh('links')
    target = os.path.join(root, 'target')
    beyond = os.path.join(root, 'beyond')
    os.makedirs(target)
    os.makedirs(beyond)
    os.symlink(beyond, os.path.join(target, 'link'))
    source = write('link.tar', tar_of([('link/x.txt', b'x'), ('ok.txt', b'ok')]))
    run = uncompress('tar', source, target, '--all')
    check('a folder link made in the target is not entered (794)',
          run.result == -1 and os.listdir(beyond) == [] and
          os.path.exists(os.path.join(target, 'ok.txt')) and
          any(' ist vorhanden aber kein Verzeichnis' in t for _, t in run.errors()), run)
    cases = [('gz', GZ, ['--offset', GZ_OFFSET]), ('ms', MS, ['--size', len(MS_DATA)])]
    for kind, source, options in cases:
        target = fresh('inside')
        run = uncompress(kind, source, target, '--member', '..\\escaped.bin', *options)
        check('a %s name that climbs out is skipped (971)' % kind,
              run.result == -1 and not os.path.exists(os.path.join(WORK, 'escaped.bin')) and
              any(t.startswith('Info: \u00dcberspringe verd\u00e4chtige Datei') for _, t in
                  run.errors()), run)


driver()
test_runs()
overwrite()
folders()
outside()
finish()

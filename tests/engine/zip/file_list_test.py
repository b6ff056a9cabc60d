#!/usr/bin/env python3
"""The file list of a zip run through tkhost, one table over a tree in the
test's folder: patterns, recursion and the seven path modes, the names of
`zip -r` and `zip -j` the oracle where they store alike (modes 2, 3 and 1);
the attribute masks; names stored twice; a file over a folder and the
reverse; names of 259 and 260 characters; the archive itself met in a walk;
the volume label of drive A:; short names against the system's; exclude
patterns with and without a folder part.

Drive A: (scripts/wine-floppy, lock wine_drive_a) is this test's folder, so
that a path can be exactly 259 or 260 characters long, and carries the
label the label entry takes."""
import os
import shutil
import subprocess
import time
import zipfile

from checks import check, finish
from tkhost_run import tkhost, win

WORK = os.environ['TK_WORK_DIR']
FLOPPY = os.path.join(os.environ['TK_SOURCE_DIR'], 'scripts', 'wine-floppy')
WINE_RUN = os.path.join(os.environ['TK_SCRIPTS'], 'wine-run')
OLD = time.time() - 86400


def path(*parts):
    return os.path.join(WORK, *parts)


def write(name, data=b'x\n'):
    full = path(name)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, 'wb') as f:
        f.write(data)
    os.utime(full, (OLD, OLD))
    return full


def fresh(name):
    if os.path.exists(path(name)):
        os.remove(path(name))
    return path(name)


def run(archive, *args, options=()):
    """zip from the test's folder (relative patterns are relative to it):
    the result code, the output lines and the stored names."""
    _, lines = tkhost(*options, 'zip', win(archive), *args)
    last = lines[-1] if lines else []
    code = int(last[3]) if len(last) == 4 and last[:2] == ['result', 'zip'] else None
    names = set()
    if os.path.exists(archive) and os.path.getsize(archive) > 0:
        names = set(zipfile.ZipFile(archive).namelist())
    return code, lines, names


def warnings(lines):
    return [l[1] for l in lines if l[0] == 'report_warning']


def oracle_names(cwd, *args):
    """The names Info-ZIP's zip stores for its arguments, run in cwd."""
    target = path('oracle.zip')
    if os.path.exists(target):
        os.remove(target)
    subprocess.run(['zip', '-q', target, *args], cwd=cwd, check=True)
    return set(zipfile.ZipFile(target).namelist())


def make_tree():
    shutil.rmtree(path('src'), ignore_errors=True)
    for name in ('src/a.txt', 'src/b.dat', 'src/sub/c.txt', 'src/sub/deep/d.txt',
                 'src/other/e.dat'):
        write(name)


def patterns_and_path_modes():
    make_tree()
    mode3 = oracle_names(path('src'), '-r', *sorted(os.listdir(path('src'))))
    cases = [
        # (what, options, patterns, expected names)
        ('mode 2, a folder with recursion', ('--path-mode', '2', '--recurse'), ['src'],
         oracle_names(WORK, '-r', 'src')),
        ('mode 3, src\\* with recursion', ('--path-mode', '3', '--recurse'), ['src\\*'], mode3),
        ('mode 1, a folder with recursion', ('--path-mode', '1', '--recurse'), ['src'],
         oracle_names(WORK, '-r', '-j', 'src')),
        ('mode 4: below the walked folder\'s parent, and the folder itself',
         ('--path-mode', '4', '--recurse'), ['src\\*'], {'src/'} | {'src/' + n for n in mode3}),
        ('mode 5: below the base folder', ('--path-mode', '5', '--base', 'src', '--recurse'),
         ['src\\*'], mode3),
        ('mode 6: as found, and the walked folder', ('--path-mode', '6', '--recurse'),
         ['src\\*'], {'src/'} | {'src/' + n for n in mode3}),
        ('mode 7: the base, then below the pattern\'s folder',
         ('--path-mode', '7', '--base', 'pre\\fix', '--recurse'), ['src\\*'],
         {'pre/fix/'} | {'pre/fix/' + n for n in mode3}),
        ('a wildcard without recursion ignores folders', ('--path-mode', '2'), ['src\\*'],
         {'src/a.txt', 'src/b.dat'}),
        ('a wildcard with recursion enters every folder', ('--path-mode', '2', '--recurse'),
         ['src\\*.txt'], oracle_names(WORK, '-r', 'src', '-i', '*.txt')),
        ('a name without wildcards with recursion is looked for in every folder',
         ('--path-mode', '2', '--recurse'), ['src\\c.txt'], {'src/sub/c.txt'}),
        ('an exclude pattern without a folder part takes the file name',
         ('--path-mode', '2', '--recurse', '--exclude', '*.dat'), ['src'],
         oracle_names(WORK, '-r', 'src', '-x', '*.dat')),
        ('an exclude pattern with a folder part takes the whole name',
         ('--path-mode', '2', '--recurse', '--exclude', 'src\\sub\\*'), ['src'],
         oracle_names(WORK, '-r', 'src', '-x', 'src/sub/*')),
        ('the same file through two patterns is stored once', ('--path-mode', '2'),
         ['src\\a.txt', 'src\\*.txt'], {'src/a.txt'}),
    ]
    for what, options, patterns, expected in cases:
        code, lines, names = run(fresh('modes.zip'), *options, *patterns)
        check(what, code == 0 and names == expected, (code, sorted(names), sorted(expected),
                                                      lines[-2:]))

    code, lines, names = run(fresh('folder.zip'), '--path-mode', '2', 'src\\sub')
    check('a folder named without recursion adds nothing and warns of nothing',
          code == 12 and not warnings(lines), lines)
    here = os.getcwd()
    os.chdir(path('src'))
    try:
        code, lines, names = run(fresh('dot.zip'), '--path-mode', '2', '--recurse', '.')
    finally:
        os.chdir(here)
    check('"." with recursion: everything below, relative, without an entry for "."',
          code == 0 and names == mode3, sorted(names))


def masks():
    make_tree()
    write('src/hidden.txt')
    write('src/system.txt')
    subprocess.run([WINE_RUN, 'attrib', '+h', win(path('src', 'hidden.txt'))], check=True,
                   capture_output=True)
    subprocess.run([WINE_RUN, 'attrib', '+s', win(path('src', 'system.txt'))], check=True,
                   capture_output=True)
    code, _, names = run(fresh('masks.zip'), '--path-mode', '3', '--recurse', 'src\\*')
    check('hidden and system files are not found without --hidden',
          code == 0 and 'hidden.txt' not in names and 'system.txt' not in names, sorted(names))
    code, _, names = run(fresh('masks.zip'), '--path-mode', '3', '--recurse', '--hidden',
                         'src\\*')
    check('with --hidden they are', code == 0 and {'hidden.txt', 'system.txt'} <= names)
    # Wine gives every file the archive attribute and keeps no change of
    # it: the mask lets files and folders through alike.
    code, _, names = run(fresh('masks.zip'), '--path-mode', '3', '--recurse',
                         '--archive-bit-only', 'src\\*')
    check('archive bit only: files with the attribute and every folder',
          code == 0 and {'a.txt', 'sub/', 'sub/deep/d.txt'} <= names, sorted(names))


def names_stored_alike():
    for name in ('dup/x/a.txt', 'dup/y/a.txt', 'clash1/a', 'clash2/a/inner.txt'):
        write(name)
    code, lines, _ = run(fresh('dup.zip'), '--path-mode', '1', '--recurse', 'dup')
    w = warnings(lines)
    errors = [l for l in lines if l[0] == 'report_error']
    check('two files stored as a.txt: warnings 700 to 702 and 16',
          code == 16 and any('Name im Archiv mehrfach genannt: a.txt' in x for x in w) and
          any('erster vollständiger Name: dup\\' in x for x in w) and
          any('zweiter vollständiger Name: dup\\' in x for x in w) and errors and
          'Dateinamen können im Archiv nicht mehrfach verwendet werden' in errors[0][2], lines)
    code, lines, _ = run(fresh('dup.zip'), '--path-mode', '3', '--recurse', 'clash1\\*',
                         'clash2\\*')
    check('a file stored as "a" and a folder stored as "a\\" collide too', code == 16, lines[-3:])

    archive = fresh('over.zip')
    code, _, _ = run(archive, '--path-mode', '5', '--base', 'clash1', 'clash1\\a')
    write('clash3/b.txt')
    code, lines, names = run(archive, '--path-mode', '5', '--base', 'clash2', '--recurse',
                             'clash2\\a', 'clash3\\b.txt')
    check('a folder over a file of its stored name: warning 1015, the run goes on',
          code == 0 and any('Kann die Datei "a" nicht durch den folgenden Ordner ersetzen: '
                            in x for x in warnings(lines)) and 'a' in names, lines)
    archive = fresh('under.zip')
    run(archive, '--path-mode', '5', '--base', 'clash2', '--recurse', 'clash2\\a')
    code, lines, names = run(archive, '--path-mode', '5', '--base', 'clash1', 'clash1\\a',
                             'clash3\\b.txt')
    check('a file over a folder of its stored name: warning 1016, the run goes on',
          code == 0 and any('Kann den Ordner "a\\" nicht durch die folgende Datei ersetzen: '
                            in x or 'Kann den Ordner "a" nicht' in x for x in warnings(lines)),
          lines)


def archive_in_its_own_walk():
    make_tree()
    archive = path('src', 'self.zip')
    if os.path.exists(archive):
        os.remove(archive)
    run(archive, '--path-mode', '3', 'src\\*.txt')
    write('src/new.txt')
    code, lines, names = run(archive, '--path-mode', '3', '--recurse', 'src\\*')
    check('the archive itself, met in a walk, is skipped silently',
          code == 0 and 'self.zip' not in names and 'new.txt' in names and not warnings(lines),
          (sorted(names), lines[-2:]))


def on_drive_a():
    """Long names, the volume label and short names on A: (this folder)."""
    floppy = path('floppy')
    shutil.rmtree(floppy, ignore_errors=True)
    os.makedirs(floppy)
    with open(os.path.join(floppy, '.windows-label'), 'w') as f:
        f.write('TKLABEL\n')
    subprocess.run([FLOPPY, 'map', floppy], check=True, stdout=subprocess.DEVNULL)
    try:
        # "A:\" + 200 + "\" + the rest: whole paths of 259 and 260 characters.
        folder = 'd' * 200
        os.makedirs(os.path.join(floppy, folder))
        for total in (259, 260):
            name = 'n' * (total - 3 - len(folder) - 1 - 4) + '.txt'
            with open(os.path.join(floppy, folder, name), 'wb') as f:
                f.write(b'long\n')
        names = sorted(os.listdir(os.path.join(floppy, folder)))
        short_name = 'A:\\' + folder + '\\' + names[0]
        long_name = 'A:\\' + folder + '\\' + names[1]
        assert len(short_name) == 259 and len(long_name) == 260
        code, lines, stored = run(fresh('long.zip'), '--path-mode', '1', short_name)
        check('a name of 259 characters is added', code == 0 and names[0] in stored, lines[-2:])
        code, lines, _ = run(fresh('long.zip'), '--path-mode', '1', long_name)
        w = warnings(lines)
        check('260 characters named directly: warning 1088 and 34',
              code == 34 and any('Name zu lang. Datei kann nicht hinzugefügt werden: ' in x
                                 for x in w), lines)
        code, lines, stored = run(fresh('long.zip'), '--path-mode', '1',
                                  'A:\\' + folder + '\\*.txt')
        check('260 characters in a walk: the warning, the others added, 18',
              code == 18 and stored == {names[0]} and
              any('Name zu lang' in x for x in warnings(lines)), lines[-3:])

        write('floppy/x.txt')
        write('floppy/y.txt')
        code, lines, _ = run(fresh('label.zip'), '--path-mode', '1', '--label-drive', 'a',
                             'A:\\x.txt', 'A:\\y.txt')
        infos = zipfile.ZipFile(path('label.zip')).infolist()
        labels = [i for i in infos if i.external_attr & 0x8]
        check('the volume label once, as an entry of attribute 8 with no data and no time',
              code == 0 and len(labels) == 1 and labels[0].filename == 'TKLABEL' and
              labels[0].file_size == 0 and labels[0].date_time == (1980, 0, 0, 0, 0, 0),
              [(i.filename, i.external_attr, i.date_time) for i in infos])

        write('floppy/a long name.text')
        write('floppy/another folder/with a long name.data')
        code, lines, stored = run(fresh('short.zip'), '--path-mode', '2', '--recurse',
                                  '--dos-names', 'A:\\another folder', 'A:\\a long name.text')
        expected = set()
        for full in ('A:\\another folder\\with a long name.data', 'A:\\a long name.text',
                     'A:\\another folder'):
            _, out = tkhost('short', full)
            expected.add(out[0][1][3:].replace('\\', '/').upper() +
                         ('/' if full.endswith('folder') else ''))
        check('short names: the upper-case short forms of the system',
              code == 0 and stored == expected, (sorted(stored), sorted(expected)))
    finally:
        subprocess.run([FLOPPY, 'unmap'], stdout=subprocess.DEVNULL)


patterns_and_path_modes()
masks()
names_stored_alike()
archive_in_its_own_walk()
on_drive_a()
finish()

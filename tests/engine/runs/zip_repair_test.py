#!/usr/bin/env python3
"""zipfix through tkhost on damaged archives (repair_fixtures.py): for each
damage the returned level, the warnings, and the repaired archive in the
oracles, every entry that can be recovered extracted equal to its source;
the source archive never changed. Then the returns (cancel, an output that
cannot be written, a missing archive), the password rows and the note in
front of a comment of the longest length. Info-ZIP's zip -FF repairs the
same damage beside ours: what it recovered is printed, not checked."""
import hashlib
import os
import shutil
import struct
import subprocess
import zipfile

import repair_fixtures as fx
from checks import check, finish
from tkhost_run import tkhost, win
from zip_checks import local_header, oracle_problems, tree_files

WORK = os.environ['TK_WORK_DIR']
PASSWORD = 'geheim'

NOTE = '\n\nDiese ZIP-Datei basiert auf einer möglicherweise'.encode('cp1252')
NO_END = 'End-of-Central-Directory-Header nicht gefunden'
NO_DIRECTORY = 'Central-Directory-Header nicht gefunden'
INFO_LOST = 'einige Informationen aus den Central-Directory-Headers'
NO_ZIP64_END = 'ZIP64-End-of-Central-Directory-Header nicht gefunden'
BAD_EXTRA = 'ungültiges zusätzliches Feld'


def path(*parts):
    return os.path.join(WORK, *parts)


def digest(name):
    return hashlib.sha256(open(name, 'rb').read()).hexdigest()


def zip_with_tkhost(archive, folder, names):
    _, lines = tkhost('zip', win(archive), '--path-mode', '5', '--base', win(folder), '--method',
                      '8', '--level', '6', *(win(os.path.join(folder, n)) for n in names))
    assert lines and lines[-1][:2] == ['result', 'zip'] and lines[-1][3] == '0', lines[-3:]


def fix(archive, out, *options, host=()):
    """zipfix of archive into out: (returned value or None, output lines);
    the source archive is checked unchanged."""
    if os.path.exists(out):
        os.remove(out)
    before = digest(archive) if os.path.exists(archive) else None
    _, lines = tkhost(*host, 'fix', win(archive), win(out), *options)
    after = digest(archive) if os.path.exists(archive) else None
    if before != after:
        check('the source archive is unchanged: ' + archive, False)
    last = lines[-1] if lines else []
    value = int(last[2]) if last[:2] == ['result', 'zipfix'] else None
    return value, lines


def warnings(lines):
    return [l[1] for l in lines if l[0] == 'report_warning']


def statuses(lines):
    return [l[2] for l in lines if l[0] == 'show_status']


def has_warning(lines, text):
    return any(w.startswith('Warnung: ' + text) for w in warnings(lines))


def extract(archive, folder, password=None):
    """What 7-Zip extracts of the archive, damaged entries left out of the
    comparison by the caller."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    subprocess.run(['7z', 'x', '-y', '-p' + (password or ''), '-o' + folder, archive],
                   capture_output=True)
    return tree_files(folder)


def compare_with_zip_ff(damaged, ours, label):
    ff = damaged + '.ff.zip'
    if os.path.exists(ff):
        os.remove(ff)
    subprocess.run(['zip', '-FF', damaged, '--out', ff], input=b'y\n', capture_output=True)
    names = lambda a: sorted(zipfile.ZipFile(a).namelist()) if os.path.exists(a) else None
    try:
        theirs = names(ff)
    except zipfile.BadZipFile:
        theirs = 'unreadable'
    print('      %s: zip -FF recovered %s; ours %s' % (label, theirs, names(ours)))


def check_output(label, out, files, bad=(), renamed=None, password=None):
    """The repaired archive against the sources: every entry but the bad
    ones extracts equal; without bad entries the oracles pass it."""
    if not os.path.exists(out):
        check(label + ': the repaired archive was written', False)
        return
    expected = {n: d for n, d in files.items() if n not in bad}
    expected.update(renamed or {})
    got = extract(out, out + '.x', password)
    wrong = sorted(n for n, d in expected.items() if got.get(n) != d)
    check(label + ': every recoverable entry extracts equal', not wrong, wrong)
    if not bad:
        problems = oracle_problems(out, password, encrypted=password is not None)
        check(label + ': the oracles pass the repaired archive', not problems, problems)
    comment = zipfile.ZipFile(out).comment
    check(label + ': the note stands in front of the comment', comment.startswith(NOTE),
          comment[:80])


def matrix(files, folder):
    sound = {m: path(m + '.zip') for m in ('zip', '7z', 'python', 'ours')}
    # Info-ZIP's -fz writes a Zip64 end record and its locator, to a file or
    # into a pipe; the others write neither for archives this small.
    zip64 = {m: path(m + '.zip') for m in ('zip-fz', 'zip-fz-pipe')}
    for maker, archive in {**sound, **zip64}.items():
        fx.make_archive(maker, archive, folder, zip_with_tkhost)
    first_size = {m: fx.local_headers(open(a, 'rb').read())[0][3]
                  for m, a in {**sound, **zip64}.items()}
    # (damage, patch, makers, level, warnings, bad entries, renamed entries)
    rows = [
        ('directory and end record cut off', fx.cut_directory, sound, 16, [NO_END], (), None),
        ('end record present, directory overwritten', fx.overwrite_directory, sound, 16,
         [NO_DIRECTORY], (), None),
        ('Zip64 locator, its record missing', fx.drop_zip64_end_record, zip64, 16,
         [NO_ZIP64_END], (), None),
        ('sound archive', lambda d: d, sound, 8, [INFO_LOST], (), None),
        ('100 bytes of rubbish in front', fx.prefix(b'r' * 100), sound, 12,
         [INFO_LOST, 'zusätzliche 100 Byte am Anfang'], (), None),
        ('a 4-byte "PK00" in front', fx.prefix(b'PK00'), sound, 8, [INFO_LOST], (), None),
        ('70,000 bytes behind the end record', fx.append(70000), sound, 16, [NO_END], (), None),
        ('end record\'s entry count differs', fx.entry_count(2), sound, 8,
         ['Die Anzahl der Einträge im Zentralverzeichnis (6) stimmt nicht mit der Anzahl der '
          'gefundenen Einträge (4)'], (), None),
        ('7 bytes inserted after a tested entry', fx.insert_after_entry(0, 7), sound, 8,
         ['überspringe 7 unerwartete Byte'], (), None),
        ('compressed size field raised by 100', fx.compressed_size(0, 100), sound, 8,
         ['In der ZIP-Datei ist eine unkomprimierte Größe von'], (), None),
        ('compressed size field lowered by 100', fx.compressed_size(0, -100), sound, 8,
         ['In der ZIP-Datei ist eine unkomprimierte Größe von'], (), None),
        ('100 bytes cut from an entry\'s data', fx.cut_data(0, 100), sound, 8,
         ['Die komprimierte Größe'], ('a.txt',), None),
        ('name length 0', fx.name(1, b''), sound, 8,
         ['Eintrag weist einen leeren Namen auf', 'Tarlok versucht, mit dem selbst erstellten '
          'Dateinamen fortzufahren: !!file02.dat'], ('b.bin',), {'!!file02.dat': files['b.bin']}),
        ('name over 260 bytes', fx.name(1, b'n' * 300), sound, 8,
         ['die Dateiname ist zu lange', 'Tarlok versucht, mit dem selbst erstellten Dateinamen '
          'fortzufahren: !!file02.dat'], ('b.bin',), {'!!file02.dat': files['b.bin']}),
        ('name cut by the file\'s end', fx.end_inside_name, sound, 16,
         [NO_END, 'unvollständiger Dateiname', 'Tarlok versucht, mit dem selbst erstellten '
          'Dateinamen fortzufahren: !!file04.dat'], ('sub/d.txt',), None),
        ('extra block cut by the file\'s end', fx.end_inside_extra, sound, 16,
         [NO_END, BAD_EXTRA], ('sub/d.txt',), None),
    ]
    for row in rows:
        damage, patch, makers, level, texts, bad, renamed = row
        for maker, archive in makers.items():
            label = '%s (%s)' % (damage, maker)
            a_size = first_size[maker]
            damaged = path('damaged', '%s-%02d.zip' % (maker, rows.index(row)))
            os.makedirs(os.path.dirname(damaged), exist_ok=True)
            with open(damaged, 'wb') as f:
                f.write(patch(open(archive, 'rb').read()))
            out = damaged[:-4] + '.fixed.zip'
            value, lines = fix(damaged, out)
            missing = [t for t in texts if not has_warning(lines, t)]
            check(label + ': level %d and the warnings' % level, value == level and not missing,
                  (value, missing, warnings(lines)))
            if damage == 'a 4-byte "PK00" in front':
                check(label + ': 4 bytes in front are not reported',
                      not [w for w in warnings(lines) if 'am Anfang' in w], warnings(lines))
            if damage == 'compressed size field lowered by 100':
                check(label + ': the size becomes the gap',
                      has_warning(lines, 'In der ZIP-Datei ist eine unkomprimierte Größe von %d '
                                  'Byte gespeichert,\ndoch der nächste Eintrag beginnt nach %d '
                                  'Byte.' % (a_size - 100, a_size)), warnings(lines))
            if damage == 'compressed size field raised by 100':
                check(label + ': the size is shortened to what the data needed',
                      has_warning(lines, 'In der ZIP-Datei ist eine unkomprimierte Größe von %d '
                                  'Byte gespeichert,\nfür das Extrahieren wurden jedoch nur %d '
                                  'Byte benötigt.' % (a_size + 100, a_size)), warnings(lines))
            if damage == '100 bytes cut from an entry\'s data':
                check(label + ': 995 names the stored size',
                      has_warning(lines, 'Die komprimierte Größe (%d)' % a_size), warnings(lines))
            check_output(label, out, files, bad, renamed)
            if maker == 'zip':
                compare_with_zip_ff(damaged, out, label)


def sizes_and_descriptors(files, folder):
    """Bit 3 with local sizes 0, Zip64 descriptors and fields: the sizes
    found, bit 3 cleared, no Zip64 field left where none is needed."""
    rows = [
        ('bit 3 with local sizes 0 (Python into a pipe)', 'python-pipe', fx.cut_directory),
        ('bit 3 with local sizes 0 (zip into a pipe)', 'zip-pipe', fx.cut_directory),
        ('24-byte descriptors (zip -fz into a pipe)', 'zip-fz-pipe', fx.cut_directory),
        ('Zip64 fields (Python forced Zip64)', 'python-zip64', fx.cut_directory),
        ('local version 45 without a field', 'zip',
         lambda d: fx.cut_directory(fx.version_45_without_field(d))),
    ]
    for damage, maker, patch in rows:
        archive = path(maker + '-sizes.zip')
        fx.make_archive(maker, archive, folder, zip_with_tkhost)
        damaged = path('damaged', maker + '-sizes.zip')
        with open(damaged, 'wb') as f:
            f.write(patch(open(archive, 'rb').read()))
        out = damaged[:-4] + '.fixed.zip'
        value, lines = fix(damaged, out)
        check(damage + ': level 16, no size warnings',
              value == 16 and [w for w in warnings(lines) if 'Größe' in w] == [],
              (value, warnings(lines)))
        data = open(out, 'rb').read()
        headers = [local_header(data, h[0]) for h in fx.local_headers(data)]
        check(damage + ': bit 3 cleared, sizes in the headers, no Zip64 field, version 10 or 20',
              all(h[0] & 8 == 0 and h[4] != 0 and b'\x01\x00' not in h[7][:2] for h in headers) and
              all(struct.unpack_from('<H', data, h[0] + 4)[0] in (10, 20)
                  for h in fx.local_headers(data)), headers)
        check_output(damage, out, files)

    archive = path('python-zip64-sizes.zip')
    damaged = path('damaged', 'zip64-all-ones.zip')
    with open(damaged, 'wb') as f:
        f.write(fx.cut_directory(fx.zip64_sizes_all_ones(open(archive, 'rb').read())))
    out = damaged[:-4] + '.fixed.zip'
    value, lines = fix(damaged, out)
    listed = subprocess.run(['7z', 'l', out], capture_output=True)
    check('Zip64 sizes of 2^64 - 1: a level, no wrapped seek, 7z lists the output',
          value == 16 and listed.returncode == 0, (value, lines[-3:]))


def stray_headers(files, folder):
    """A local header inside the data of an entry whose test failed: one
    that scores below 75 is skipped, one of 75 or more stays as an entry and
    the scan goes on 4 bytes after it."""
    rnd = __import__('random').Random(5)
    for plausible in (False, True):
        carrier = rnd.randbytes(3000) + fx.fake_header(plausible) + rnd.randbytes(3000)
        archive = path('stray-%d.zip' % plausible)
        with zipfile.ZipFile(archive, 'w') as z:
            z.writestr('first.txt', files['a.txt'], zipfile.ZIP_DEFLATED)
            z.writestr('carrier.bin', carrier, zipfile.ZIP_STORED)
            z.writestr('last.txt', files['sub/c.txt'], zipfile.ZIP_DEFLATED)
        damaged = path('damaged', 'stray-%d.zip' % plausible)
        with open(damaged, 'wb') as f:
            f.write(fx.cut_directory(fx.crc_broken(1)(open(archive, 'rb').read())))
        out = damaged[:-4] + '.fixed.zip'
        value, lines = fix(damaged, out)
        names = zipfile.ZipFile(out).namelist()
        expected = ['first.txt', 'carrier.bin'] + (['ghost.txt'] if plausible else []) + \
            ['last.txt']
        check('a stray header scoring %s 75: %s' % ('at least' if plausible else 'below',
                                                  'kept' if plausible else 'skipped'),
              value == 16 and names == expected, (value, names))
        got = extract(out, out + '.x')
        check('a stray header: the entries around it extract equal',
              got.get('first.txt') == files['a.txt'] and got.get('last.txt') == files['sub/c.txt'],
              sorted(got))


def seven_zip_methods(files, folder):
    """7-Zip's PPMd (version 63, method 98), AES (99) and AES over PPMd are
    kept and pass 7-Zip's test."""
    for maker in ('7z-ppmd', '7z-aes', '7z-aes-ppmd'):
        archive = path(maker + '.zip')
        fx.make_archive(maker, archive, folder, password=PASSWORD)
        damaged = path('damaged', maker + '.zip')
        with open(damaged, 'wb') as f:
            f.write(fx.cut_directory(open(archive, 'rb').read()))
        out = damaged[:-4] + '.fixed.zip'
        password = PASSWORD if 'aes' in maker else None
        value, lines = fix(damaged, out)
        names = zipfile.ZipFile(out).namelist()
        check(maker + ': every entry kept, level 16', value == 16 and names == fx.NAMES,
              (value, names, warnings(lines)))
        check_output(maker, out, files, password=password)


def returns(files, folder):
    archive = path('zip.zip')
    damaged = path('damaged', 'returns.zip')
    with open(damaged, 'wb') as f:
        f.write(fx.cut_directory(open(archive, 'rb').read()))
    out = path('returns.fixed.zip')
    value, lines = fix(damaged, out)
    shown = statuses(lines)
    expected = ['repariere ZIP-Datei...', '    duchsuche a.txt', '    duchsuche sub\\c.txt',
                '    kopiere: a.txt', 'erstelle ZIP-Datei ' + win(out)]
    check('the status lines of a repair', all(s in shown for s in expected),
          [s for s in expected if s not in shown])

    value, lines = fix(damaged, out, host=('--cancel-after', '1'))
    check('a cancel: 255, nothing written', value == 255 and not os.path.exists(out), lines[-3:])

    unwritable = path('no-such-folder', 'out.zip')
    value, lines = fix(damaged, unwritable)
    check('an output that cannot be written: 128, nothing written',
          value == 128 and not os.path.exists(unwritable), lines[-3:])

    missing = path('no-such-archive.zip')
    value, lines = fix(missing, out)
    errors = [l for l in lines if l[0] == 'report_error']
    check('a missing archive: 128 after error 13 with its name, nothing written',
          value == 128 and not os.path.exists(out) and errors and
          'no-such-archive.zip' in errors[0][2], lines[-4:])


def passwords(files, folder):
    """Traditionally encrypted entries with their size fields raised by 100:
    without the password taken (encryption 0) the first fails its test and
    keeps its size; with it (encryption 1) both pass and are shortened."""
    archive = path('zip-encrypted.zip')
    fx.make_archive('zip-encrypted', archive, folder, password=PASSWORD)
    data = open(archive, 'rb').read()
    damaged = path('damaged', 'encrypted.zip')
    with open(damaged, 'wb') as f:
        f.write(fx.cut_directory(fx.compressed_size(2, 100)(fx.compressed_size(0, 100)(data))))
    sizes = [h[3] for h in fx.local_headers(data)]
    out = path('encrypted.fixed.zip')

    value, lines = fix(damaged, out, '--encryption', '0', '--password', PASSWORD)
    kept = [i.compress_size for i in zipfile.ZipFile(out).infolist()]
    check('encryption 0: the password is not taken, the sizes stay (995 at the next header)',
          value == 16 and kept[0] == sizes[0] + 100 and kept[2] == sizes[2] + 100 and
          has_warning(lines, 'Die komprimierte Größe (%d)' % (sizes[0] + 100)),
          (value, kept, sizes, warnings(lines)))

    value, lines = fix(damaged, out, '--encryption', '1', '--password', PASSWORD)
    kept = [i.compress_size for i in zipfile.ZipFile(out).infolist()]
    shortened = [w for w in warnings(lines) if 'benötigt' in w]
    check('encryption 1: both entries pass and are shortened (994 twice)',
          value == 16 and kept == sizes and len(shortened) == 2, (value, kept, sizes, shortened))
    check_output('encryption 1', out, files, password=PASSWORD)


def long_comment(files, folder):
    archive = path('commented.zip')
    with zipfile.ZipFile(archive, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('a.txt', files['a.txt'])
        z.comment = b'c' * 65535
    out = path('commented.fixed.zip')
    value, _ = fix(archive, out)
    comment = zipfile.ZipFile(out).comment
    at = comment.find(b'\n\n\nccc')
    check('the note, three line feeds and the old comment, cut at 65,535 bytes',
          value == 8 and len(comment) == 65535 and comment.startswith(NOTE) and at > 0 and
          comment[at + 3:] == b'c' * (65535 - at - 3), (value, len(comment), comment[:60]))


def main():
    folder = path('tree')
    shutil.rmtree(folder, ignore_errors=True)
    files = fx.make_tree(folder)
    shutil.rmtree(path('damaged'), ignore_errors=True)
    os.makedirs(path('damaged'))
    matrix(files, folder)
    sizes_and_descriptors(files, folder)
    stray_headers(files, folder)
    seven_zip_methods(files, folder)
    returns(files, folder)
    passwords(files, folder)
    long_comment(files, folder)
    finish()


main()

#!/usr/bin/env python3
"""zip through tkhost on trees in the test's folder: add, update, freshen
and delete on archives of Info-ZIP's zip, 7-Zip, Python and our own, every
result passed by the oracles that read it and extracted to its sources;
the entries a run leaves alone keep their bytes. Then the request's edges:
what is left alone (--new, dry runs, a self-extracting file's program part),
the methods and levels, encryption, Zip64 with lowered limits, filler
blocks, comments, time stamps, sources in use, parts, the refusals and the
cancels."""
import os
import random
import shutil
import struct
import subprocess
import sys
import time
import zipfile

from checks import check, finish
from tkhost_run import tkhost, win
from zip_checks import (dos_datetime, extra_blocks, extract_with_7z, local_header,
                        oracle_problems, raw_entries, tree_files)

WORK = os.environ['TK_WORK_DIR']
SOURCE = os.environ['TK_SOURCE_DIR']
BIN = os.environ['TK_BINARY_DIR']


def path(*parts):
    return os.path.join(WORK, *parts)


def write(name, data, mtime=None):
    full = path(name)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, 'wb') as f:
        f.write(data)
    if mtime is not None:
        os.utime(full, (mtime, mtime))
    return full


def text(seed, size):
    rnd = random.Random(seed)
    words = [b'alpha', b'beta', b'gamma', b'delta', b'epsilon', b'\n']
    return b' '.join(rnd.choice(words) for _ in range(size // 6))[:size]


def noise(seed, size):
    return random.Random(seed).randbytes(size)


def zip_(archive, *args, options=()):
    """tkhost zip ARCHIVE ARGS: (result code or None, output lines)."""
    _, lines = tkhost(*options, 'zip', win(archive), *args)
    last = lines[-1] if lines else []
    code = int(last[3]) if len(last) == 4 and last[:2] == ['result', 'zip'] else None
    return code, lines


def under(folder, *args):
    """The options that store names relative to folder (path mode 5)."""
    return ('--path-mode', '5', '--base', win(folder), *args)


def texts_of(lines, kind):
    return [l[1:] for l in lines if l[0] == kind]


def warnings(lines):
    return [l[1] for l in lines if l[0] == 'report_warning']


def read(name):
    return open(path(name), 'rb').read()


def no_temporary_files(folder):
    return [n for n in os.listdir(folder) if n.startswith('_Z') or n.startswith('TK')]


# --- Round trips over archives of every maker -------------------------------

OLD = time.time() - 86400 * 10


def make_tree(folder):
    shutil.rmtree(path(folder), ignore_errors=True)
    write(folder + '/a.txt', text(1, 40000), OLD)
    write(folder + '/b.bin', noise(2, 20000), OLD)
    write(folder + '/sub/c.txt', text(3, 30000), OLD)
    return path(folder)


def make_archive(maker, archive, folder):
    if os.path.exists(archive):
        os.remove(archive)
    names = ['a.txt', 'b.bin', 'sub/c.txt']
    if maker == 'zip':
        subprocess.run(['zip', '-qX', archive, *names], cwd=folder, check=True)
    elif maker == '7z':
        subprocess.run(['7z', 'a', '-tzip', '-mx5', archive, *names], cwd=folder, check=True,
                       capture_output=True)
    elif maker == 'python':
        with zipfile.ZipFile(archive, 'w', zipfile.ZIP_DEFLATED) as z:
            for n in names:
                z.write(os.path.join(folder, n), n)
    else:
        code, lines = zip_(archive, *under(folder, '--method', '8', '--level', '6'),
                           *(win(os.path.join(folder, n)) for n in names))
        assert code == 0, lines


def round_trips():
    for maker in ('zip', '7z', 'python', 'ours'):
        folder = make_tree('tree-' + maker)
        archive = path(maker + '.zip')
        make_archive(maker, archive, folder)
        before = raw_entries(read(archive))

        # add: a new file, the old entries copied byte for byte
        write('tree-%s/d.txt' % maker, text(4, 5000), OLD)
        code, lines = zip_(archive, *under(folder, '--method', '8', '--level', '6'),
                           win(os.path.join(folder, 'd.txt')))
        after = raw_entries(read(archive))
        check(maker + ': add gives 0 and the oracles pass',
              code == 0 and not oracle_problems(archive), (lines[-3:], oracle_problems(archive)))
        check(maker + ': the old entries keep their bytes',
              all(after.get(n) == before[n] for n in before), sorted(after))
        check(maker + ': it extracts to its sources',
              extract_with_7z(archive, path('x-' + maker)) == tree_files(folder))

        # update: a newer a.txt replaced, a new e.txt added, the rest kept
        write('tree-%s/a.txt' % maker, text(5, 41000))
        write('tree-%s/e.txt' % maker, text(6, 3000))
        code, lines = zip_(archive, *under(folder, '--action', '2', '--method', '8', '--level',
                                           '9', '--recurse'), win(folder + '\\*'))
        after2 = raw_entries(read(archive))
        check(maker + ': update replaces the newer source and adds the new file',
              code == 0 and after2['b.bin'] == before['b.bin'] and
              after2['a.txt'] != before['a.txt'] and 'e.txt' in after2 and
              extract_with_7z(archive, path('x-' + maker)) == tree_files(folder),
              (lines[-3:], sorted(after2)))

        # freshen never adds
        write('tree-%s/b.bin' % maker, noise(7, 20000))
        write('tree-%s/f.txt' % maker, text(8, 100))
        code, lines = zip_(archive, *under(folder, '--action', '3', '--method', '8', '--level',
                                           '6', '--recurse'), win(folder + '\\*'))
        names = set(zipfile.ZipFile(archive).namelist())
        check(maker + ': freshen replaces b.bin and adds nothing',
              code == 0 and 'f.txt' not in names and
              zipfile.ZipFile(archive).read('b.bin') == noise(7, 20000), (lines[-3:], names))

        # delete by pattern; the others stay as they were
        kept = raw_entries(read(archive))
        code, lines = zip_(archive, '--action', '4', 'sub\\c.txt')
        after3 = raw_entries(read(archive))
        check(maker + ': delete removes the entry, the others keep their bytes',
              code == 0 and 'sub/c.txt' not in after3 and
              all(after3[n] == kept[n] for n in after3) and not oracle_problems(archive),
              (lines[-3:], sorted(after3)))
        check(maker + ': no temporary file is left', not no_temporary_files(WORK),
              no_temporary_files(WORK))


def last_entry_and_nothing_to_do():
    folder = make_tree('tree-last')
    archive = path('last.zip')
    zip_(archive, *under(folder), win(os.path.join(folder, 'a.txt')))
    code, lines = zip_(archive, '--action', '4', 'a.txt')
    check('deleting the last entry leaves the 22 bytes of an end record',
          code == 0 and read('last.zip') == b'PK\x05\x06' + bytes(18), (lines, read('last.zip')))

    zip_(archive, *under(folder), win(os.path.join(folder, 'a.txt')))
    code, lines = zip_(archive, *under(folder), win(os.path.join(folder, 'nothing.txt')))
    check('a pattern that matches nothing warns, and nothing to do is 12',
          code == 12 and any('Keine Übereinstimmung bei: ' in w for w in warnings(lines)), lines)
    code, lines = zip_(archive, *under(folder, '--action', '2'), win(os.path.join(folder, 'a.txt')))
    check('updating an unchanged file is 12', code == 12, lines)
    code, lines = zip_(path('missing.zip'), '--archive-time-mode', '1',
                       win(os.path.join(folder, 'nothing.txt')))
    check('archive time mode 1 on a missing archive with nothing to add is 13',
          code == 13 and not os.path.exists(path('missing.zip')), lines)


def move_of_unchanged_sources():
    folder = make_tree('tree-move')
    archive = path('move.zip')
    code, _ = zip_(archive, *under(folder, '--method', '8', '--level', '6'),
                   win(os.path.join(folder, 'a.txt')), win(os.path.join(folder, 'b.bin')))
    old = read('move.zip')
    # b.bin is as old but no longer the entry's bytes (another size).
    write('tree-move/b.bin', noise(2, 19000), OLD)
    code, lines = zip_(archive, *under(folder, '--action', '2', '--move'),
                       win(os.path.join(folder, 'a.txt')), win(os.path.join(folder, 'b.bin')))
    check('an update of unchanged files with --move ends with 0, the archive untouched',
          code == 0 and read('move.zip') == old, lines)
    check('the up-to-date source goes, the one that differs from its entry stays',
          not os.path.exists(os.path.join(folder, 'a.txt')) and
          os.path.exists(os.path.join(folder, 'b.bin')))


def self_extracting_file():
    folder = make_tree('tree-sfx')
    archive = path('inner.zip')
    make_archive('zip', archive, folder)
    exe = path('setup.exe')
    subprocess.run([sys.executable, os.path.join(SOURCE, 'tests', 'tools', 'mksfx.py'), '--stub',
                    os.path.join(BIN, 'sfxstub', 'sfxstub-std-en.exe'), '--zip', archive, '--out',
                    exe], check=True, capture_output=True)
    old = read('setup.exe')
    start = min(i.header_offset for i in zipfile.ZipFile(exe).infolist())
    write('tree-sfx/d.txt', text(9, 7000), OLD)
    code, lines = zip_(exe, *under(folder, '--method', '8', '--level', '6'),
                       win(os.path.join(folder, 'd.txt')))
    new = read('setup.exe')
    check('a self-extracting file keeps its program and text block byte for byte',
          code == 0 and new[:start] == old[:start], lines[-3:])
    problems = oracle_problems(exe)
    unzip_out = subprocess.run(['unzip', '-t', exe], capture_output=True).stdout
    check('its archive passes the oracles, offsets counted from the file start',
          not problems and b'extra bytes' not in unzip_out, (problems, unzip_out[-300:]))


def new_archive_and_dry_runs():
    folder = make_tree('tree-new')
    archive = path('kept.zip')
    make_archive('zip', archive, folder)
    old = read('kept.zip')
    write('tree-new/d.txt', text(10, 3000), OLD)
    other = path('other.zip')
    code, lines = zip_(archive, *under(folder, '--new', win(other)),
                       win(os.path.join(folder, 'd.txt')))
    check('--new leaves the old archive byte for byte and writes the new one',
          code == 0 and read('kept.zip') == old and not oracle_problems(other) and
          set(zipfile.ZipFile(other).namelist()) == {'a.txt', 'b.bin', 'sub/c.txt', 'd.txt'},
          lines[-3:])
    for extra in ((), ('--new', win(path('dry.zip')))):
        listing = sorted(os.listdir(WORK))
        code, lines = zip_(archive, *under(folder, '--dry-run', *extra),
                           win(os.path.join(folder, 'd.txt')))
        check('a dry run %s changes nothing' % ('with --new' if extra else 'alone'),
              code == 0 and read('kept.zip') == old and sorted(os.listdir(WORK)) == listing,
              lines[-3:])
    check('a dry run with --new still says "erstelle Archiv"',
          ['show_status', '0', 'erstelle Archiv ' + win(path('dry.zip'))] in lines, lines[-3:])
    write('empty.zip', b'')
    code, lines = zip_(path('empty.zip'), *under(folder, '--dry-run'),
                       win(os.path.join(folder, 'd.txt')))
    check('a dry run deletes nothing, not even an empty archive file',
          code == 0 and os.path.exists(path('empty.zip')), lines[-3:])


# --- Methods, levels, names, encryption ---------------------------------------

def methods_and_levels():
    folder = path('tree-methods')
    shutil.rmtree(folder, ignore_errors=True)
    write('tree-methods/text.txt', text(11, 200000), OLD)
    write('tree-methods/noise.bin', noise(12, 30000), OLD)
    write('tree-methods/empty.txt', b'', OLD)
    write('tree-methods/A.ZIP', text(13, 20000), OLD)
    sources = tree_files(folder)
    for method in (0, 8, 9, 12, 98):
        for level in (1, 6, 9):
            archive = path('m%d-%d.zip' % (method, level))
            if os.path.exists(archive):
                os.remove(archive)
            code, lines = zip_(archive, *under(folder, '--method', str(method), '--level',
                                               str(level), '--recurse'), win(folder + '\\*'))
            infos = {i.filename: i for i in zipfile.ZipFile(archive).infolist()}
            name = 'method %d level %d' % (method, level)
            check(name + ': the oracles pass and it extracts to its sources',
                  code == 0 and not oracle_problems(archive) and
                  extract_with_7z(archive, path('x-methods')) == sources,
                  (lines[-3:], oracle_problems(archive)))
            expected_text = 0 if method == 0 else method
            check(name + ': the methods of the entries',
                  infos['text.txt'].compress_type == expected_text and
                  infos['empty.txt'].compress_type == 0 and infos['empty.txt'].CRC == 0 and
                  infos['A.ZIP'].compress_type == (method if level == 9 and method else 0),
                  {n: (i.compress_type, i.CRC) for n, i in infos.items()})
    for level in range(1, 10):
        archive = path('suffix%d.zip' % level)
        if os.path.exists(archive):
            os.remove(archive)
        code, _ = zip_(archive, *under(folder, '--method', '8', '--level', str(level)),
                       win(os.path.join(folder, 'A.ZIP')))
        method = zipfile.ZipFile(archive).getinfo('A.ZIP').compress_type
        check('"A.ZIP" at level %d is %s' % (level, 'compressed' if level == 9 else 'stored'),
              code == 0 and method == (8 if level == 9 else 0), method)


def stored_names():
    folder = path('tree-names')
    shutil.rmtree(folder, ignore_errors=True)
    write('tree-names/über.txt', b'umlaut\n', OLD)
    write('tree-names/€uro.txt', b'euro\n', OLD)
    archive = path('names.zip')
    if os.path.exists(archive):
        os.remove(archive)
    code, lines = zip_(archive, *under(folder, '--recurse'), win(folder + '\\*'))
    infos = {i.orig_filename: i for i in zipfile.ZipFile(archive).infolist()}
    # Python reads names without the UTF-8 flag in code page 437, the OEM
    # page of this Wine: "über" survives it, the euro sign only in ANSI.
    oem = infos.get('über.txt')
    ansi = infos.get('\x80uro.txt'.encode('latin-1').decode('cp437'))
    check('a name that survives the OEM code page: OEM bytes, made by 0x0014',
          code == 0 and oem is not None and (oem.create_system, oem.create_version) == (0, 20),
          list(infos))
    check('a name that does not: ANSI bytes, made by 0x0B14',
          ansi is not None and (ansi.create_system, ansi.create_version) == (11, 20), list(infos))


def encryption():
    folder = path('tree-crypt')
    shutil.rmtree(folder, ignore_errors=True)
    write('tree-crypt/a.txt', text(14, 30000), OLD)
    write('tree-crypt/sub/b.bin', noise(15, 10000), OLD)
    os.makedirs(path('tree-crypt', 'folder'), exist_ok=True)
    sources = tree_files(folder)
    for encryption in (1, 2, 3, 4):
        archive = path('crypt%d.zip' % encryption)
        if os.path.exists(archive):
            os.remove(archive)
        code, lines = zip_(archive, *under(folder, '--method', '8', '--level', '6', '--recurse',
                                           '--encryption', str(encryption), '--password',
                                           'geheim'), win(folder + '\\*'))
        infos = zipfile.ZipFile(archive).infolist()
        folders = [i for i in infos if i.filename.endswith('/')]
        files = [i for i in infos if not i.filename.endswith('/')]
        check('encryption %d: 7-Zip tests it with the password and extracts the sources'
              % encryption,
              code == 0 and not oracle_problems(archive, 'geheim', encrypted=True) and
              extract_with_7z(archive, path('x-crypt'), 'geheim') == sources,
              (lines[-3:], oracle_problems(archive, 'geheim', encrypted=True)))
        check('encryption %d: files encrypted, folders stored and never encrypted' % encryption,
              folders and all(i.flag_bits & 1 == 0 and i.compress_type == 0 for i in folders) and
              all(i.flag_bits & 1 for i in files), [(i.filename, i.flag_bits) for i in infos])
        if encryption == 1:
            r = subprocess.run(['unzip', '-tq', '-P', 'geheim', archive], capture_output=True)
            check('traditional encryption: unzip -P passes it', r.returncode == 0, r.stdout)
        else:
            check('AES %d: CRC 0 and method 99 with the real method in the 0x9901 block'
                  % encryption, all(i.CRC == 0 and i.compress_type == 99 for i in files))
    code, lines = zip_(path('nopass.zip'), *under(folder, '--method', '8', '--level', '6',
                                                  '--password', 'geheim'),
                       win(os.path.join(folder, 'a.txt')))
    check('a password with encryption 0 is ignored',
          code == 0 and not zipfile.ZipFile(path('nopass.zip')).infolist()[0].flag_bits & 1)
    code, lines = zip_(path('capi.zip'), *under(folder, '--encryption', '3', '--password', 'x'),
                       win(os.path.join(folder, 'a.txt')),
                       options=('--setting', 'Tarlok/UseCryptoAPI=1'))
    check('"UseCryptoAPI" 1 with encryption 3 is 16 with its English detail',
          code == 16 and any('192-bit CryptoAPI-based encryption not supported' in e[1]
                             for e in texts_of(lines, 'report_error')), lines)


# --- The request's edges --------------------------------------------------------

def request_edges():
    folder = make_tree('tree-edges')
    archive = path('plain.zip')
    if os.path.exists(archive):
        os.remove(archive)
    code, lines = zip_(archive, *under(folder), win(os.path.join(folder, 'a.txt')))
    check('archive, action 1 and an include list alone: stored entries',
          code == 0 and zipfile.ZipFile(archive).getinfo('a.txt').compress_type == 0, lines)

    code, lines = zip_(path('d64.zip'), *under(folder, '--method', '-1', '--level', '6'),
                       win(os.path.join(folder, 'a.txt')),
                       options=('--setting', 'Tarlok/ForceDeflate64=1'))
    check('method -1 with "ForceDeflate64" 1 gives Deflate64',
          code == 0 and zipfile.ZipFile(path('d64.zip')).getinfo('a.txt').compress_type == 9,
          lines[-3:])
    code, lines = zip_(path('d64-2.zip'), *under(folder, '--method', '-1', '--level', '6'),
                       win(os.path.join(folder, 'a.txt')),
                       options=('--setting', 'Tarlok/ForceDeflate64=2'))
    check('"ForceDeflate64" counts only when 1',
          code == 0 and zipfile.ZipFile(path('d64-2.zip')).getinfo('a.txt').compress_type == 8)

    stamp = dos_datetime(2001, 2, 3, 4, 5, 6)
    before = read('plain.zip')
    code, lines = zip_(archive, *under(folder, '--archive-time', hex(stamp)),
                       win(os.path.join(folder, 'nothing.txt')))
    data = read('plain.zip')
    at = data.find(b'PK\x03\x04')
    central = data.find(b'PK\x01\x02')
    check('an archive time with nothing to add rewrites every header with it',
          code == 0 and data != before and local_header(data, at)[2] == stamp and
          struct.unpack_from('<I', data, central + 12)[0] == stamp, lines[-3:])

    code, lines = zip_(archive, '--comment-mode', '1', 'nomatch.txt')
    check('comment mode 1 warns about each pattern that matches no entry',
          any(w.endswith('Keine Übereinstimmung bei: nomatch.txt') for w in warnings(lines)),
          lines)

    missing = path('created.zip')
    if os.path.exists(missing):
        os.remove(missing)
    code, lines = zip_(missing, *under(folder, '--action', '2'), win(os.path.join(folder, 'a.txt')))
    check('update of a missing archive warns and creates it',
          code == 0 and any(' wurde nicht gefunden oder ist leer.' in w for w in warnings(lines))
          and zipfile.ZipFile(missing).namelist() == ['a.txt'], lines)

    old_file = write('tree-edges/old.txt', b'from 1975\n', time.mktime((1975, 6, 1, 12, 0, 0, 0,
                                                                         0, -1)))
    code, lines = zip_(path('old.zip'), *under(folder), win(old_file))
    info = zipfile.ZipFile(path('old.zip')).getinfo('old.txt')
    check('a 1975 file is stored as 1980-01-01 12:00 with the date warning',
          code == 0 and info.date_time[:5] == (1980, 1, 1, 12, 0) and
          any('außerhalb des zulässigen Datumsbereichs' in w for w in warnings(lines)), lines)

    # Every source unreadable on an archive without entries: 0 bytes, 18.
    locked = path('locked.zip')
    if os.path.exists(locked):
        os.remove(locked)
    code, lines = zip_(locked, *under(folder), win(os.path.join(folder, 'a.txt')),
                       options=('--hold', win(os.path.join(folder, 'a.txt')) + '=rwRWL'))
    check('every source failing on an archive without entries: a 0-byte archive and 18',
          code == 18 and os.path.getsize(locked) == 0, lines)


def split_parts():
    folder = path('tree-split')
    shutil.rmtree(folder, ignore_errors=True)
    files = {'noise%d.bin' % i: noise(20 + i, 50000) for i in range(3)}
    for n, d in files.items():
        write('tree-split/' + n, d, OLD)
    out = path('parts')
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    archive = os.path.join(out, 'set.zip')
    for encryption in (0, 1):
        for n in os.listdir(out):
            os.remove(os.path.join(out, n))
        extra = ('--encryption', '1', '--password', 'pw') if encryption else ()
        code, lines = zip_(archive, *under(folder, '--part-size', '65536', '--recurse', *extra),
                           win(folder + '\\*'))
        parts = sorted(os.listdir(out))
        pieces = [open(os.path.join(out, n), 'rb').read()
                  for n in sorted(parts, key=lambda n: (n.endswith('.zip'), n))]
        joined = path('parts-joined.zip')
        subprocess.run(['zip', '-s', '0', archive, '--out', joined], capture_output=True)
        data = read('parts-joined.zip')
        flags = [local_header(data, i.header_offset)[0]
                 for i in zipfile.ZipFile(joined).infolist()]
        what = 'encrypted' if encryption else 'unencrypted'
        check('"SPLT" parts of a new archive (%s): parts that the oracles join and read' % what,
              code == 0 and len(parts) > 1 and pieces[0][:4] == b'PK\x07\x08' and
              not oracle_problems(joined, 'pw' if encryption else None, encrypted=bool(encryption)),
              (lines[-3:], parts))
        check('split output: %s entries %s the descriptor' %
              (what, 'keep' if encryption else 'lose'),
              flags and all(bool(f & 8) == bool(encryption) for f in flags), flags)
    kept = read('kept.zip')
    code, lines = zip_(path('kept.zip'), *under(folder, '--part-size', '65536'),
                       win(os.path.join(folder, 'noise0.bin')))
    check('"SPLT" on an archive with entries is 10 and writes nothing',
          code == 10 and read('kept.zip') == kept, lines[-3:])


def zip64_and_fillers():
    folder = make_tree('tree-zip64')
    small = ('--setting', 'Zip64/SetZip32MaxValues=1', '--setting', 'Zip64/MaxFilesize=25000',
             '--setting', 'Zip64/MaxOffset=30000', '--setting', 'Zip64/MaxFiles=2')
    for force in ('0', '1'):
        archive = path('z64-%s.zip' % force)
        if os.path.exists(archive):
            os.remove(archive)
        code, lines = zip_(archive, *under(folder, '--recurse'), win(folder + '\\*'),
                           options=small + ('--setting', 'Zip64/ForceZip64Format=' + force))
        data = read(os.path.basename(archive))
        check('lowered limits (ForceZip64Format %s): Zip64 records that the oracles read' % force,
              code == 0 and b'PK\x06\x06' in data and b'PK\x06\x07' in data and
              not oracle_problems(archive) and
              extract_with_7z(archive, path('x-z64')) == tree_files(folder),
              (lines[-3:], oracle_problems(archive)))

    # 99,000 random bytes as PPMd come to 101,797: the estimate kept the
    # local header without its Zip64 extra, which it cannot take afterwards.
    write('tree-grow/noise.bin', noise(99, 99000), OLD)
    for force in ('0', '1'):
        archive = path('grow%s.zip' % force)
        if os.path.exists(archive):
            os.remove(archive)
        code, lines = zip_(archive, *under(path('tree-grow'), '--method', '98', '--level', '9'),
                           win(path('tree-grow', 'noise.bin')),
                           options=('--setting', 'Zip64/SetZip32MaxValues=1', '--setting',
                                    'Zip64/MaxFilesize=100000', '--setting',
                                    'Zip64/ExpansionThreshold=1', '--setting',
                                    'Zip64/ForceZip64Format=' + force))
        check('an entry that outgrows a header without Zip64 ends the run with 23 (force %s)'
              % force, code == 23 and any(win(archive) in e[1] or '_Z' in e[1]
                                          for e in texts_of(lines, 'report_error'))
              and not no_temporary_files(WORK), lines[-3:])

    for size, present in (('3', False), ('4', True), ('60000', True), ('60001', False)):
        archive = path('fill%s.zip' % size)
        if os.path.exists(archive):
            os.remove(archive)
        code, lines = zip_(archive, *under(folder), win(os.path.join(folder, 'a.txt')),
                           options=('--setting', 'Tarlok/LocalHeaderFillerBytes=' + size,
                                    '--setting', 'Tarlok/CentralHeaderFillerBytes=' + size))
        data = read(os.path.basename(archive))
        local = extra_blocks(local_header(data, 0)[7])
        fillers = [b for b in local if b[0] == 0xAABB]
        central = zipfile.ZipFile(archive).getinfo('a.txt').extra
        want = [(0xAABB, b'\xAB' * (int(size) - 4))] if present else []
        check('filler of %s bytes %s' % (size, 'written' if present else 'not written'),
              code == 0 and fillers == want and
              [b for b in extra_blocks(central) if b[0] == 0xAABB] == want and
              not oracle_problems(archive), (lines[-3:], [b[0] for b in local]))


def comments():
    folder = make_tree('tree-comments')
    archive = path('comments.zip')
    make_archive('ours', archive, folder)
    write('tree-comments/d.txt', text(30, 500), OLD)
    write('tree-comments/a.txt', text(31, 600), OLD + 100)
    answers = ('--answer', 'edit_entry_comment=first,second,third')
    code, lines = zip_(archive, *under(folder, '--action', '2', '--comment-mode', '3'),
                       win(os.path.join(folder, 'a.txt')), win(os.path.join(folder, 'd.txt')),
                       options=answers)
    asked = [l[1] for l in lines if l[0] == 'edit_entry_comment']
    z = zipfile.ZipFile(archive)
    check('comment mode 3 asks only for the added entries',
          code == 0 and asked == [win(os.path.join(folder, 'd.txt'))] and
          z.getinfo('d.txt').comment == b'first' and z.getinfo('a.txt').comment == b'', asked)
    write('tree-comments/a.txt', text(32, 700), OLD + 200)
    write('tree-comments/e.txt', text(33, 700), OLD)
    code, lines = zip_(archive, *under(folder, '--action', '2', '--comment-mode', '2'),
                       win(os.path.join(folder, 'a.txt')), win(os.path.join(folder, 'e.txt')),
                       options=answers)
    asked = [l[1] for l in lines if l[0] == 'edit_entry_comment']
    z = zipfile.ZipFile(archive)
    check('comment mode 2 asks for the replaced and the added entries',
          code == 0 and len(asked) == 2 and z.getinfo('a.txt').comment == b'first' and
          z.getinfo('e.txt').comment == b'second', asked)
    before = raw_entries(read('comments.zip'))
    code, lines = zip_(archive, '--comment-mode', '1', '--archive-comment', 'sub\\c.txt',
                       options=('--answer', 'edit_entry_comment=chosen', '--answer',
                                'edit_archive_comment=the archive'))
    z = zipfile.ZipFile(archive)
    after = raw_entries(read('comments.zip'))
    check('comment mode 1 edits the matched entries and the archive comment, adds nothing',
          code == 0 and z.getinfo('sub/c.txt').comment == b'chosen' and
          z.comment == b'the archive' and z.getinfo('d.txt').comment == b'first' and
          set(after) == set(before) and not oracle_problems(archive), lines[-4:])


def archive_time_modes():
    folder = make_tree('tree-times')
    archive = path('times.zip')
    if os.path.exists(archive):
        os.remove(archive)
    code, lines = zip_(archive, *under(folder, '--archive-time-mode', '1', '--recurse'),
                       win(folder + '\\*'))
    latest = max(i.date_time for i in zipfile.ZipFile(archive).infolist()
                 if not i.filename.endswith('/'))
    check('archive time mode 1: the archive dated as its latest entry',
          code == 0 and time.localtime(os.path.getmtime(archive))[:5] == latest[:5],
          (time.localtime(os.path.getmtime(archive))[:6], latest))
    os.utime(archive, (OLD - 5000, OLD - 5000))
    stamp = os.path.getmtime(archive)
    write('tree-times/new.txt', text(40, 100), OLD)
    code, lines = zip_(archive, *under(folder, '--archive-time-mode', '2'),
                       win(os.path.join(folder, 'new.txt')))
    check('archive time mode 2 keeps the old time stamp',
          code == 0 and abs(os.path.getmtime(archive) - stamp) < 2, lines[-3:])
    os.makedirs(path('tree-folders', 'only', 'inner'), exist_ok=True)
    folders = path('folders.zip')
    if os.path.exists(folders):
        os.remove(folders)
    code, lines = zip_(folders, *under(path('tree-folders'), '--archive-time-mode', '1',
                                       '--recurse'), win(path('tree-folders', 'only')))
    check('archive time mode 1 on an archive of folders only: the folders warning',
          code == 0 and any('Archiv enthält nur Ordner' in w for w in warnings(lines)), lines)


def sources_in_use():
    folder = make_tree('tree-use')
    source = os.path.join(folder, 'a.txt')
    archive = path('use.zip')
    if os.path.exists(archive):
        os.remove(archive)
    code, lines = zip_(archive, *under(folder, '--method', '8', '--level', '6'), win(source),
                       options=('--hold', win(source) + '=rwRW'))
    w = warnings(lines)
    check('a source open elsewhere with write sharing: the three in-use warnings, the bytes read',
          code == 0 and len([x for x in w if 'Programm' in x or 'komprimierte Datei' in x]) == 3
          and zipfile.ZipFile(archive).read('a.txt') == open(source, 'rb').read(), w)
    before = raw_entries(read('use.zip'))
    write('tree-use/a.txt', text(50, 45000))
    code, lines = zip_(archive, *under(folder, '--action', '2', '--method', '8', '--level', '6'),
                       win(source), options=('--hold', win(source) + '=rwRWL'))
    w = warnings(lines)
    check('a locked source: 18, the old entry kept, both warnings',
          code == 18 and raw_entries(read('use.zip')) == before and
          any('konnte zum Lesen nicht geöffnet werden: ' in x for x in w) and
          any('Eintrag wird überschrieben: a.txt' in x for x in w), (lines[-4:], w))


def names_the_code_page_cannot_carry():
    folder = path('iso', 'tree-unicode')
    shutil.rmtree(path('iso'), ignore_errors=True)
    write('iso/tree-unicode/plain.txt', b'plain\n', OLD)
    write('iso/tree-unicode/日本.txt', b'skipped\n', OLD)
    write('iso/tree-unicode/Ωmega/inner.txt', b'skipped too\n', OLD)
    write('iso/tree-unicode/Omega.txt', b'a lookalike that is not the folder\n', OLD)
    write('iso/tree-unicode/zlast.txt', b'after them\n', OLD)
    archive = path('unicode.zip')
    if os.path.exists(archive):
        os.remove(archive)
    code, lines = zip_(archive, *under(path('iso'), '--recurse'), win(folder))
    names = set(zipfile.ZipFile(archive).namelist()) if os.path.exists(archive) else set()
    # The named folder is walked once whole and once more in the search for
    # its name below its parent: each such name is skipped on every pass.
    skipped = {l[2] for l in lines if l[0] == 'show_status' and 'kein gültiger Dateiname' in l[2]}
    check('names the ANSI code page cannot carry: each skipped with 972, the walk goes on, 18',
          code == 18 and len(skipped) == 2 and
          names == {'tree-unicode/', 'tree-unicode/plain.txt', 'tree-unicode/Omega.txt',
                    'tree-unicode/zlast.txt'}, (code, names, skipped))


def in_place_replacement_refused():
    folder = make_tree('tree-727')
    archive = path('held.zip')
    make_archive('zip', archive, folder)
    old = read('held.zip')
    work = path('elsewhere')
    os.makedirs(work, exist_ok=True)
    for n in os.listdir(work):
        os.remove(os.path.join(work, n))
    write('tree-727/d.txt', text(60, 100), OLD)
    code, lines = zip_(archive, *under(folder, '--work', win(work)),
                       win(os.path.join(folder, 'd.txt')),
                       options=('--hold', win(archive) + '=rRW'))
    errors = texts_of(lines, 'report_error')
    kept = os.path.join(work, 'held.zip')
    check('an archive held without delete sharing: 727 (class 7006) naming the new file there',
          code == 15 and errors and errors[-1][0] == '7006' and win(kept) in errors[-1][1] and
          read('held.zip') == old and not oracle_problems(kept), (lines[-4:], os.listdir(work)))


def refusals():
    folder = make_tree('tree-refuse')
    a = win(os.path.join(folder, 'a.txt'))
    archive = path('refused.zip')
    make_archive('zip', archive, folder)
    old = read('refused.zip')
    cases = [
        ('a "SPLT" block with action 2', ('--action', '2', '--part-size', '70000', a)),
        ('a "SPLT" block of 65,535 bytes', ('--part-size', '65535', a)),
        ('action 5', ('--action', '5', a)),
        ('method 7', ('--method', '7', '--level', '5', a)),
        ('encryption 5', ('--encryption', '5', '--password', 'x', a)),
        ('a label drive that is no letter', ('--label-drive', '1', a)),
        ('path mode 8', ('--path-mode', '8', a)),
        ('path mode 0', ('--path-mode', '0', a)),
        ('level 0 with Deflate', ('--method', '8', '--level', '0', a)),
        ('level 10 with PPMd', ('--method', '98', '--level', '10', a)),
        ('level 0 with method -1', ('--method', '-1', a)),
        ('"dir*\\x.txt"', ('--recurse', win(folder) + '\\dir*\\x.txt')),
    ]
    for name, args in cases:
        code, lines = zip_(archive, *args)
        errors = texts_of(lines, 'report_error')
        check('refused with 16: ' + name,
              code == 16 and errors and errors[0][0] == '7003' and read('refused.zip') == old,
              lines[-3:])
    _, lines = tkhost('zip', '-', a)
    check('the archive name "-" is refused with 16', lines[-1] == ['result', 'zip', '1', '16'],
          lines[-3:])
    _, lines = tkhost('fix', '', win(path('fixed.zip')))
    check('fix with a null name is 128, no run', lines[-1] == ['result', 'zipfix', '128', '-'],
          lines)
    for command in (('zip', win(path('nested.zip')), a),
                    ('split', win(archive), win(path('nested.exe')), '--mode', '8')):
        _, lines = tkhost('--reenter-with', 'zip', *command)
        check('--reenter-with zip inside %s answers 0, the outer run goes on' % command[0],
              ['reenter', '0'] in lines and lines[-1][-1] == '0', lines[-3:])


def cancels():
    folder = make_tree('tree-cancel')
    for i in range(1100):
        write('tree-cancel/many/f%04d.txt' % i, b'%d\n' % i, OLD)
    archive = path('cancel.zip')
    if os.path.exists(archive):
        os.remove(archive)
    code, lines = zip_(archive, *under(folder, '--recurse'), win(folder),
                       options=('--cancel-after', '1'))
    check('a cancel among the names: 99 without a message',
          code == 99 and not texts_of(lines, 'report_error') and
          not [l for l in lines if l[0] == 'show_status' and 'Unterbrochen' in l[2]] and
          not os.path.exists(archive) and not no_temporary_files(WORK), lines[-3:])

    zip_(archive, *under(folder, '--recurse'), win(os.path.join(folder, 'many')))
    old = read('cancel.zip')
    for owner in (False, True):
        options = ('--cancel-after', '1') + (('--owner',) if owner else ())
        # Every entry chosen: nothing is copied with progress, so the first
        # poll is the comment step's, and with an owner window the status
        # line that tells of the cancel polls no further.
        code, lines = zip_(archive, '--comment-mode', '1', '*',
                           options=options + ('--answer', 'edit_entry_comment=-'))
        errors = texts_of(lines, 'report_error')
        shown = [l for l in lines if l[0] == 'show_status' and l[2] == '\nUnterbrochen\n']
        check('a cancel in the comment steps: 99 with 8004 %s' %
              ('as a status line (owner)' if owner else 'under class 7000'),
              code == 99 and read('cancel.zip') == old and
              ((shown and not errors) if owner else errors == [['7000', '\nUnterbrochen\n']]),
              lines[-4:])

    # A delete run counts no progress, so its first poll is the directory's,
    # at its 250th header: a cancel there ends the run with 9.
    code, lines = zip_(archive, '--action', '4', 'many\\f0001.txt',
                       options=('--cancel-after', '1'))
    check('a cancel in a directory of 250 entries or more is 9',
          code == 9 and read('cancel.zip') == old and not no_temporary_files(WORK), lines[-3:])


def recycle_bin():
    folder = make_tree('tree-recycle')
    archive = path('recycle.zip')
    if os.path.exists(archive):
        os.remove(archive)
    data_home = os.environ.get('XDG_DATA_HOME', path('xdg'))
    trash = os.path.join(data_home, 'Trash', 'files')
    shutil.rmtree(trash, ignore_errors=True)
    os.makedirs(data_home, exist_ok=True)
    code, lines = zip_(archive, *under(folder, '--move', '--recurse'), win(folder + '\\sub'),
                       options=('--owner',))
    check('--move --owner: the sources go to the Recycle Bin (Wine\'s trash)',
          code == 0 and not os.path.exists(os.path.join(folder, 'sub')) and
          os.path.isdir(trash) and any(n.startswith('c.txt') for n in os.listdir(trash)),
          (lines[-3:], os.listdir(trash) if os.path.isdir(trash) else None))


round_trips()
last_entry_and_nothing_to_do()
move_of_unchanged_sources()
self_extracting_file()
new_archive_and_dry_runs()
methods_and_levels()
stored_names()
encryption()
request_edges()
split_parts()
zip64_and_fillers()
comments()
archive_time_modes()
sources_in_use()
names_the_code_page_cannot_carry()
in_place_replacement_refused()
refusals()
cancels()
recycle_bin()
finish()

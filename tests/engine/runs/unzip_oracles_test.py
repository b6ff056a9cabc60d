#!/usr/bin/env python3
"""Archives of the oracles extracted and tested by the unzip export: every
tree must equal the one Info-ZIP unzip extracts (7-Zip's where unzip cannot
read the method: PPMd, AES), every test run must pass where the oracle's
does. Info-ZIP zip at every level, with bzip2, with its cipher, into a pipe
and with Zip64 forced (also to standard output on a file; forced into a
pipe it writes an archive that no oracle reads, which ours refuses too);
7-Zip's Deflate64, BZip2, PPMd and AES (over Deflate and over PPMd); split
sets of 4 and 101 parts; self-extracting files; the old methods; UTF-8
names with and without the flag."""
import os
import shutil
import subprocess
import sys
import zipfile
import zlib

from checks import check, finish
from unzip_tools import WORK, fresh, python_zip, sevenzip_tree, text, tree, unzip, unzip_tree

SOURCE = os.environ['TK_SOURCE_DIR']
BIN = os.environ['TK_BINARY_DIR']
PASSWORD = 'SECRET'


def make_source():
    root = fresh('source')
    files = {
        'readme.txt': text(1, 20000),
        'docs/manual.txt': text(2, 300000),
        'docs/empty.txt': b'',
        'bin/noise.bin': bytes((i * 2654435761 >> 13) & 0xFF for i in range(60000)),
        'bin/zeros.bin': bytes(150000),
        'deep/a/b/c/leaf.txt': b'leaf\n',
    }
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
    os.makedirs(os.path.join(root, 'empty_dir'))
    return root


SRC = make_source()


def zip_archive(name, *options, to=None):
    """Info-ZIP zip's archive of the source; to='file': written to standard
    output opened on the file, which zip can seek back in; to='pipe': into
    a pipe, which it cannot (data descriptors, no going back)."""
    out = os.path.join(WORK, name)
    if os.path.exists(out):
        os.remove(out)
    if to == 'file':
        with open(out, 'wb') as f:
            subprocess.run(['zip', '-qr', *options, '-', '.'], cwd=SRC, stdout=f, check=True)
    elif to == 'pipe':
        with open(out, 'wb') as f:
            zipper = subprocess.Popen(['zip', '-qr', *options, '-', '.'], cwd=SRC,
                                      stdout=subprocess.PIPE)
            shutil.copyfileobj(zipper.stdout, f)
            if zipper.wait() != 0:
                raise SystemExit('zip into a pipe failed')
    else:
        subprocess.run(['zip', '-qr', *options, out, '.'], cwd=SRC, check=True)
    return out


def sevenzip_archive(name, *options):
    out = os.path.join(WORK, name)
    if os.path.exists(out):
        os.remove(out)
    subprocess.run(['7z', 'a', '-tzip', '-bd', *options, out, '.'], cwd=SRC, check=True,
                   capture_output=True)
    return out


def entry_count(archive):
    with zipfile.ZipFile(archive) as z:
        return len(z.infolist())


def peer_test(archive, peer, password):
    if peer == 'unzip':
        cmd = ['unzip', '-tq'] + (['-P', password] if password else []) + [archive]
    else:
        cmd = ['7z', 't', '-bd'] + (['-p' + password] if password else []) + [archive]
    return subprocess.run(cmd, capture_output=True).returncode == 0


def compare(what, archive, expected, peer='unzip', password=None, entries=None):
    """Our extraction against the expected tree, and our test run beside
    the peer's."""
    options = ['--all'] + (['--password', password] if password else [])
    out = fresh('ours')
    r = unzip(archive, out, *options)
    got = tree(out)
    check('%s: the tree as %s extracts it' % (what, peer), r.result == 0 and got == expected,
          (sorted(set(got.items()) ^ set(expected.items()))[:6], r))
    r = unzip(archive, '-', '--mode', '1', *options)
    tested = r.printed().count(' OK\n')
    want = entries if entries is not None else entry_count(archive)
    check('%s: tested as %s tests it' % (what, peer),
          r.result == 0 and tested == want and
          peer_test(archive, peer, password), (tested, want, r))


def refused_as_the_oracles(what, archive):
    """An archive that unzip -t and 7z t both refuse: ours refuses it as
    unreadable and writes nothing."""
    peers = [peer_test(archive, peer, None) for peer in ('unzip', '7z')]
    out = fresh('ours')
    r = unzip(archive, out, '--all')
    unreadable = any(code == 3 and 'Nicht behebbarer Fehler beim Lesen' in line
                     for code, line in r.coded())
    check('%s: refused as unzip -t and 7z t refuse it' % what,
          peers == [False, False] and r.result == 2 and unreadable and not tree(out),
          (peers, sorted(tree(out)), r))


def infozip():
    for level in range(10):
        archive = zip_archive('zip%d.zip' % level, '-%d' % level)
        compare('zip -%d' % level, archive, unzip_tree(archive))
    archive = zip_archive('bzip2.zip', '-Z', 'bzip2')
    compare('zip -Z bzip2', archive, unzip_tree(archive))
    archive = zip_archive('traditional.zip', '-P', PASSWORD)
    compare('zip -P', archive, unzip_tree(archive, PASSWORD), password=PASSWORD)
    archive = zip_archive('stream.zip', to='pipe')
    compare('zip into a pipe (data descriptors)', archive, unzip_tree(archive))
    archive = zip_archive('zip64.zip', '-fz')
    compare('zip -fz', archive, unzip_tree(archive))
    # Zip64 end records; the end record's offset saturated, local sizes
    # saturated beside a Zip64 field.
    archive = zip_archive('stdout-fz.zip', '-fz', to='file')
    compare('zip -fz to standard output on a file', archive, unzip_tree(archive))
    # Unable to go back, zip saturates the end record's offset and writes no
    # Zip64 end record to hold the real one: no oracle tests or updates it.
    archive = zip_archive('pipe-fz.zip', '-fz', to='pipe')
    refused_as_the_oracles('zip -fz into a pipe', archive)


def sevenzip():
    for name, options, peer in (
            ('deflate64', ['-mm=Deflate64'], 'unzip'),
            ('bzip2-7z', ['-mm=BZip2'], 'unzip'),
            ('ppmd', ['-mm=PPMd'], '7z'),
            ('aes128', ['-mm=Deflate', '-mem=AES128', '-p' + PASSWORD], '7z'),
            ('aes192', ['-mm=Deflate', '-mem=AES192', '-p' + PASSWORD], '7z'),
            ('aes256', ['-mm=Deflate', '-mem=AES256', '-p' + PASSWORD], '7z'),
            ('aes-ppmd', ['-mm=PPMd', '-mem=AES256', '-p' + PASSWORD], '7z')):
        archive = sevenzip_archive(name + '.zip', *options)
        password = PASSWORD if 'aes' in name else None
        expected = (unzip_tree if peer == 'unzip' else sevenzip_tree)(archive, password)
        compare('7-Zip ' + name, archive, expected, peer=peer, password=password)


def split_sets():
    sets = fresh('sets')
    script = os.path.join(SOURCE, 'tests', 'engine', 'io', 'make_part_sets.py')
    subprocess.run([sys.executable, script], env=dict(os.environ, TK_WORK_DIR=sets), check=True,
                   capture_output=True)
    # unzip reads no split set: 7-Zip extracts and tests them.
    for name, parts in (('small', 4), ('hundred', 101)):
        last = os.path.join(sets, name, 'backup.zip')
        compare('zip -s 64k, %d parts' % parts, last, sevenzip_tree(last), peer='7z', entries=3)


def self_extracting():
    archive = zip_archive('for-sfx.zip', '-6')
    expected = unzip_tree(archive)
    stub = os.path.join(BIN, 'sfxstub', 'sfxstub-std-en.exe')
    sfx = os.path.join(WORK, 'made.exe')
    subprocess.run([sys.executable, os.path.join(SOURCE, 'tests', 'tools', 'mksfx.py'),
                    '--stub', stub, '--zip', archive, '--out', sfx], check=True)
    compare('a self-extracting file (mksfx.py)', sfx, expected, entries=entry_count(archive))
    adjusted = os.path.join(WORK, 'adjusted.exe')
    with open(adjusted, 'wb') as f:
        f.write(open(stub, 'rb').read() + open(archive, 'rb').read())
    subprocess.run(['zip', '-qA', adjusted], check=True)
    compare('a stub added with zip -A', adjusted, expected, entries=entry_count(archive))


def old_methods():
    fixtures = os.path.join(SOURCE, 'tests', 'methods', 'fixtures')
    for name in ('shrink.zip', 'implode.zip', 'implode_zeros.zip'):
        archive = os.path.join(fixtures, name)
        compare('old methods: ' + name, archive, unzip_tree(archive))
    # No oracle reads Reduce: every file must have the size and CRC-32 the
    # archive records.
    archive = os.path.join(fixtures, 'reduce.zip')
    out = fresh('ours')
    r = unzip(archive, out, '--all')
    with zipfile.ZipFile(archive) as z:
        ok = r.result == 0 and all(
            zlib.crc32(open(os.path.join(out, i.filename), 'rb').read()) == i.CRC and
            os.path.getsize(os.path.join(out, i.filename)) == i.file_size for i in z.infolist())
    r = unzip(archive, '-', '--mode', '1', '--all')
    check('old methods: reduce.zip by the recorded sizes and CRC-32s',
          ok and r.result == 0 and r.printed().count(' OK\n') == 8, r)


def names():
    unicode_names = {'café.txt': b'1', '日本語/ß.txt': b'2', 'emoji \U0001F600.txt': b'3',
                     'ĀĒĪ/Ωμέγα.txt': b'4'}
    expected = {**{n: None for n in unicode_names}, '日本語': '/', 'ĀĒĪ': '/'}

    def same_names(got):
        return sorted(got) == sorted(expected)
    archive = python_zip(os.path.join(WORK, 'python-utf8.zip'), unicode_names)
    out = fresh('ours')
    r = unzip(archive, out, '--all')
    check('Python, bit 11: every character', r.result == 0 and same_names(tree(out)),
          (sorted(tree(out)), r))
    src = fresh('names-src')
    for n, data in unicode_names.items():
        os.makedirs(os.path.dirname(os.path.join(src, n)) or src, exist_ok=True)
        with open(os.path.join(src, n), 'wb') as f:
            f.write(data)
    seven = os.path.join(WORK, '7z-utf8.zip')
    if os.path.exists(seven):
        os.remove(seven)
    subprocess.run(['7z', 'a', '-tzip', '-bd', '-mcu=on', seven, '.'], cwd=src, check=True,
                   capture_output=True)
    out = fresh('ours')
    r = unzip(seven, out, '--all')
    check('7-Zip, bit 11: every character', r.result == 0 and same_names(tree(out)),
          (sorted(tree(out)), r))
    linux = os.path.join(WORK, 'linux-zip.zip')
    if os.path.exists(linux):
        os.remove(linux)
    subprocess.run(['zip', '-qr', linux, '.'], cwd=src, check=True, env=dict(os.environ,
                                                                           LC_ALL='C.UTF-8'))
    with zipfile.ZipFile(linux) as z:
        unflagged = all(i.create_system == 3 and not i.flag_bits & 0x800 for i in z.infolist())
    out = fresh('ours')
    r = unzip(linux, out, '--all')
    check('Linux zip -r, host 3 without bit 11: every character',
          unflagged and r.result == 0 and same_names(tree(out)), (sorted(tree(out)), r))


infozip()
sevenzip()
split_sets()
self_extracting()
old_methods()
names()
finish()

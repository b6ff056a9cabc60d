#!/usr/bin/env python3
"""The TAR reader through tkhost: archives of GNU tar in its three formats
and of Python's tarfile come out as the tree they were made from (names
over 100 characters, times from mtime); a table of crafted members
(paths that climb out, drives, links, long names, pax and ustar
prefixes, base-256 sizes, line-end conversion); the request's choices
(names and patterns, a limited walk, strip_prefix_lengths, ignore_folders, the start offset); and
damaged archives (a member cut short, a size that is not octal, long-name
records that cannot be right)."""
import io
import os
import random
import subprocess
import tarfile

from checks import check, finish
from uncompress_host import files, fresh, uncompress

WORK = os.environ['TK_WORK_DIR']
SEARCHING = 'Suche ...'


def make_tree(root):
    """Text, binary, empty and long-named files in nested folders, with
    known times."""
    rng = random.Random(38)
    long_folder = 'folder-' + 'f' * 70
    tree = {
        'top/readme.txt': b'line one\nline two\n' * 50,
        'top/sub/data.bin': bytes(rng.getrandbits(8) for _ in range(70000)),
        'top/empty.txt': b'',
        'top/%s/%s.txt' % (long_folder, 'n' * 60): b'a name of more than 100 characters\n',
        'top/block.bin': bytes(512),
    }
    for i, (name, data) in enumerate(sorted(tree.items())):
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
        os.utime(path, (1_200_000_000 + i * 1000, 1_200_000_000 + i * 1000 + 7))
    return tree


def archives(source):
    """The same tree as GNU tar writes it in its three formats and as
    Python's tarfile writes it (pax, its default, and GNU)."""
    made = {}
    for fmt in ('gnu', 'ustar', 'posix'):
        path = os.path.join(WORK, 'tree-%s.tar' % fmt)
        subprocess.run(['tar', '--format=' + fmt, '-C', source, '-cf', path, 'top'], check=True)
        made['GNU tar --format=' + fmt] = path
    for label, fmt in (('pax', tarfile.PAX_FORMAT), ('gnu', tarfile.GNU_FORMAT)):
        path = os.path.join(WORK, 'tree-py-%s.tar' % label)
        with tarfile.open(path, 'w', format=fmt) as t:
            t.add(os.path.join(source, 'top'), 'top')
        made['tarfile ' + label] = path
    return made


def round_trips():
    source = fresh('tree')
    tree = make_tree(source)
    for label, archive in archives(source).items():
        target = fresh('out')
        run = uncompress('tar', archive, target, '--all')
        got = files(target)
        check('round trip: %s' % label, run.code == 0 and run.result == -1 and got == tree,
              (run, sorted(got)))
        times_ok = all(
            abs(os.stat(os.path.join(target, name)).st_mtime -
                os.stat(os.path.join(source, name)).st_mtime) <= 2 for name in tree)
        check('times from mtime: %s' % label, times_ok)


# ---------------------------------------------------------------------------
# Crafted members.

def member(name, data=b'', kind=tarfile.REGTYPE, mtime=1_300_000_000, **fields):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    info.mtime = mtime
    for key, value in fields.items():
        setattr(info, key, value)
    return info, data


def tar_bytes(members, fmt=tarfile.GNU_FORMAT):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode='w', format=fmt) as t:
        for info, data in members:
            t.addfile(info, io.BytesIO(data) if info.isreg() else None)
    return out.getvalue()


def header_at(blob, index):
    """The offset of the index-th header of a GNU archive of plain members."""
    offset = 0
    for _ in range(index):
        size = int(blob[offset + 124:offset + 136].rstrip(b'\0 ') or b'0', 8)
        offset += 512 + (size + 511) // 512 * 512
    return offset


def patch(blob, offset, data):
    return blob[:offset] + data + blob[offset + len(data):]


def with_checksum(header):
    header = header[:148] + b' ' * 8 + header[156:]
    return header[:148] + b'%06o\0 ' % sum(header) + header[156:]


def symlink_with_size():
    """A symbolic link whose size field says 100: no data follows it."""
    blob = tar_bytes([member('link', kind=tarfile.SYMTYPE, linkname='after.txt'),
                      member('after.txt', b'after\n')])
    header = with_checksum(patch(blob[:512], 124, b'%011o\0' % 100))
    return header + blob[512:]


def bad_checksum():
    blob = tar_bytes([member('a.txt', b'checked by nobody\n')])
    return patch(blob, 148, b'0000000\0')


def base256_size():
    data = b'sized in base 256\n'
    blob = tar_bytes([member('big.txt', data)])
    header = with_checksum(patch(blob[:512], 124, b'\x80' + len(data).to_bytes(11, 'big')))
    return header + blob[512:]


def ustar_prefix():
    folder = 'p' * 90 + '/' + 'q' * 50
    return tar_bytes([member(folder + '/file.txt', b'prefixed\n')], tarfile.USTAR_FORMAT), \
        folder + '/file.txt'


def pax_size():
    """A pax record gives the size; the header's own field says 0."""
    data = b'the pax size counts\n'
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode='w', format=tarfile.PAX_FORMAT) as t:
        info, _ = member('p.txt', data, pax_headers={'size': str(len(data))})
        t.addfile(info, io.BytesIO(data))
    blob = out.getvalue()
    at = header_at(blob, 1)  # the header after the pax record
    return patch(blob, at, with_checksum(patch(blob[at:at + 512], 124, b'00000000000\0')))


CONVERTED = b'a\nb\rc'
PDF = b'%PDF-1.4\nline\n'
UST_BLOB, UST_NAME = ustar_prefix()

# (label, archive bytes, options, expected files)
EDGE_CASES = [
    ('folders made on the way', tar_bytes([member('dir/sub/a.txt', b'a')]), [],
     {'dir/sub/a.txt': b'a'}),
    ('an absolute name is put below the target', tar_bytes([member('/etc/x', b'x')]), [],
     {'etc/x': b'x'}),
    ('a drive is dropped', tar_bytes([member('C:\\temp\\x', b'x')]), [], {'temp/x': b'x'}),
    ('../x is skipped', tar_bytes([member('../x', b'x'), member('ok', b'o')]), [], {'ok': b'o'}),
    ('a/../../x is skipped', tar_bytes([member('a/../../x', b'x'), member('ok', b'o')]), [],
     {'ok': b'o'}),
    ('a link with a size passes over no data', symlink_with_size(), [],
     {'after.txt': b'after\n'}),
    ('a GNU long name names the member',
     tar_bytes([member('long/' + 'l' * 150 + '.txt', b'long')]), [],
     {'long/' + 'l' * 150 + '.txt': b'long'}),
    ('a ustar prefix goes in front of the name', UST_BLOB, [], {UST_NAME: b'prefixed\n'}),
    ('a pax path names the member',
     tar_bytes([member('pax/' + 'x' * 120 + '/caf\u00e9.txt', b'pax')], tarfile.PAX_FORMAT), [],
     {'pax/' + 'x' * 120 + '/caf\u00e9.txt': b'pax'}),
    ('a pax size wins over the header\'s', pax_size(), [], {'p.txt': b'the pax size counts\n'}),
    ('a base-256 size', base256_size(), [], {'big.txt': b'sized in base 256\n'}),
    ('a wrong checksum is read all the same', bad_checksum(), [],
     {'a.txt': b'checked by nobody\n'}),
    ('line ends converted with --text', tar_bytes([member('t.txt', CONVERTED)]), ['--text'],
     {'t.txt': b'a\r\nb\r\nc'}),
    ('a CR at the very end stays alone', tar_bytes([member('t.txt', b'x\r')]), ['--text'],
     {'t.txt': b'x\r'}),
    ('a PDF is not converted', tar_bytes([member('d.pdf', PDF)]), ['--text'], {'d.pdf': PDF}),
    ('binary is not converted', tar_bytes([member('b.bin', b'\x00\x01\n\x02')]), ['--text'],
     {'b.bin': b'\x00\x01\n\x02'}),
    ('folders and links write nothing',
     tar_bytes([member('d/', kind=tarfile.DIRTYPE), member('l', kind=tarfile.SYMTYPE,
                                                             linkname='x')]), [], {}),
]


def edge_cases():
    for label, blob, options, expected in EDGE_CASES:
        archive = os.path.join(WORK, 'edge.tar')
        with open(archive, 'wb') as f:
            f.write(blob)
        target = fresh('edge')
        run = uncompress('tar', archive, target, '--all', *options)
        got = files(target)
        check('edge case: %s' % label, run.code == 0 and run.result == -1 and got == expected,
              (run, got))


# ---------------------------------------------------------------------------
# The request's choices.

THREE = [member('top/a.txt', b'a'), member('top/b.dat', b'b'), member('top/c.txt', b'c')]


def choices():
    archive = os.path.join(WORK, 'three.tar')
    with open(archive, 'wb') as f:
        f.write(tar_bytes(THREE))
    cases = [
        ('one name: the walk ends after it', ['--member', 'top/b.dat'], {'top/b.dat': b'b'},
         ['Extrahiere b.dat']),
        ('a pattern: the walk ends after the first match', ['--member', '*.txt'],
         {'top/a.txt': b'a'}, ['Extrahiere a.txt']),
        ('names compare without case and with either separator', ['--member', 'TOP\\C.TXT'],
         {'top/c.txt': b'c'}, ['Extrahiere c.txt']),
        ('two names: Suche ... between the matches',
         ['--member', 'top/c.txt', '--member', 'top/a.txt'],
         {'top/a.txt': b'a', 'top/c.txt': b'c'},
         ['Extrahiere a.txt', SEARCHING, 'Extrahiere c.txt']),
        ('strip_prefix_lengths cuts "top/" from every member', ['--all', '--prefix-count', '4'],
         {'a.txt': b'a', 'b.dat': b'b', 'c.txt': b'c'}, None),
        ('strip_prefix_lengths by the name that chose',
         ['--member', 'top/a.txt', '--prefix-count', '4',
                                          '--member', 'top/c.txt', '--prefix-count', '0'],
         {'a.txt': b'a', 'top/c.txt': b'c'}, None),
        ('ignore_folders writes by file name', ['--all', '--junk'],
         {'a.txt': b'a', 'b.dat': b'b', 'c.txt': b'c'}, None),
        ('no name chooses nothing', ['--member', 'other'], {}, []),
    ]
    for label, options, expected, statuses in cases:
        target = fresh('choices')
        run = uncompress('tar', archive, target, *options)
        got = files(target)
        ok = run.code == 0 and got == expected
        if statuses is not None:
            ok = ok and run.statuses() == statuses
        check('choice: %s' % label, ok, (run, got))

    # A walk from the start offset: 1,000 bytes of something else first.
    shifted = os.path.join(WORK, 'shifted.tar')
    with open(shifted, 'wb') as f:
        f.write(os.urandom(1000) + tar_bytes(THREE))
    target = fresh('shifted')
    run = uncompress('tar', shifted, target, '--all', '--offset', '1000')
    check('a walk from the start offset behind 1,000 bytes',
          run.code == 0 and files(target) == {'top/a.txt': b'a', 'top/b.dat': b'b',
                                               'top/c.txt': b'c'}, run)


# ---------------------------------------------------------------------------
# Damage: 725 with code 2, the member being written gone, earlier ones kept.

def cut_in_data():
    blob = tar_bytes([member('first.txt', b'kept'), member('second.bin', bytes(5000))])
    return blob[:header_at(blob, 1) + 512 + 2000]


def size_not_octal():
    blob = tar_bytes([member('first.txt', b'kept'), member('x.bin', bytes(600))])
    at = header_at(blob, 1)
    return patch(blob, at, with_checksum(patch(blob[at:at + 512], 124, b'12x\0')))


def long_name_record(size_field, name_bytes):
    header = bytearray(512)
    header[0:13] = b'././@LongLink'
    header[124:136] = size_field
    header[156] = ord('L')
    body = name_bytes + bytes(-len(name_bytes) % 512)
    return tar_bytes([member('first.txt', b'kept')])[:1024] + \
        with_checksum(bytes(header)) + body + tar_bytes([member('x', b'x')])


DAMAGE = [
    ('a member cut in its data', cut_in_data()),
    ('a size field "12x" is read to the end', size_not_octal()),
    ('a long-name record over 64 KiB', long_name_record(b'%011o\0' % 70000, b'n' * 70000)),
    ('a long-name record with an invalid size', long_name_record(b'9999\0\0\0\0\0\0\0\0',
                                                                 b'name\0')),
    ('a long-name record with a NUL inside', long_name_record(b'%011o\0' % 9, b'ab\0cdefg\0')),
]


def damage():
    for label, blob in DAMAGE:
        archive = os.path.join(WORK, 'damaged.tar')
        with open(archive, 'wb') as f:
            f.write(blob)
        target = fresh('damaged')
        run = uncompress('tar', archive, target, '--all')
        messages = [text for cls, text in run.errors() if cls == 7004]
        check('damage: %s' % label,
              run.code == 2 and run.result == 2 and len(messages) == 1 and
              messages[0].startswith('Fehler beim Lesen von ') and
              files(target) == {'first.txt': b'kept'}, (run, files(target)))


round_trips()
edge_cases()
choices()
damage()
finish()

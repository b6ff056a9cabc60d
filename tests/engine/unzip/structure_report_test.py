#!/usr/bin/env python3
"""The structure report of run mode 2 (tkhost unzip --mode 2) over archives
that this test makes: Info-ZIP zip to a file and into a pipe (descriptors
of 16 bytes), zip -fz (Zip64 fields, end record and locator), 7-Zip's AES,
Python's zipfile to a file and into a stream (descriptors of 16 and 24
bytes), a set of two parts cut from one archive with a local
header across the cut, and one archive written field by field for what no
tool writes (hosts 1, 2 and 30, the model's AE and TK entries, flags
0x0009, extra fields short of their values or running past their block, a
local header that differs from its central one, a name of 3,000 bytes).

Each report is compared with its golden text in structure_report/ (the
archive's path and the archive file's own time masked). Every central
section is also checked against what Python's zipfile reads from the same
bytes. TK_UPDATE_GOLDEN=1 writes the golden texts anew (read them before
committing)."""
import calendar
import difflib
import io
import os
import re
import struct
import subprocess
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..',
                                'methods'))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'runs'))

from checks import check, finish  # noqa: E402
from crypt_models import (ae_model_encrypt, aes_extra, capi_extra, capi_model_encrypt,  # noqa: E402
                          traditional_encrypt)
from unzip_tools import WORK, fresh, text, unzip, win  # noqa: E402

GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'structure_report')
UPDATE = os.environ.get('TK_UPDATE_GOLDEN') == '1'
# One fixed file time for every source file, so that the tools write the
# same dates in every run.
FILE_TIME = 1709634030  # 2024-03-05 10:20:30 UTC
DOS_TIME = (10 << 11) | (20 << 5) | 15
DOS_DATE = ((2024 - 1980) << 9) | (3 << 5) | 5


def sources(folder, names):
    src = fresh(folder)
    for i, name in enumerate(names):
        path = os.path.join(src, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(text(i + 1, 3000 + 1000 * i))
        os.utime(path, (FILE_TIME, FILE_TIME))
    return src


def tool_archive(name, files, command, comment=None):
    """The archive that a tool's command makes of the files (OUT in the
    command stands for its path); a comment answers zip's question."""
    src = sources('src-' + name, files)
    out = os.path.join(WORK, name + '.zip')
    if os.path.exists(out):
        os.remove(out)
    subprocess.run([out if arg == 'OUT' else arg for arg in command], cwd=src, input=comment,
                   check=True, capture_output=True)
    return out


def infozip_archive():
    return tool_archive('infozip', ['a.txt', 'sub/b.txt'],
                        ['zip', '-q', '-X', '-9', '-z', 'OUT', 'a.txt', 'sub/b.txt'],
                        comment=b'twenty bytes comment')


def infozip_pipe_archive():
    """zip writing to standard output: every entry with a descriptor."""
    src = sources('src-infozip-pipe', ['a.txt', 'b.txt'])
    out = os.path.join(WORK, 'infozip-pipe.zip')
    with open(out, 'wb') as f:
        f.write(subprocess.run(['zip', '-q', '-X', '-', 'a.txt', 'b.txt'], cwd=src,
                               stdout=subprocess.PIPE, check=True).stdout)
    return out


def infozip_zip64_archive():
    """zip -fz to a file: Zip64 extra fields, end record and locator."""
    return tool_archive('infozip-zip64', ['a.txt', 'b.txt'],
                        ['zip', '-q', '-X', '-fz', 'OUT', 'a.txt', 'b.txt'])


def sevenzip_aes_archive():
    return tool_archive('sevenzip-aes', ['a.txt'], ['7z', 'a', '-tzip', '-bd', '-mem=AES256',
                                                    '-pSECRET', '-mtc=off', 'OUT', 'a.txt'])


def sevenzip_ppmd_archive():
    return tool_archive('sevenzip-ppmd', ['a.txt'],
                        ['7z', 'a', '-tzip', '-bd', '-mm=PPMd', '-mtc=off', 'OUT', 'a.txt'])


def zip64_host30_archive(source):
    """zip -fz's archive with host 30 in both versions of its Zip64 end
    record."""
    data = bytearray(open(source, 'rb').read())
    at = data.rindex(b'PK\x06\x06')
    data[at + 13] = 30
    data[at + 15] = 30
    out = os.path.join(WORK, 'zip64-host30.zip')
    with open(out, 'wb') as f:
        f.write(data)
    return out


class Stream(io.RawIOBase):
    """An output that cannot seek, as a pipe: zipfile writes descriptors."""

    def __init__(self):
        super().__init__()
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def python_stream_archive():
    """zipfile into a stream: a descriptor of 16 bytes, and one of 24 after
    a local header with a Zip64 field."""
    stream = Stream()
    with zipfile.ZipFile(stream, 'w') as z:
        for name, force in (('plain.txt', False), ('forced64.txt', True)):
            info = zipfile.ZipInfo(name, (2024, 3, 5, 10, 20, 30))
            info.compress_type = zipfile.ZIP_DEFLATED
            with z.open(info, 'w', force_zip64=force) as f:
                f.write(text(9, 3000))
    out = os.path.join(WORK, 'python-stream.zip')
    with open(out, 'wb') as f:
        f.write(stream.data)
    return out


def python_archive():
    out = os.path.join(WORK, 'python.zip')
    with zipfile.ZipFile(out, 'w') as z:
        info = zipfile.ZipInfo('unix.txt', (2024, 3, 5, 10, 20, 30))
        info.create_system = 3
        info.external_attr = 0o100644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, text(7, 5000))
        info = zipfile.ZipInfo('forced64.txt', (2024, 3, 5, 10, 20, 30))
        info.compress_type = zipfile.ZIP_STORED
        with z.open(info, 'w', force_zip64=True) as f:
            f.write(text(8, 700))
    return out


# ---------------------------------------------------------------------------
# An archive written field by field.

class Entry:
    def __init__(self, name, data=b'', **fields):
        self.name = name.encode() if isinstance(name, str) else name
        self.data = data
        self.made_by = (20, 0)
        self.needed = (20, 0)
        self.local_needed = None
        self.flags = 0
        self.method = 0
        self.time, self.date = DOS_TIME, DOS_DATE
        self.crc = zlib.crc32(data)
        self.usize = len(data)
        self.external = 0x20
        self.internal = 0
        self.extra = b''
        self.local_extra = None
        self.local_name = None
        self.descriptor = False
        self.comment = b''
        self.__dict__.update(fields)


def field(id_, data, size=None):
    return struct.pack('<HH', id_, len(data) if size is None else size) + data


def build_archive(entries, comment=b''):
    out, central = b'', b''
    for e in entries:
        offset = len(out)
        local_name = e.local_name if e.local_name is not None else e.name
        local_extra = e.local_extra if e.local_extra is not None else e.extra
        needed = e.local_needed or e.needed
        values = (0, 0, 0) if e.descriptor else (e.crc, len(e.data), e.usize)
        out += struct.pack('<IBBHHHHIIIHH', 0x04034B50, needed[0], needed[1], e.flags, e.method,
                           e.time, e.date, *values, len(local_name), len(local_extra))
        out += local_name + local_extra + e.data
        if e.descriptor:
            out += struct.pack('<IIII', 0x08074B50, e.crc, len(e.data), e.usize)
        central += struct.pack('<IBBBBHHHHIIIHHHHHII', 0x02014B50, e.made_by[0], e.made_by[1],
                               e.needed[0], e.needed[1], e.flags, e.method, e.time, e.date,
                               e.crc, len(e.data), e.usize, len(e.name), len(e.extra),
                               len(e.comment), 0, e.internal, e.external, offset)
        central += e.name + e.extra + e.comment
    end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, len(entries), len(entries), len(central),
                      len(out), len(comment))
    return out + central + end + comment


def filetime(year, month, day, hour, minute, second):
    seconds = calendar.timegm((year, month, day, hour, minute, second))
    return (seconds + 11644473600) * 10000000


def crafted_archive():
    plain = text(11, 2000)
    deflated = zlib.compressobj(9, zlib.DEFLATED, -15)
    deflated = deflated.compress(plain) + deflated.flush()
    secret = b'SECRET'
    ae_data = ae_model_encrypt(deflated, secret, b'0123456789abcdef', 3)
    tk_data = capi_model_encrypt(deflated, secret, 128)
    # Behind a descriptor the check byte is the time's high byte.
    traditional = traditional_encrypt(plain[:500], secret, DOS_TIME >> 8)
    ntfs = field(0x000A, struct.pack('<IHHQQQ', 0, 1, 24, filetime(2024, 3, 5, 10, 20, 30),
                                     0, filetime(2023, 1, 2, 3, 4, 6)))
    entries = [
        Entry('amiga.txt', plain[:100], made_by=(20, 1), external=0x0A5F0000 | 0x21),
        Entry('vms.txt', plain[:100], made_by=(20, 2), external=0x01BE0000 | 0x01),
        Entry('host30.txt', plain[:100], made_by=(63, 30), needed=(20, 30),
              time=DOS_TIME | 31, external=0x27, internal=1),
        Entry('fat.txt', plain[:100], made_by=(20, 0), external=0x12345616),
        Entry('ntfs.txt', plain[:100], made_by=(63, 11), extra=ntfs),
        Entry('ae.txt', ae_data, method=99, flags=0x0003, crc=0, usize=len(plain),
              made_by=(51, 0), needed=(51, 0), extra=aes_extra(2, 3, 8)),
        Entry('tk.txt', tk_data, method=99, flags=0x0005, usize=len(plain),
              crc=zlib.crc32(plain), extra=capi_extra(128)),
        Entry('traditional.txt', traditional, flags=0x0009, descriptor=True,
              crc=zlib.crc32(plain[:500]), usize=500),
        Entry('short-fields.txt', plain[:50],
              extra=field(0x000A, bytes(range(12))) + field(0x9901, b'\x02\0AE\x03'),
              local_extra=field(0x000A, bytes(range(12))) + field(0x0001, b'\x05\0\0\0') +
              field(0x9901, b'\x02\0AE\x03')),
        Entry('overrun.txt', plain[:50], local_extra=field(0x5455, b'\x01\x02\x03', size=9)),
        Entry('renamed.txt', plain[:60], local_name=b'other.txt'),
        Entry('unknown-method.txt', plain[:60], method=77, flags=0x0041),
        Entry('imploded.txt', plain[:60], method=6, flags=0x0006),
        Entry('N' * 3000, plain[:70]),
    ]
    return build_archive(entries)


# ---------------------------------------------------------------------------
# A set of two parts cut from one archive.

def cut_into_parts(data, cut, folder, base):
    """The archive as part 1 (name.z01, up to cut) and part 2 (name.zip),
    the central directory's offsets and disks rewritten for the cut (the
    central directory lies wholly behind it)."""
    end = data.rindex(b'PK\x05\x06')
    count, size, offset = struct.unpack_from('<HII', data, end + 10)
    assert offset >= cut
    directory = bytearray(data[offset:offset + size])
    at = 0
    for _ in range(count):
        n, m, k = struct.unpack_from('<HHH', directory, at + 28)
        local = struct.unpack_from('<I', directory, at + 42)[0]
        disk = 1 if local >= cut else 0
        struct.pack_into('<H', directory, at + 34, disk)
        struct.pack_into('<I', directory, at + 42, local - cut if disk else local)
        at += 46 + n + m + k
    tail = bytearray(data[end:])
    struct.pack_into('<HHHHII', tail, 4, 1, 1, count, count, size, offset - cut)
    second = data[cut:offset] + bytes(directory) + data[offset + size:end] + bytes(tail)
    with open(os.path.join(folder, base + '.z01'), 'wb') as f:
        f.write(data[:cut])
    path = os.path.join(folder, base + '.zip')
    with open(path, 'wb') as f:
        f.write(second)
    return path


def split_archive():
    single = os.path.join(WORK, 'split-single.zip')
    with zipfile.ZipFile(single, 'w', zipfile.ZIP_STORED) as z:
        for i, name in enumerate(['one.txt', 'two.txt', 'three.txt']):
            z.writestr(zipfile.ZipInfo(name, (2024, 3, 5, 10, 20, 30)), text(20 + i, 900))
    data = open(single, 'rb').read()
    second_local = data.index(b'PK\x03\x04', 1)
    return cut_into_parts(data, second_local + 10, fresh('split'), 'split')


# ---------------------------------------------------------------------------
# The report and its checks.

def report(archive, *options):
    run = unzip(archive, '-', '--mode', '2', '--all', '--repair-mode', *options,
                env={'TZ': 'UTC'})
    body = run.text()
    body = body.replace(win(archive), 'ARCHIVE')
    body = re.sub(r'^(Archiv: ARCHIVE .*Byte   ).*$', r'\1DATE', body, flags=re.M)
    return run, body + 'result %s\n' % run.result


def compare_golden(name, body):
    path = os.path.join(GOLDEN, name + '.txt')
    if UPDATE:
        os.makedirs(GOLDEN, exist_ok=True)
        with open(path, 'w', encoding='utf-8', newline='\n') as f:
            f.write(body)
    expected = open(path, encoding='utf-8').read() if os.path.exists(path) else ''
    if body != expected:
        diff = ''.join(list(difflib.unified_diff(expected.splitlines(True), body.splitlines(True),
                                                 'golden', 'report'))[:60])
        check('%s: report equals its golden text' % name, False, '\n' + diff)
    else:
        check('%s: report equals its golden text' % name, True)


CENTRAL_VALUES = [
    (r'Relativer Offset des lokalen Headers: +(\d+)', 'header_offset', int),
    (r'Versionsangabe des Betriebssystems \((\d+)\)', 'create_system', int),
    (r'Versionsangabe des Packprogramms \((\d+)\)', 'create_version', int),
    (r'Erforderl. Packprogrammvers. für Extrahieren \((\d+)\)', 'extract_version', int),
    (r'Allgemeines Bitflag \(0x([0-9a-f]+)\)', 'flag_bits', lambda v: int(v, 16)),
    (r'Komprimierungsmethode \((\d+)\)', 'compress_type', int),
    (r'32-Bit-CRC-Wert: +0x([0-9a-f]+)', 'CRC', lambda v: int(v, 16)),
    (r'Komprimierte Größe: +(\d+)', 'compress_size', int),
    (r'Unkomprimierte Größe: +(\d+)', 'file_size', int),
    (r'Länge des zusätzlichen Felds: +(\d+)', 'extra', int),
    (r'Interne Dateiattribute: +0x([0-9a-f]+)', 'internal_attr', lambda v: int(v, 16)),
    (r'Externe Dateiattribute: +0x([0-9a-f]+)', 'external_attr', lambda v: int(v, 16)),
]


def compare_with_zipfile(name, archive, body):
    """Each central section's values beside zipfile's reading (values that
    Zip64 replaces are compared where the header holds them)."""
    sections = re.split(r'^Central-Directory-Eintrag PK0102 \(4\+42\): #\d+\n', body, flags=re.M)
    sections = [s.split('\nLokalverzeichniseintrag')[0] for s in sections[1:]]
    infos = zipfile.ZipFile(archive).infolist()
    check('%s: a central section for every entry' % name, len(sections) == len(infos),
          '%d sections, %d entries' % (len(sections), len(infos)))
    wrong = []
    for section, info in zip(sections, infos):
        for pattern, attribute, convert in CENTRAL_VALUES:
            m = re.search(pattern, section)
            expected = getattr(info, attribute)
            if attribute == 'extra':
                expected = len(expected)
            if m is None:
                wrong.append('%s: no %s' % (info.filename, attribute))
                continue
            shown = convert(m.group(1))
            if shown == 0xFFFFFFFF and attribute in ('header_offset', 'compress_size',
                                                     'file_size'):
                continue
            if shown != expected:
                wrong.append('%s: %s %r, zipfile %r' % (info.filename, attribute, shown,
                                                        expected))
    check('%s: central values as zipfile reads them' % name, not wrong, '; '.join(wrong[:8]))


def check_long_piece(archive):
    """A piece longer than the report takes (a host text that formats to
    3,000 characters) is cut, keeps its line end, and the run goes on."""
    strings = os.path.join(WORK, 'long-strings.txt')
    with open(strings, 'w', encoding='utf-8') as f:
        f.write('7423=%3000u\\n\n')
    run = unzip(archive, '-', '--mode', '2', '--all', '--repair-mode', '--password', 'SECRET',
                host=('--strings', win(strings)))
    lines = [f[0] for f in run.calls('print_message') if len(f[0]) > 1000]
    check('a piece of 3,000 characters is cut to 2,047 with its line end',
          [len(line) for line in lines] == [2047] and lines[0].endswith(' \n') and
          run.result is not None, '%s %r' % ([len(line) for line in lines], run.result))


def main():
    crafted = os.path.join(WORK, 'crafted.zip')
    with open(crafted, 'wb') as f:
        f.write(crafted_archive())
    zip64 = infozip_zip64_archive()
    fixtures = [
        ('infozip', infozip_archive(), ()),
        ('infozip-pipe', infozip_pipe_archive(), ()),
        ('infozip-zip64', zip64, ()),
        ('zip64-host30', zip64_host30_archive(zip64), ()),
        ('python-stream', python_stream_archive(), ()),
        ('sevenzip-aes', sevenzip_aes_archive(), ('--password', 'SECRET')),
        ('sevenzip-ppmd', sevenzip_ppmd_archive(), ()),
        ('python', python_archive(), ()),
        ('crafted', crafted, ('--password', 'SECRET')),
        ('split', split_archive(), ()),
    ]
    for name, archive, options in fixtures:
        run, body = report(archive, *options)
        check('%s: the run ends with a result' % name, run.result is not None, repr(run))
        compare_golden(name, body)
        if name != 'split':
            compare_with_zipfile(name, archive, body)
    check_long_piece(crafted)
    finish()


if __name__ == '__main__':
    main()

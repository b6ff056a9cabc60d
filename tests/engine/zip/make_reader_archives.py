#!/usr/bin/env python3
"""Archives for the zip side's directory reader (zip_directory_reader_test),
in this test's folder.

Made by the oracles:
    prefix.zip         Info-ZIP zip behind 40,000 bytes, offsets adjusted (zip -A)
    pipe.zip           Info-ZIP zip into a pipe: descriptors, local sizes 0,
                       a false "PK 7 8" inside deflated (stored-block) data
    pipe_zip64.zip     Info-ZIP zip of its standard input into a pipe: version
                       45, a local Zip64 field, a descriptor of 24 bytes
    pipe45.zip         the same with -fz- (a descriptor of 16 bytes), its
                       versions needed set to 45 as streaming writers store
                       them
    wide_unmarked.zip  one entry streamed with a descriptor of 64-bit sizes
                       (24 bytes) and neither a Zip64 field nor version 45
    fz_stdout.zip      Info-ZIP zip -fz to standard output on a file: Zip64
                       end records, the end record's offset saturated
    stream.zip         Python's zipfile into an unseekable stream, the same
    linux_utf8.zip     Info-ZIP zip -r under a UTF-8 locale: "café.txt", host 3,
                       no UTF-8 flag
    sevenzip_utf8.zip  7-Zip with UTF-8 names (flag 11): "Grüße.txt"
    sevenzip_aes.zip   7-Zip with AES-256 (version needed 51)
    plain.zip          Python: three entries and an archive comment
    empty.zip          Python: nothing but an end record

Changed by hand from plain.zip (the first entry is stored, "first.txt"):
    trailing.zip          10 bytes behind the end record
    second_end.zip        a copy of the end record 66,010 bytes later
    reordered.zip         central headers in reverse order
    high_flag_bits.zip    local flags with bit 7 set
    offset64_v20.zip      central headers of version 20 with an offset-only
                          Zip64 field (offset 0xFFFFFFFF)
    local20_central45.zip the first entry as Python writes one beyond 4 GiB:
                          local version 20, central 45 with a Zip64 offset
    bare_descriptor.zip   the first entry with flag 3 and a descriptor
                          without signature behind data of known size
    zip64_end.zip         Zip64 end record and locator, 0xFFFF counts
    size_differs.zip      central uncompressed size one more than local
    names_differ.zip      central name "other.txt" against local "first.txt"

Hostile (each refused with the reader's code and warning):
    huge_size.zip         local compressed size 0xFFFFFF00
    huge_zip64_size.zip   local Zip64 compressed size 2^64 - 256
    wrong_offset.zip      central offset 12345
    empty_name.zip        local name length 0
    long_name.zip         a name of 300 bytes
    versions_differ.zip   local version 20, central 46, Deflate
    count_wrong.zip       end record counts one entry too many
    truncated.zip         cut in the middle of the central directory
    crc_differs.zip       central CRC-32 changed
    stray_central.zip     one central header more than local headers
    zip64_end_huge.zip    Zip64 end record whose size field is 2^63
    zip64_locator_wrong.zip  locator pointing 1 byte off
    fz_pipe.zip           Info-ZIP zip -fz into a pipe: the end record's offset
                          saturated and no Zip64 end record (Info-ZIP zip
                          and unzip -t refuse it too)
"""
import io
import os
import random
import shutil
import struct
import subprocess
import zipfile
import zlib

WORK = os.environ['TK_WORK_DIR']
OUT = os.path.join(WORK, 'archives')
shutil.rmtree(OUT, ignore_errors=True)
os.makedirs(OUT)
rnd = random.Random(20)


def path(name):
    return os.path.join(OUT, name)


def write(name, data):
    open(path(name), 'wb').write(data)


# Incompressible data with a false descriptor signature followed by twelve
# bytes, so that a reader taking the first "PK 7 8" goes wrong.
FALSE_PK78 = rnd.randbytes(3000) + b'PK\x07\x08' + rnd.randbytes(3000)


def make_source(folder, files):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, data in files.items():
        open(os.path.join(folder, name), 'wb').write(data)


src = os.path.join(OUT, 'src')

# --- Info-ZIP zip.
make_source(src, {'a.bin': FALSE_PK78, 'b.txt': b'hello hello hello\n' * 3})
plain_zip = path('izplain.zip')
subprocess.run(['zip', '-q', '-X', plain_zip, 'a.bin', 'b.txt'], cwd=src, check=True)
prefix = bytes((i * 7) % 80 for i in range(40000))  # no "P" (0x50) in it
write('prefix.zip', prefix + open(plain_zip, 'rb').read())
subprocess.run(['zip', '-q', '-A', path('prefix.zip')], check=True)
os.remove(plain_zip)
with open(path('pipe.zip'), 'wb') as out:
    zipper = subprocess.Popen(['zip', '-q', '-X', '-', 'a.bin', 'b.txt'], cwd=src,
                              stdout=subprocess.PIPE)
    shutil.copyfileobj(zipper.stdout, out)
    if zipper.wait() != 0:
        raise SystemExit('zip into a pipe failed')
with open(path('fz_stdout.zip'), 'wb') as out:
    subprocess.run(['zip', '-q', '-X', '-fz', '-', 'a.bin', 'b.txt'], cwd=src, stdout=out,
                   check=True)
fz_pipe = subprocess.run(['zip', '-q', '-X', '-fz', '-', 'a.bin', 'b.txt'], cwd=src,
                         stdout=subprocess.PIPE, check=True).stdout
if fz_pipe[-22:-20] != b'PK' or fz_pipe[-6:-2] != b'\xff' * 4 or b'PK\x06\x07' in fz_pipe:
    raise SystemExit('zip -fz into a pipe no longer leaves its Zip64 end record out')
write('fz_pipe.zip', fz_pipe)
STDIN_TEXT = b'from standard input\n' * 300
for name, options in [('pipe_zip64.zip', []), ('pipe45.zip', ['-fz-'])]:
    piped = subprocess.run(['zip', '-q', '-X'] + options + ['-', '-'], input=STDIN_TEXT,
                           stdout=subprocess.PIPE, check=True).stdout
    if name == 'pipe45.zip':
        piped = bytearray(piped)
        struct.pack_into('<H', piped, 4, 45)
        central = piped.rindex(b'PK\x01\x02')
        struct.pack_into('<H', piped, central + 6, 45)
    write(name, bytes(piped))
make_source(src, {'caf\u00e9.txt': b'utf-8 name\n'})
subprocess.run(['zip', '-q', '-X', path('linux_utf8.zip'), 'caf\u00e9.txt'], cwd=src, check=True,
               env=dict(os.environ, LC_ALL='C.UTF-8'))

# --- 7-Zip.
make_source(src, {'Gr\u00fc\u00dfe.txt': b'gruesse ' * 200, 'plain.txt': b'plain ' * 200})
subprocess.run(['7z', 'a', '-tzip', '-mcu=on', '-bd', '-bso0', path('sevenzip_utf8.zip'),
                'Gr\u00fc\u00dfe.txt', 'plain.txt'], cwd=src, check=True,
               env=dict(os.environ, LC_ALL='C.UTF-8'))
subprocess.run(['7z', 'a', '-tzip', '-mem=AES256', '-pSECRET', '-bd', '-bso0',
                path('sevenzip_aes.zip'), 'plain.txt'], cwd=src, check=True)
shutil.rmtree(src)


# --- Python's zipfile.
class Unseekable(io.RawIOBase):
    def __init__(self, sink):
        self.sink = sink

    def writable(self):
        return True

    def write(self, data):
        self.sink.write(data)
        return len(data)


with open(path('stream.zip'), 'wb') as sink:
    with zipfile.ZipFile(Unseekable(sink), 'w') as z:
        z.writestr(zipfile.ZipInfo('false.bin', (2020, 1, 2, 3, 4, 6)), FALSE_PK78)
        z.writestr('text.txt', b'text ' * 100, zipfile.ZIP_DEFLATED)

with zipfile.ZipFile(path('plain.zip'), 'w') as z:
    z.writestr(zipfile.ZipInfo('first.txt', (2020, 1, 2, 3, 4, 6)), b'first entry\n')
    z.writestr('dir/', b'')
    z.writestr('dir/second.txt', b'second ' * 50, zipfile.ZIP_DEFLATED)
    z.comment = b'the archive comment'
zipfile.ZipFile(path('empty.zip'), 'w').close()
PLAIN = open(path('plain.zip'), 'rb').read()


# --- The records of plain.zip, for the changes made by hand.
def records(data):
    """Local headers (offset, fields, name, extra, data end), central headers
    (offset, record bytes) and the end record's offset."""
    end = data.rindex(b'PK\x05\x06')
    count, size, start = struct.unpack('<10xHII2x', data[end:end + 22])
    centrals = []
    at = start
    for _ in range(count):
        nl, xl, cl = struct.unpack('<HHH', data[at + 28:at + 34])
        centrals.append(data[at:at + 46 + nl + xl + cl])
        at += 46 + nl + xl + cl
    return start, centrals, end


def end_record(count, size, offset, comment=b''):
    return struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, count, count, size, offset,
                       len(comment)) + comment


def rebuild(locals_part, centrals, comment=b'the archive comment', counts=None):
    directory = b''.join(centrals)
    n = len(centrals) if counts is None else counts
    return locals_part + directory + end_record(n, len(directory), len(locals_part), comment)


def with_field(record, offset, fmt, value):
    return record[:offset] + struct.pack(fmt, value) + record[offset + struct.calcsize(fmt):]


START, CENTRALS, END = records(PLAIN)
LOCALS = PLAIN[:START]
FIRST_END = 30 + 9 + len(b'first entry\n')  # first.txt is stored, no extra

write('trailing.zip', PLAIN + b'0123456789')
write('second_end.zip', PLAIN + bytes(66010) + PLAIN[END:END + 22])
write('reordered.zip', rebuild(LOCALS, CENTRALS[::-1]))
write('high_flag_bits.zip', rebuild(with_field(LOCALS, 6, '<H', 0x80), CENTRALS))
write('size_differs.zip', rebuild(LOCALS, [with_field(CENTRALS[0], 24, '<I', 13)] + CENTRALS[1:]))
write('names_differ.zip',
      rebuild(LOCALS, [CENTRALS[0].replace(b'first.txt', b'other.txt')] + CENTRALS[1:]))
write('crc_differs.zip', rebuild(LOCALS, [with_field(CENTRALS[0], 16, '<I', 1)] + CENTRALS[1:]))
write('count_wrong.zip', rebuild(LOCALS, CENTRALS, counts=len(CENTRALS) + 1))
write('wrong_offset.zip', rebuild(LOCALS, [with_field(CENTRALS[0], 42, '<I', 12345)] + CENTRALS[1:]))
write('stray_central.zip', rebuild(LOCALS, CENTRALS + CENTRALS[:1]))
write('huge_size.zip', rebuild(with_field(LOCALS, 18, '<I', 0xFFFFFF00), CENTRALS))
write('versions_differ.zip',
      rebuild(LOCALS, CENTRALS[:2] + [with_field(CENTRALS[2], 6, '<H', 46)]))
whole = rebuild(LOCALS, CENTRALS)
write('truncated.zip', whole[:START + len(CENTRALS[0]) + 20])


def offset_only_zip64(central, version):
    """The central header with its offset moved into a Zip64 field."""
    nl, xl = struct.unpack('<HH', central[28:32])
    offset, = struct.unpack('<I', central[42:46])
    extra = struct.pack('<HHQ', 1, 8, offset)
    record = with_field(central, 42, '<I', 0xFFFFFFFF)
    record = with_field(record, 6, '<H', version)
    record = with_field(record, 30, '<H', xl + len(extra))
    return record[:46 + nl + xl] + extra + record[46 + nl + xl:]


write('offset64_v20.zip', rebuild(LOCALS, [offset_only_zip64(c, 20) for c in CENTRALS]))
write('local20_central45.zip',
      rebuild(LOCALS, [offset_only_zip64(CENTRALS[0], 45)] + CENTRALS[1:]))

# The first entry with flag 3 and a bare descriptor (CRC-32, both sizes)
# behind its data; the local header keeps its sizes.
crc, csize, usize = struct.unpack('<III', LOCALS[14:26])
first = with_field(LOCALS[:FIRST_END], 6, '<H', 8) + struct.pack('<III', crc, csize, usize)
shift = len(first) - FIRST_END
moved = [with_field(c, 42, '<I', struct.unpack('<I', c[42:46])[0] + shift) for c in CENTRALS[1:]]
write('bare_descriptor.zip',
      rebuild(first + LOCALS[FIRST_END:], [with_field(CENTRALS[0], 8, '<H', 8)] + moved))

# Local header of the first entry as a Zip64 one whose compressed size
# would seek before the start if taken as signed.
extra = struct.pack('<HHQQ', 1, 16, len(b'first entry\n'), 0xFFFFFFFFFFFFFF00)
huge = LOCALS[:30 + 9]
huge = with_field(huge, 4, '<H', 45)
huge = with_field(huge, 18, '<I', 0xFFFFFFFF)
huge = with_field(huge, 22, '<I', 0xFFFFFFFF)
huge = with_field(huge, 28, '<H', len(extra))
write('huge_zip64_size.zip', rebuild(huge + extra + LOCALS[30 + 9:], CENTRALS))

# A local header with no name, and an entry whose name has 300 bytes.
write('empty_name.zip', rebuild(with_field(LOCALS, 26, '<H', 0), CENTRALS))
with zipfile.ZipFile(path('long_name.zip'), 'w') as z:
    z.writestr('n' * 300, b'long')


def zip64_ends(rest=44, locator_shift=0):
    """plain.zip with a Zip64 end record and locator in front of an end
    record whose fields all point at them."""
    directory = b''.join(CENTRALS)
    zip64_at = START + len(directory)
    record = struct.pack('<IQHHIIQQQQ', 0x06064B50, rest, 45, 45, 0, 0, len(CENTRALS),
                         len(CENTRALS), len(directory), START)
    locator = struct.pack('<IIQI', 0x07064B50, 0, zip64_at + locator_shift, 1)
    end = struct.pack('<IHHHHIIH', 0x06054B50, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFF,
                      0xFFFFFFFF, 0)
    return LOCALS + directory + record + locator + end


# One stored entry streamed with a descriptor of 64-bit sizes though its
# local header carries no Zip64 field and version 20, then first.txt.
DATA = b'wide descriptor ' * 40
crc = zlib.crc32(DATA)
local = struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, 8, 0, 0, 0x21, 0, 0, 0, 6, 0) + b'wide.t'
wide = local + DATA + struct.pack('<IIQQ', 0x08074B50, crc, len(DATA), len(DATA))
central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 20, 20, 8, 0, 0, 0x21, crc, len(DATA),
                      len(DATA), 6, 0, 0, 0, 0, 0, 0) + b'wide.t'
moved = [with_field(c, 42, '<I', struct.unpack('<I', c[42:46])[0] + len(wide)) for c in CENTRALS]
write('wide_unmarked.zip', rebuild(wide + LOCALS, [central] + moved))

write('zip64_end.zip', zip64_ends())
write('zip64_end_huge.zip', zip64_ends(rest=1 << 63))
write('zip64_locator_wrong.zip', zip64_ends(locator_shift=1))

for name in ('prefix.zip', 'pipe.zip', 'fz_stdout.zip', 'pipe_zip64.zip', 'pipe45.zip',
             'stream.zip',
             'linux_utf8.zip', 'sevenzip_utf8.zip', 'plain.zip', 'reordered.zip',
             'offset64_v20.zip', 'wide_unmarked.zip', 'zip64_end.zip'):
    subprocess.run(['unzip', '-tqq', path(name)], check=True)
print('archives made:', len(os.listdir(OUT)))

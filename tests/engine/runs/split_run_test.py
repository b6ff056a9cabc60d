#!/usr/bin/env python3
"""zipsplit through tkhost: the builder's road (a 40,000-byte prefix, mode 8)
against mksfx.py's shift_archive, unchanged entries byte for byte, data
descriptors of streamed and encrypted entries, names by host and mode,
sources of every kind (7-Zip's methods and AES, Zip64, our own writer, a
self-extracting file), split parts, an empty source, a cancel, a nested
call and progress; every output tested by unzip -t, 7z t and Python's
zipfile (each where it can decompress)."""
import io
import os
import random
import struct
import subprocess
import sys
import zipfile

import mksfx
from checks import check, finish

BIN = os.environ['TK_BINARY_DIR']
WINE_RUN = os.path.join(os.environ['TK_SCRIPTS'], 'wine-run')
TKHOST = os.path.join(BIN, 'tests', 'tkhost.exe')
DLL = 'Z:' + os.path.join(BIN, 'engine', 'TKARC.dll').replace('/', '\\')
WORK = os.environ['TK_WORK_DIR']


def win(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def path(name):
    return os.path.join(WORK, name)


def tkhost(*args, options=()):
    p = subprocess.run([WINE_RUN, TKHOST, '--dll', DLL, *options, *args], capture_output=True,
                       timeout=300)
    return p.returncode, [line.split('\t') for line in p.stdout.decode('utf-8').split('\n') if line]


def split(source, out, mode, *extra, options=()):
    for name in os.listdir(WORK):
        if name.startswith(os.path.splitext(out)[0] + '.'):
            os.remove(path(name))
    return tkhost('split', win(path(source)), win(path(out)), '--mode', str(mode), *extra,
                  options=options)


def escaped(text):
    """A value as tkhost prints it."""
    return text.replace('\\', '\\\\')


def result(lines):
    return lines[-1] if lines and lines[-1][0] == 'result' else None


def oracles_pass(name, password=None):
    """unzip -t, 7z t and Python's zipfile on the archive."""
    p = ['-P', password] if password else []
    unzip = subprocess.run(['unzip', '-tq', *p, path(name)], capture_output=True).returncode == 0
    sevenzip = subprocess.run(['7z', 't', '-tzip', '-p' + (password or ''), path(name)],
                              capture_output=True)
    seven_ok = sevenzip.returncode == 0 and b'WARNING' not in sevenzip.stdout
    with zipfile.ZipFile(path(name)) as z:
        python_ok = z.testzip() is None if not password else True
    return unzip and seven_ok and python_ok


def write(name, data):
    with open(path(name), 'wb') as f:
        f.write(data)


def local_headers(data):
    """(offset, flags, crc, compressed, uncompressed, name) of every local header."""
    out = []
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        for info in z.infolist():
            at = info.header_offset
            sig, _, flags, _, _, crc, csize, usize, nlen = struct.unpack_from('<IHHHIIIIH', data, at)
            out.append((at, flags, crc, csize, usize, data[at + 30:at + 30 + nlen]))
    return out


def compressible(seed, size):
    rnd = random.Random(seed)
    words = [b'alpha', b'beta', b'gamma', b'delta', b'\n']
    return b' '.join(rnd.choice(words) for _ in range(size // 5))


# Sources: Info-ZIP zip (deflated and stored), Python's zipfile.
src = path('src')
os.makedirs(src, exist_ok=True)
for i in range(3):
    write('src/text%d.txt' % i, compressible(i, 30000))
write('src/noise.bin', random.Random(9).randbytes(40000))
subprocess.run(['zip', '-qX', path('info.zip'), 'text0.txt', 'noise.bin', 'text1.txt'], cwd=src,
               check=True)
info = open(path('info.zip'), 'rb').read()

# The builder's road: prefix 40,000 bytes, mode 8.
write('prefix.bin', bytes(range(256)) * 156 + bytes(64))
code, lines = split('info.zip', 'road.exe', 8, '--prefix', win(path('prefix.bin')))
road = open(path('road.exe'), 'rb').read()
check('mode 8 behind a prefix: result 0', result(lines) == ['result', 'zipsplit', '1', '0'], lines)
check('mode 8 equals the prefix and shift_archive of the source',
      road == open(path('prefix.bin'), 'rb').read() + mksfx.shift_archive(info, 40000)[0])
unzip_out = subprocess.run(['unzip', '-t', path('road.exe')], capture_output=True).stdout
check('the oracles pass it with no offset warning',
      oracles_pass('road.exe') and b'extra bytes' not in unzip_out, unzip_out)
check('status lines of the copy and the end',
      ['show_status', '23', ' kopiere noise.bin'] in lines and
      ['show_status', '24', ' kopiere noise.bin'] in lines and
      lines[-2] == ['show_status', '0',
                    'erstelle Archiv ' + escaped(win(path('road.exe')))],
      lines[-2])

code, lines = split('info.zip', 'same.zip', 1)
check('mode 1 copies an archive without Zip64 byte for byte',
      open(path('same.zip'), 'rb').read() == info)

# Descriptors: zip into a pipe, Python to an unseekable stream, a
# traditionally encrypted streamed entry.
piped = subprocess.run('zip -q - text0.txt text2.txt | cat', shell=True, cwd=src,
                       capture_output=True, check=True).stdout
write('piped.zip', piped)


# zipfile writing into a pipe cannot seek back: it writes descriptors.
write('python.zip', subprocess.run(
    [sys.executable, '-c', 'import sys, zipfile\n'
     'with zipfile.ZipFile(sys.stdout.buffer, "w", zipfile.ZIP_DEFLATED) as z:\n'
     '    z.writestr("py.txt", sys.stdin.buffer.read())'],
    input=compressible(5, 20000), capture_output=True, check=True).stdout)
for name in ('piped.zip', 'python.zip'):
    code, lines = split(name, 'desc.zip', 8)
    data = open(path('desc.zip'), 'rb').read()
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        central = {i.filename.encode(): i for i in z.infolist()}
    headers = local_headers(data)
    check(name + ': bit 3 gone, local CRC-32 and sizes from the directory',
          all(not (f & 8) and crc == central[n].CRC and c == central[n].compress_size and
              u == central[n].file_size for _, f, crc, c, u, n in headers), headers)
    check(name + ': the oracles pass', oracles_pass('desc.zip'))

crypted = subprocess.run('zip -q -P secret - text1.txt | cat', shell=True, cwd=src,
                         capture_output=True, check=True).stdout
write('crypt.zip', crypted)
(_, _, *source_fields, _), = local_headers(crypted)
crypt_info = zipfile.ZipFile(path('crypt.zip')).infolist()[0]
for mode, filled in ((5, False), (8, True)):
    code, lines = split('crypt.zip', 'crypt-out.zip', mode)
    data = open(path('crypt-out.zip'), 'rb').read()
    (_, flags, *fields, _), = local_headers(data)
    # Only the fields that the source left 0 are filled.
    central = [crypt_info.CRC, crypt_info.compress_size, crypt_info.file_size]
    expected = ([c if s == 0 else s for s, c in zip(source_fields, central)] if filled
                else source_fields)
    check('traditional encryption, mode %d: bit 3 kept, local fields %s' %
          (mode, 'filled' if filled else 'as they were'),
          flags & 9 == 9 and fields == expected, (flags, fields, expected))
    check('traditional encryption, mode %d: unzip -P and 7z -p pass' % mode,
          oracles_pass('crypt-out.zip', 'secret'))

# Names: CP437 bytes from host 0; UTF-8 names with bit 11.
buffer = io.BytesIO()
with zipfile.ZipFile(buffer, 'w') as z:
    dos = zipfile.ZipInfo('XXXXXXXXXX')
    dos.create_system = 0
    z.writestr(dos, b'dos')
    z.writestr('caf\u00e9-\u4e2d.txt', b'utf8')
oem = 'M\u00fcller.txt'.encode('cp437')
# The placeholder becomes CP437 "Müller.txt" in both headers.
data = buffer.getvalue().replace(b'XXXXXXXXXX', oem)
write('names.zip', data)
with zipfile.ZipFile(path('names.zip')) as z:
    ok = z.testzip() is None
check('the names fixture reads', ok)
for mode, converted in ((1, False), (8, True), (4, True), (3, True), (0, False)):
    block = ('--part-size', '65536') if mode % 3 == 0 else ()
    code, lines = split('names.zip', 'names-out.zip', mode, *block)
    out = open(path('names-out.zip'), 'rb').read()
    ansi = 'M\u00fcller.txt'.encode('cp1252')
    with zipfile.ZipFile(io.BytesIO(out)) as z:
        infos = z.infolist()
    dos_info = infos[0]
    check('mode %d: the DOS name %s' % (mode, 'in ANSI with host 11' if converted else 'as stored'),
          (ansi in out and dos_info.create_system == 11) if converted
          else (oem in out and dos_info.create_system == 0), dos_info.create_system)
    check('mode %d: the UTF-8 name keeps its bytes and its host' % mode,
          infos[1].filename == 'caf\u00e9-\u4e2d.txt' and infos[1].create_system == 3)

# Parts: a 65,536-byte block in modes 0, 3 and 6; 65,535 refused; ignored
# in mode 8.
big = path('big.zip')
write('src/big.bin', random.Random(7).randbytes(200000))
subprocess.run(['zip', '-qX', big, 'big.bin', 'text0.txt'], cwd=src, check=True)
for mode in (0, 3, 6):
    code, lines = split('big.zip', 'set.zip', mode, '--part-size', '65536')
    parts = sorted(n for n in os.listdir(WORK) if n.startswith('set.z'))
    first = open(path('set.z01'), 'rb').read(4) if 'set.z01' in parts else b''
    sizes = [os.path.getsize(path(n)) for n in parts if n != 'set.zip']
    sevenzip = subprocess.run(['7z', 't', path('set.zip')], capture_output=True)
    check('mode %d, 65,536-byte parts: set.z01 ... set.zip, PK 7 8 first, 7z t passes' % mode,
          result(lines)[3] == '0' and parts[-1] == 'set.zip' and len(parts) == 4 and
          first == b'PK\x07\x08' and all(s == 65536 for s in sizes) and
          sevenzip.returncode == 0, (parts, sizes, lines[-3:]))
code, lines = split('big.zip', 'set.zip', 6, '--part-size', '65535')
check('a block of 65,535 bytes: error 16 with the archive name',
      result(lines)[3] == '16' and not os.path.exists(path('set.zip')) and
      any(l[0] == 'report_error' and 'big.zip' in l[2] for l in lines), lines)
code, lines = split('big.zip', 'one.zip', 8, '--part-size', '65536')
check('the block is ignored in mode 8', result(lines)[3] == '0' and
      not os.path.exists(path('one.z01')) and oracles_pass('one.zip'))

# Sources of every kind through mode 8: 7-Zip's Deflate64, PPMd and AES,
# Zip64 records from Python and from our own writer, and a self-extracting
# file, whose archive comes out alone. Each oracle tests what it can
# decompress; the entries keep their names, CRC-32 and sizes.
def sevenzip(name, *options):
    if os.path.exists(path(name)):
        os.remove(path(name))  # 7z a would add to an earlier run's archive
    subprocess.run(['7z', 'a', '-tzip', '-bd', '-bso0', *options, path(name), 'text0.txt',
                    'noise.bin'], cwd=src, check=True)


sevenzip('deflate64.zip', '-mm=Deflate64')
sevenzip('ppmd.zip', '-mm=PPMd')
sevenzip('aes.zip', '-mem=AES256', '-psecret')
with zipfile.ZipFile(path('zip64.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    with z.open('forced.txt', 'w', force_zip64=True) as f:
        f.write(compressible(3, 50000))
    z.writestr('plain.txt', b'plain')
writer = subprocess.run([WINE_RUN, os.path.join(BIN, 'tests', 'header_writers_test.exe'),
                         '--gtest_filter=WrittenArchives.*'], capture_output=True, timeout=300)
check('our writer wrote its archives', writer.returncode == 0, writer.stdout[-2000:])
for stem in ('plain', 'forced64', 'offsets64'):
    os.replace(path('written/%s.zip' % stem), path('ours-%s.zip' % stem))
subprocess.run([sys.executable, mksfx.__file__, '--stub',
                os.path.join(BIN, 'sfxstub', 'sfxstub-std-en.exe'), '--zip', path('info.zip'),
                '--out', path('sfx.exe')], check=True, stdout=subprocess.DEVNULL)
UNZIP, SEVEN, PYTHON = 1, 2, 4
for name, password, oracles in (
        ('deflate64.zip', None, UNZIP | SEVEN), ('ppmd.zip', None, SEVEN),
        ('aes.zip', 'secret', SEVEN), ('zip64.zip', None, UNZIP | SEVEN | PYTHON),
        ('ours-plain.zip', None, UNZIP | SEVEN | PYTHON),
        ('ours-forced64.zip', None, UNZIP | SEVEN | PYTHON),
        ('ours-offsets64.zip', None, UNZIP | SEVEN | PYTHON),
        ('sfx.exe', None, UNZIP | SEVEN | PYTHON)):
    code, lines = split(name, 'kinds.zip', 8)
    p = ['-p' + password] if password else []
    passed = []
    if oracles & UNZIP:
        passed.append(subprocess.run(['unzip', '-tq', path('kinds.zip')],
                                     capture_output=True).returncode == 0)
    if oracles & SEVEN:
        r = subprocess.run(['7z', 't', '-tzip', *p, path('kinds.zip')], capture_output=True)
        passed.append(r.returncode == 0 and b'WARNING' not in r.stdout)
    if oracles & PYTHON:
        with zipfile.ZipFile(path('kinds.zip')) as z:
            passed.append(z.testzip() is None)
    with zipfile.ZipFile(path(name)) as before, zipfile.ZipFile(path('kinds.zip')) as after:
        same = [(i.filename, i.CRC, i.compress_size, i.file_size) for i in before.infolist()] == \
            [(i.filename, i.CRC, i.compress_size, i.file_size) for i in after.infolist()]
        starts_at_0 = after.infolist()[0].header_offset == 0
    check(name + ': mode 8 gives 0, the oracles pass, every entry as it was',
          result(lines) == ['result', 'zipsplit', '1', '0'] and all(passed) and same and
          starts_at_0, (lines[-2:], passed, same, starts_at_0))

# An empty source, a cancel, a nested call, progress.
write('empty.zip', b'')
code, lines = split('empty.zip', 'from-empty.zip', 8)
check('an empty source: warning 733, result 0, no records, the source kept',
      result(lines)[3] == '0' and
      ['report_warning', 'Warnung: ' + escaped(win(path('empty.zip'))) +
       ' wurde nicht gefunden oder ist leer.',
       '0'] in lines and os.path.getsize(path('from-empty.zip')) == 0 and
      os.path.exists(path('empty.zip')), lines)
write('prefix-only.bin', b'stub')
code, lines = split('big.zip', 'cancelled.exe', 8, '--prefix', win(path('prefix-only.bin')),
                    options=('--cancel-after', '3'))
check('a cancel during the copy: 99, the output deleted, the source kept',
      result(lines)[3] == '99' and not os.path.exists(path('cancelled.exe')) and
      os.path.getsize(big) > 0, lines)
code, lines = split('info.zip', 'outer.zip', 8, options=('--reenter-with', 'zipsplit'))
check('a nested call answers 0; the outer run goes on',
      ['reenter', '0'] in lines and result(lines)[3] == '0' and oracles_pass('outer.zip'), lines)
code, lines = split('big.zip', 'progress.zip', 1, options=('--progress',))
total = sum(i.compress_size for i in zipfile.ZipFile(big).infolist())
scaled = max(total // 99 * 100, total)
divisor = 10240
while scaled // divisor >= 32768:
    divisor *= 2
while divisor > 32 and scaled // divisor < 16:
    divisor //= 2
positions = [int(l[1]) for l in lines if l[0] == 'set_progress']
check('progress: the range for 1 % more, total / divisor after the copy, then the full range',
      ['start_progress', str(scaled // divisor)] in lines and
      positions[-2:] == [total // divisor, scaled // divisor], (scaled // divisor, positions[-3:]))

finish()

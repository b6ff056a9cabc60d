#!/usr/bin/env python3
"""The builder's archive scan, one table: archives written by Info-ZIP zip,
7-Zip and Python's zipfile, and hand-made ones for what no tool writes,
each accepted with what the scan learns (the stub's decoders, encryption,
8.3 names, the total size, the end record's offset, the setup command and
the installer's notes) or refused with its exact box. The hand-made
archives that must be accepted are also tested by Info-ZIP unzip, so that
they are archives and not the scanner's own idea of one."""
import json
import os
import struct
import subprocess
import zipfile
import zlib

import winauto
from checks import check, finish

windows_path = winauto.win_path

HOST_DOS, HOST_UNIX = 0, 3
TOO_LONG = ('Das Archiv enth\u00e4lt Dateien, deren Namen die in Windows\nzul\u00e4ssige L\u00e4nge '
            '\u00fcberschreiten, und kann daher\nvon Tarlok Self-Extractor nicht verarbeitet '
            'werden.')
NO_HEADER = 'Erwarteter Zip-Header nicht gefunden'
SPANNED = ('Die ausgew\u00e4hlte Zip-Datei ist ein datentr\u00e4ger\u00fcbergreifendes Archiv. \n'
           'Um ein datentr\u00e4ger\u00fcbergreifendes Archiv zu erstellen \nm\u00fcssen Sie '
           'zun\u00e4chst ein normales Archiv anlegen.')
UNSUPPORTED = ('Tarlok Self-Extractor kann diese ZIP-Datei nicht verarbeiten.\nMindestens eine '
               'Datei wurde mit einer nicht unterst\u00fctzten Verschl\u00fcsselungsmethode '
               'verschl\u00fcsselt oder mit einer nicht unterst\u00fctzten Methode komprimiert.')
ZIP64 = ('Dieses Archiv kann nicht in eine .EXE-Datei umgewandelt werden, da es '
         'ZIP64-Erweiterungen verwendet. Erstellen Sie das Archiv ohne ZIP64-Erweiterungen neu.')
NOT_DISK_0 = 'Das Archiv enth\u00e4lt Dateien die nicht auf Datentr\u00e4ger 0 beginnen'


def read_error(path):
    return ('Fehler beim Lesen von %s.  M\u00f6gliche Ursache: fehlerhafter Datentr\u00e4ger'
            % windows_path(path))


# --- hand-made archives ---------------------------------------------------------------------

def entry(name, data=b'', **kw):
    """One entry: its name (bytes or text), stored data, and what differs
    from a plain stored entry: method, flags, usize, local_extra,
    central_extra, descriptor ('sig' or 'bare'), streamed (sizes and CRC 0
    in the local header), host, version, disk, local_name, local_sizes,
    local_method, local_crc."""
    e = dict(name=name.encode() if isinstance(name, str) else name, data=data, method=0,
             flags=0, usize=len(data), local_extra=b'', central_extra=b'', descriptor=None,
             streamed=False, host=HOST_DOS, version=20, disk=0)
    e.update(kw)
    return e


def archive(entries, prefix=b'', before_end=b'', comment=b'', signature=b''):
    """The entries' local records, their central directory (ending in the
    digital-signature record `signature`), the bytes before_end and the end
    record."""
    out = bytearray(prefix)
    central = bytearray()
    for e in entries:
        offset = len(out)
        crc = zlib.crc32(e['data'])
        csize, usize = len(e['data']), e['usize']
        lcrc, lcsize, lusize = (0, 0, 0) if e['streamed'] else (crc, csize, usize)
        lcrc = e.get('local_crc', lcrc)
        if 'local_sizes' in e:
            lcsize, lusize = e['local_sizes']
        lname = e.get('local_name', e['name'])
        out += struct.pack('<IHHHHHIIIHH', 0x04034B50, e['version'], e['flags'],
                           e.get('local_method', e['method']),
                           0, 0x5A21, lcrc, lcsize, lusize, len(lname), len(e['local_extra']))
        out += lname + e['local_extra'] + e['data']
        if e['descriptor'] == 'sig':
            out += struct.pack('<IIII', 0x08074B50, crc, csize, usize)
        elif e['descriptor'] == 'bare':
            out += struct.pack('<III', crc, csize, usize)
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, e['host'] << 8 | 20,
                               e['version'], e['flags'], e['method'], 0, 0x5A21, crc, csize,
                               usize, len(e['name']), len(e['central_extra']), 0, e['disk'], 0,
                               0, offset)
        central += e['name'] + e['central_extra']
    directory = len(out)
    central += signature
    out += central + before_end
    out += struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, len(entries), len(entries), len(central),
                       directory, len(comment)) + comment
    return bytes(out)


def with_end_fields(data, **fields):
    """The archive with fields of its end record (at its end, no comment)
    replaced: entries, size, offset."""
    data = bytearray(data)
    end = len(data) - 22
    for field, (at, fmt) in dict(entries=(8, '<HH'), size=(12, '<I'), offset=(16, '<I')).items():
        if field in fields:
            value = fields[field]
            struct.pack_into(fmt, data, end + at, *([value] * (len(fmt) - 1)))
    return bytes(data)


def aes_extra(method=8, vendor_version=2, size=7):
    data = struct.pack('<H2sBH', vendor_version, b'AE', 3, method)
    return struct.pack('<HH', 0x9901, size) + data + b'\0' * (size - len(data))


def with_sig(sig):
    return entry('x.txt', b'PK' + sig + b'-' * 30, flags=8, descriptor='sig', streamed=True)


# --- the table ------------------------------------------------------------------------------

work = winauto.work_folder('scan')
src = os.path.join(work, 'src')
os.makedirs(os.path.join(src, 'sub'))
with open(os.path.join(src, 'readme.txt'), 'w') as f:
    f.write(''.join('line %d of the readme\n' % i for i in range(3000)))
with open(os.path.join(src, 'sub', 'data.bin'), 'wb') as f:
    f.write(bytes(range(256)) * 64)
SOURCE_TOTAL = os.path.getsize(os.path.join(src, 'readme.txt')) + 256 * 64
os.makedirs(os.path.join(work, 'utf8'))
with open(os.path.join(work, 'utf8', 'cafébarx.txt'), 'w') as f:
    f.write('café\n')

cases = []  # (name, path, probe options, expected)


def add(name, content, expected, options=(), suffix='.zip'):
    path = os.path.join(work, name + suffix)
    if isinstance(content, bytes):
        with open(path, 'wb') as f:
            f.write(content)
    else:
        content(path)
    cases.append((name, path, tuple(options), expected))
    return path


def tool(*args, cwd=src, stdout=subprocess.DEVNULL):
    return lambda path: subprocess.run([a.replace('OUT', path) for a in args], cwd=cwd,
                                       check=True, stdout=stdout)


def streamed_zip(path):
    """Info-ZIP zip writing to a pipe: sizes and CRC only in the descriptors."""
    with open(path, 'wb') as out:
        zip_proc = subprocess.Popen(['zip', '-q', '-r', '-', '.'], cwd=src, stdout=subprocess.PIPE)
        out.write(zip_proc.stdout.read())
        zip_proc.wait()


def python_zip(force_zip64=False, unseekable=False, content=None):
    def make(path):
        class Pipe:
            def __init__(self, f):
                self.f = f

            def write(self, b):
                return self.f.write(b)

            def flush(self):
                self.f.flush()

        with open(path, 'wb') as raw:
            target = Pipe(raw) if unseekable else raw
            with zipfile.ZipFile(target, 'w', zipfile.ZIP_STORED if content else
                                 zipfile.ZIP_DEFLATED) as z:
                with z.open('readme.txt', 'w', force_zip64=force_zip64) as f:
                    f.write(content or open(os.path.join(src, 'readme.txt'), 'rb').read())
    return make


accepted = dict(boxes=[])
# Archives of the oracles.
add('infozip', tool('zip', '-q', '-r', 'OUT', '.'), dict(accepted, needed=0, encrypted=0,
                                                         total=SOURCE_TOTAL))
add('infozip-fd', tool('zip', '-q', '-r', '-fd', 'OUT', '.'), dict(accepted, total=SOURCE_TOTAL))
add('infozip-e', tool('zip', '-q', '-r', '-e', '-P', 'secret', 'OUT', '.'),
    dict(accepted, encrypted=1, needed=0))
add('infozip-pipe', streamed_zip, dict(accepted, total=SOURCE_TOTAL))
add('infozip-fz', tool('zip', '-q', '-r', '-fz', 'OUT', '.'), dict(boxes=[ZIP64]))
add('infozip-bzip2', tool('zip', '-q', '-r', '-Z', 'bzip2', 'OUT', '.'),
    dict(boxes=[UNSUPPORTED]))
add('7z-aes', tool('7z', 'a', '-tzip', '-mem=AES256', '-psecret', 'OUT', '.'),
    dict(accepted, needed=1, encrypted=1, total=SOURCE_TOTAL))
add('7z-ppmd', tool('7z', 'a', '-tzip', '-mm=PPMd', 'OUT', '.'),
    dict(accepted, needed=2, encrypted=0))
add('7z-aes-ppmd', tool('7z', 'a', '-tzip', '-mm=PPMd', '-mem=AES256', '-psecret', 'OUT', '.'),
    dict(accepted, needed=3, encrypted=1))
add('7z-deflate64', tool('7z', 'a', '-tzip', '-mm=Deflate64', 'OUT', '.'),
    dict(accepted, needed=0))
add('python', python_zip(), dict(accepted, total=os.path.getsize(os.path.join(src, 'readme.txt'))))
add('python-zip64', python_zip(force_zip64=True), dict(boxes=[ZIP64]))
# Python writing to a pipe: a descriptor after each entry; a false
# descriptor signature inside the data (its size field does not match) is
# passed over.
false_sig = b'text PK\x07\x08' + struct.pack('<II', 0, 4) + b' more text' * 10
add('python-pipe', python_zip(unseekable=True, content=false_sig), dict(accepted,
                                                                         total=len(false_sig)))
add('utf8-linux', tool('zip', '-q', '-r', 'OUT', '.', cwd=os.path.join(work, 'utf8')),
    dict(accepted, long_names=0))

# Hand-made: names, starts and disks.
plain = entry('readme.txt', b'hello\n')
add('name-200', archive([entry('n' * 196 + '.txt', b'x')]), accepted)
add('name-201-local', archive([entry('n' * 197 + '.txt', b'x')]), dict(boxes=[TOO_LONG]))
add('name-201-central', archive([entry('n' * 197 + '.txt', b'x', local_name=b'n' * 196 + b'.txt')]),
    dict(boxes=[TOO_LONG]))
pk00 = archive([plain], prefix=b'PK00')
add('pk00', pk00, dict(accepted, end=len(pk00) - 22))
add('spanned', archive([plain], prefix=b'PK\x07\x08'), dict(boxes=[SPANNED]))
add('garbage', b'MZ' + archive([plain]), dict(boxes=[NO_HEADER]))
add('disk-1', archive([entry('readme.txt', b'x', disk=1)]), dict(boxes=[NOT_DISK_0]))
add('disk-ffff', archive([entry('readme.txt', b'x', disk=0xFFFF)]), dict(boxes=[ZIP64]))
signed = archive([plain], signature=struct.pack('<IH', 0x05054B50, 0))
add('signature-record', signed, dict(accepted, end=len(signed) - 22 - 6))
# Version needed 45 alone is no Zip64.
add('version-45', archive([entry('readme.txt', b'x', version=45)]), accepted)
add('zip64-extra', archive([entry('readme.txt', b'x', central_extra=struct.pack(
    '<HHQ', 1, 8, 1))]), dict(boxes=[ZIP64]))
add('zip64-end', archive([plain], before_end=struct.pack('<IQ', 0x06064B50, 44) + b'\0' * 44),
    dict(boxes=[ZIP64]))
# The end records alone refuse, before any entry is read: the count of
# 65,535 entries and more, a directory beyond 4 GiB and a Zip64 locator,
# each behind a first local header the walk would call damaged.
broken_start = b'PK\x03\x09' + archive([plain])[4:]
for what, data in [('entries', with_end_fields(broken_start, entries=0xFFFF)),
                   ('size', with_end_fields(broken_start, size=0xFFFFFFFF)),
                   ('offset', with_end_fields(broken_start, offset=0xFFFFFFFF)),
                   ('locator', archive([plain], prefix=b'PK\x03\x09', before_end=struct.pack(
                       '<IIQI', 0x07064B50, 0, 0, 1)))]:
    add('end-records-' + what, data, dict(boxes=[ZIP64]))
add('end-records-comment', archive([plain], comment=b'PK\x05\x06' + b'\xff' * 18),
    dict(accepted, end=len(archive([plain])) - 22))
# Methods and encryption.
add('aes-v3', archive([entry('a.txt', b'x' * 40, method=99, flags=1,
                             local_extra=aes_extra(vendor_version=3))]), dict(boxes=[UNSUPPORTED]))
add('aes-size-9', archive([entry('a.txt', b'x' * 40, method=99, flags=1,
                                 local_extra=aes_extra(size=9))]), dict(boxes=[UNSUPPORTED]))
add('aes-stored', archive([entry('a.txt', b'x' * 40, method=99, flags=1,
                                 local_extra=aes_extra(method=0, vendor_version=1))]),
    dict(accepted, needed=1, encrypted=1))
add('strong', archive([entry('a.txt', b'x' * 40, method=8, flags=0x41,
                             central_extra=struct.pack('<HHHHHH', 0x17, 8, 2, 0x660E, 128, 1))]),
    dict(boxes=[UNSUPPORTED]))
add('implode', archive([entry('a.txt', b'x' * 40, method=6)]), dict(boxes=[UNSUPPORTED]))
# Descriptors by their real length.
add('descriptor-sig', archive([entry('a.txt', b'abc', flags=8, descriptor='sig'), plain]),
    dict(accepted, total=9))
add('descriptor-bare', archive([entry('a.txt', b'abc', flags=8, descriptor='bare'), plain]),
    dict(accepted, total=9))
add('descriptor-streamed', archive([entry('a.txt', b'abcdef' * 50, flags=8, descriptor='sig',
                                          streamed=True), plain]), accepted)
add('size-without-data', archive([entry('a.txt', b'', usize=10)]), dict(boxes=[NO_HEADER]))
# A local header that tells another story than its central header: the
# stub would write what listings do not show.
for what, differing in [('name', dict(local_name=b'readme.exe')),
                        ('method', dict(local_method=8)),
                        ('crc', dict(local_crc=0x12345678)),
                        ('size', dict(local_sizes=(6, 7)))]:
    add('local-%s-differs' % what, archive([entry('readme.txt', b'hello\n', **differing), plain]),
        dict(boxes=[NO_HEADER]))
# Where a descriptor holds CRC and sizes, the local header's need not.
add('local-sizes-by-descriptor', archive([entry('a.txt', b'abc', flags=8, descriptor='sig',
                                                local_crc=0), plain]), accepted)
# Names: the setup command, the installer's notes, 8.3 forms.
setup = archive([entry('Setup.Exe', b'MZ'), entry('_isdel.exe', b'MZ'), entry('SETUP.INS', b'i'),
                 entry('LongFileName.txt', b'l')])
add('setup', setup, dict(accepted, command='', isdel=1, setup_ins=1, long_names=1))
add('setup-wizard', setup, dict(accepted, command='Setup.Exe', isdel=1, setup_ins=1),
    options=['--wizard'])
add('install-wizard', archive([entry('INSTALL.EXE', b'MZ')]), dict(accepted, command='INSTALL.EXE'),
    options=['--wizard'])
add('long-names-assume-yes', setup, dict(accepted, long_names=0), options=['--assume-yes'])
utf8_name = 'cafébarx.txt'.encode()
add('utf8-flagged', archive([entry(utf8_name, b'x', flags=0x800)]), dict(accepted, long_names=0))
add('utf8-unix', archive([entry(utf8_name, b'x', host=HOST_UNIX)]), dict(accepted, long_names=0))
add('utf8-bytes-dos', archive([entry(utf8_name, b'x')]), dict(accepted, long_names=1))
# Crafted sizes: the read error, never a seek past the end.
one = archive([plain])
crafted = {'csize': archive([entry('a.txt', b'abc', local_sizes=(0x7FFFFFF0, 3))]),
           'name': one[:26] + struct.pack('<HH', 150, 0),
           'extra': one[:28] + b'\xff\xff' + b'readme.txt',
           'comment': archive([plain], comment=b'c')[:-3] + b'\xff\xff'}
for what, data in crafted.items():
    path = add('crafted-' + what, data, None)
    cases[-1] = (cases[-1][0], path, (), dict(boxes=[read_error(path)]))

# The total size and the end record of the oracles' archives.
for name, path, _, expected in cases:
    if name in ('infozip', 'python', '7z-aes'):
        expected['end'] = os.path.getsize(path) - 22

# --- run ------------------------------------------------------------------------------------

results = {}
for options in sorted({c[2] for c in cases}):
    paths = [windows_path(c[1]) for c in cases if c[2] == options]
    run = winauto.run([winauto.tool('buildsteps.exe'), 'scan'] + list(options) + paths)
    for line in run.stdout.splitlines():
        found = json.loads(line)
        results[(found['file'], options)] = found
    check('probe %s ran' % (' '.join(options) or 'plain'), run.returncode == 0, run.stderr)

for name, path, options, expected in cases:
    found = results.get((windows_path(path), options))
    if found is None:
        check(name, False, 'no result')
        continue
    differing = {k: (v, found.get(k)) for k, v in expected.items() if found.get(k) != v}
    check(name, not differing and found['refused'] == bool(expected['boxes']), differing)

# The hand-made archives that are accepted are archives to the oracles as
# well (neither knows the digital-signature record; unzip warns about the
# bytes before the archive).
for name, path, _, _ in cases:
    if name in ('name-200', 'version-45', 'descriptor-sig', 'descriptor-bare',
                'descriptor-streamed', 'setup', 'utf8-flagged', 'utf8-unix'):
        tested = subprocess.run(['unzip', '-tqq', path], capture_output=True)
        check('unzip tests %s' % name, tested.returncode == 0, tested.stdout + tested.stderr)
    if name == 'pk00':
        with zipfile.ZipFile(path) as z:
            check('zipfile tests %s' % name, z.testzip() is None)
finish()

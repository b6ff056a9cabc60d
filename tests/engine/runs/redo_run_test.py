#!/usr/bin/env python3
"""redozip through tkhost (the redo command): archives of Info-ZIP's zip,
7-Zip (AES, PPMd), Python and hand-made entries re-encrypted and passed by
the oracles (7z t -p, unzip -P); the entries copied as they stand, each
with its notice and status line and counted as a problem; the runs that
end and leave the archive byte for byte as it was and no temporary file:
a damaged AES entry, a work folder on a tmpfs that runs full, an archive
on a read-only mount, a header that cannot be rewritten in place on a
removable work drive, a cancel while an entry is tested. Root mounts the
tmpfs folders; drive A: is a tmpfs floppy (scripts/wine-floppy)."""
import os
import random
import shutil
import struct
import subprocess
import zipfile
import zlib

from checks import check, finish
from crypt_models import (DOS_DATE, DOS_TIME, ae_model_encrypt, aes_extra, capi_extra,
                          raw_deflate, strong_entry, traditional_encrypt)
from tkhost_run import tkhost, win
from zip_checks import extra_blocks, extract_with_7z, local_header, sevenzip_ok, unzip_ok

WORK = os.environ['TK_WORK_DIR']
SOURCE = os.environ['TK_SOURCE_DIR']
BIN = os.environ['TK_BINARY_DIR']
FLOPPY = os.path.join(SOURCE, 'scripts', 'wine-floppy')
PASSWORD = 'Geheim-42'
mounted = []


def path(*parts):
    return os.path.join(WORK, *parts)


def text(seed, size):
    words = [b'alpha', b'beta', b'gamma', b'delta', b'epsilon', b'zeta', b'\n']
    out, x = [], seed
    for _ in range(size // 6):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(words[x % len(words)])
    return b' '.join(out)[:size]


FILES = {'a.txt': text(1, 40000), 'b.txt': text(2, 20000), 'sub/c.txt': text(3, 30000)}


class Run:
    def __init__(self, code, lines):
        self.code, self.lines = code, lines
        last = lines[-1] if lines else []
        ok = len(last) == 4 and last[:2] == ['result', 'redozip']
        self.value = int(last[2]) if ok else None
        self.result = int(last[3]) if ok else None
        counts = [l for l in lines if l[0] == 'counts']
        self.counts = (int(counts[0][1]), int(counts[0][2])) if counts else None

    def coded(self):
        return [(int(l[1]), l[2]) for l in self.lines if l[0] == 'print_coded_message']

    def status(self, kind):
        return [l[2] for l in self.lines if l[0] == 'show_status' and l[1] == str(kind)]

    def asked(self):
        return [l for l in self.lines if l[0] == 'ask_password']

    def __repr__(self):
        return repr(self.lines[-12:])


def redo(archive, encryption, *extra, options=(), password=PASSWORD):
    code, lines = tkhost(*options, 'redo', win(archive), '--encryption', str(encryption),
                         '--password', password, *extra)
    return Run(code, lines)


def read(full):
    return open(full, 'rb').read()


def save(name, data):
    full = path(name)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, 'wb') as f:
        f.write(data)
    return full


def temporary_files(folder):
    return [n for n in os.listdir(folder) if n.startswith('_Z') or n.startswith('TK')]


def entries(data):
    """[(name, local header fields)] in the order of the directory."""
    import io
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return [(i.filename, local_header(data, i.header_offset), i) for i in z.infolist()]


def tree(folder):
    shutil.rmtree(folder, ignore_errors=True)
    for name, data in FILES.items():
        save(os.path.join(folder, name), data)
    return folder


def made_by(maker, name, *args):
    """The three files zipped by maker with its own options."""
    folder = tree(path('tree'))
    archive = path(name)
    if os.path.exists(archive):
        os.remove(archive)
    if maker == 'zip':
        subprocess.run(['zip', '-qX', *args, archive, *FILES], cwd=folder, check=True)
    elif maker == '7z':
        subprocess.run(['7z', 'a', '-tzip', *args, archive, *FILES], cwd=folder, check=True,
                       capture_output=True)
    else:
        with zipfile.ZipFile(archive, 'w', zipfile.ZIP_DEFLATED) as z:
            for n in FILES:
                z.write(os.path.join(folder, n), n)
    return archive


def hand_made(items, comment=b''):
    """An archive of entries given as (name, stored bytes, method, flags, crc,
    size, extra, version, external attributes)."""
    body, central = b'', b''
    for name, data, method, flags, crc, usize, extra, version, attributes in items:
        name = name.encode()
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, version, version, flags, method,
                               DOS_TIME, DOS_DATE, crc, len(data), usize, len(name), len(extra),
                               0, 0, 0, attributes, len(body)) + name + extra
        body += struct.pack('<IHHHHHIIIHH', 0x04034B50, version, flags, method, DOS_TIME,
                            DOS_DATE, crc, len(data), usize, len(name), len(extra)) + name + extra
        body += data
    end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, len(items), len(items), len(central),
                      len(body), len(comment))
    return body + central + end + comment


def deflated(name, data):
    return (name, raw_deflate(data), 8, 0, zlib.crc32(data), len(data), b'', 20, 0x20)


def sevenzip_tests(archive, name, password=PASSWORD):
    """7z t -p of the one entry name."""
    r = subprocess.run(['7z', 't', '-tzip', '-p' + password, archive, name], capture_output=True)
    return r.returncode == 0 and b'WARNING' not in r.stdout


def decrypted_7z(archive, password=PASSWORD):
    return extract_with_7z(archive, path('x'), password)


# --- The Part's edge cases ----------------------------------------------------

def three_files_and_again():
    archive = made_by('zip', 'three.zip')
    subprocess.run(['zip', '-qz', archive], input=b'the comment\n', check=True)
    before = read(archive)
    old = {n: (h[4], h[1]) for n, h, _ in entries(before)}
    r = redo(archive, 4)
    after = read(archive)
    new = entries(after)
    check('encryption 4 over three files: result 0, counts 3 and 0',
          (r.value, r.result, r.counts) == (1, 0, (3, 0)), r)
    check('each entry tested first ("Teste: " as an item line)',
          sum(1 for s in r.status(23) if s.strip().startswith('Teste: ')) == 3, r.status(23))
    blocks = {n: dict(extra_blocks(h[7])) for n, h, _ in new}
    check('each written with method 99, an AE-2 block of its old method and CRC-32 0',
          all(h[1] == 99 and h[3] == 0 and
              blocks[n].get(0x9901, b'')[:4] == b'\x02\x00AE' and
              blocks[n][0x9901][4] == 3 and blocks[n][0x9901][5] == old[n][1]
              for n, h, _ in new), [(n, h[:4], blocks[n]) for n, h, _ in new])
    check('the stored bytes are the old ones: AES-256 adds salt, verifier and code alone',
          all(h[4] == old[n][0] + 16 + 2 + 10 for n, h, _ in new),
          [(h[4], old[n][0]) for n, h, _ in new])
    check('7z t -p passes and gives the files; names and comment kept',
          sevenzip_ok(archive, PASSWORD)[0] and decrypted_7z(archive) == FILES and
          zipfile.ZipFile(archive).comment == b'the comment' and
          [n for n, _, _ in new] == list(FILES), sevenzip_ok(archive, PASSWORD)[1][-300:])

    r = redo(archive, 4)
    check('the same again: 1007 for every entry, 1011, return 1 with result 0',
          (r.value, r.result, r.counts) == (1, 0, (0, 0)) and
          sum(1 for s in r.status(24) if s.endswith(' - bereits wie angegeben verschlüsselt'))
          == 3 and 'Keine Dateien verschlüsselt. ZIP-Datei unverändert.' in r.status(24), r)
    check('... the archive byte for byte as it was, no temporary file',
          read(archive) == after and not temporary_files(WORK), temporary_files(WORK))

    r = redo(archive, 3)
    new = entries(read(archive))
    check('encryption 3 over the AES-256 entries: 192-bit keys, 7z t -p passes',
          r.counts == (3, 0) and r.result == 0 and
          all(dict(extra_blocks(h[7]))[0x9901][4] == 2 for _, h, _ in new) and
          sevenzip_ok(archive, PASSWORD)[0], r)

    r = redo(archive, 1)
    new = entries(read(archive))
    check('encryption 1: traditional entries of their real method that unzip -P and 7z test',
          r.counts == (3, 0) and r.result == 0 and
          all(h[1] == 8 and h[0] & 1 and 0x9901 not in dict(extra_blocks(h[7]))
              for _, h, _ in new) and
          unzip_ok(archive, PASSWORD)[0] and sevenzip_ok(archive, PASSWORD)[0],
          (r, unzip_ok(archive, PASSWORD)[1][-300:]))


def extended_local_headers():
    archive = made_by('python', 'descriptors.zip')
    r = redo(archive, 1, options=('--setting', 'Zip64/ForceExtendedLocalHeaders=1'))
    data = read(archive)
    infos = zipfile.ZipFile(archive).infolist()
    described = all(i.flag_bits & 8 and
                    data[i.header_offset + 30 + len(i.filename) + len(i.extra) + i.compress_size:]
                    .startswith(b'PK\x07\x08') for i in infos)
    check('"ForceExtendedLocalHeaders": bit 3 and a descriptor behind each entry; unzip -P and '
          '7z t -p pass (the check byte from the time)',
          r.counts == (3, 0) and described and unzip_ok(archive, PASSWORD)[0] and
          sevenzip_ok(archive, PASSWORD)[0], r)


def archives_of_every_maker():
    for maker, name, args, encryption in (
            ('7z', '7z-aes.zip', ('-mem=AES256', '-pOther-7', '-mx5'), 2),
            ('7z', '7z-ppmd.zip', ('-mm=PPMd',), 4),
            ('python', 'python.zip', (), 2),
            ('zip', 'zip-trad.zip', ('-P', PASSWORD), 4)):
        archive = made_by(maker, name, *args)
        options = ('--answer', 'ask_password=Other-7') if '-pOther-7' in args else ()
        r = redo(archive, encryption, options=options)
        check('%s: all three re-encrypted, 7z t -p passes and gives the files' % name,
              r.counts == (3, 0) and r.result == 0 and sevenzip_ok(archive, PASSWORD)[0] and
              decrypted_7z(archive) == FILES, r)


def passwords():
    data = text(7, 5000)
    items = []
    for n in ('p1.txt', 'p2.txt', 'p3.txt'):
        crc = zlib.crc32(data)
        items.append((n, traditional_encrypt(raw_deflate(data), b'Alt', crc >> 24), 8, 1, crc,
                      len(data), b'', 20, 0x20))
    original = hand_made(items)
    archive = save('other.zip', original)
    r = redo(archive, 4, options=('--answer', 'ask_password=Wrong,Alt'))
    asked = r.asked()
    check('another password: asked with try 1, then 2 after a wrong answer; the right one '
          're-encrypts and opens the next entries unasked',
          r.counts == (3, 0) and r.result == 0 and [a[3] for a in asked] == ['1', '2'] and
          asked[0][1] == 'p1.txt' and sevenzip_ok(archive, PASSWORD)[0], r)

    archive = save('other.zip', original)
    r = redo(archive, 4, options=('--answer', 'ask_password=-'))
    check('answer 0: each copied with 1008 and counted a problem; the archive unchanged',
          r.counts == (0, 3) and r.result == 0 and read(archive) == original and
          sum(1 for s in r.status(24) if s.endswith(' unverändert - Kennwort ist falsch')) == 3,
          r)
    r = redo(archive, 4, options=('--answer', 'ask_password=#2'))
    check('answer 2: interrupted (9), the archive unchanged, no temporary file',
          r.result == 9 and read(archive) == original and not temporary_files(WORK), r)


def unchanged_entries():
    """Each beside a sound entry: copied as it stands, a problem, the sound
    entry re-encrypted."""
    sound = deflated('sound.txt', text(9, 8000))
    plain = text(10, 3000)
    crc = zlib.crc32(plain)
    stored = raw_deflate(plain)
    strong_extra = struct.pack('<HHHHHH', 0x0017, 8, 2, 0x660E, 128, 1)
    cases = [
        ('flag bit 5', 4, ('p.bin', stored, 8, 0x20, crc, len(plain), b'', 20, 0x20),
         (64, 'diese Datei enthält Reparatur-Daten'), 'unverändert - enthält nicht unterstützte'
         ' Patchdaten'),
        ('version 62', 4, ('v.bin', stored, 8, 0, crc, len(plain), b'', 62, 0x20),
         (65, 'Benötigte Version für diese Datei ist 62'),
         'unverändert - nicht unterstützte Version zum Extrahieren des Werts benötigt'),
        ('method 14, AES target', 4, ('m.bin', stored, 14, 0, crc, len(plain), b'', 20, 0x20),
         (54, 'Die verwendete Komprimierungsmethode ist 14'),
         'unverändert - unbekannte Komprimierungsmethode'),
        ('method 14, traditional target', 1,
         ('m.bin', stored, 14, 0, crc, len(plain), b'', 20, 0x20),
         (54, 'Die verwendete Komprimierungsmethode ist 14'),
         'unverändert - unbekannte Komprimierungsmethode'),
        ('a "TK" entry', 4, ('t.bin', os.urandom(300), 99, 1, crc, len(plain), capi_extra(128),
                             51, 0x20),
         (64, 'Datei wurde mit einer nicht unterstützter Methode verschlüsselt'),
         'unverändert - nicht unterstützter Verschlüsselungstyp'),
        ('an unencrypted entry failing its CRC, AES target', 4,
         ('c.bin', stored, 8, 0, crc ^ 1, len(plain), b'', 20, 0x20), None,
         'unverändert - CRC-Prüfung fehlgeschlagen'),
        ('strong encryption whose data fails its CRC, AES target', 4,
         ('s.bin', strong_entry(plain, PASSWORD.encode()), 0, 0x41, crc ^ 1, len(plain),
          strong_extra, 51, 0x20), (53, 'CRC Prüfung fehlgeschlagen'),
         'unverändert - CRC-Prüfung fehlgeschlagen'),
        ('strong encryption with a damaged decryption record', 4,
         ('s.bin', strong_entry(plain, PASSWORD.encode(), fmt=2), 0, 0x41, crc,
          len(plain), strong_extra, 51, 0x20), None, 'Der Verschlüsselungskennsatz ist'),
    ]
    for name, encryption, item, notice, status in cases:
        archive = save('unchanged.zip', hand_made([item, sound]))
        before = read(archive)
        problem_bytes = before[:30 + len(item[0]) + len(item[6]) + len(item[1])]
        r = redo(archive, encryption)
        after = read(archive)
        check(name + ': copied with its status line, counted a problem; the other re-encrypted',
              r.result == 0 and r.counts == (1, 1) and after.startswith(problem_bytes) and
              any(status in s for s in r.status(24)) and
              entries(after)[1][1][1] == (99 if encryption > 1 else 8) and
              sevenzip_tests(archive, 'sound.txt'), r)
        if notice is not None:
            code, words = notice
            web = code != 53
            check(name + ': notice %d%s' % (code, ' with its web page' if web else ''),
                  any(c == code and words in t and (not web or 'www.korvane.de/tarlok/' in t)
                      for c, t in r.coded()), r.coded())

    folder = ('dir/', b'', 0, 0, 0, 0, b'', 20, 0x10)
    archive = save('folder.zip', hand_made([folder, sound]))
    r = redo(archive, 4)
    check('a folder: 1012, counted in neither output',
          r.counts == (1, 0) and
          any(s.endswith(' - Ordner werden nicht verschlüsselt.') for s in r.status(24)) and
          sevenzip_ok(archive, PASSWORD)[0], r)


def refusals_and_nesting():
    empty = save('empty.zip', struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 0, 0, 0, 0, 0))
    r = redo(empty, 4)
    check('an empty archive: 730 with 733, return 0',
          r.value == 0 and r.counts == (0, 0) and
          any(l[0] == 'report_warning' and 'wurde nicht gefunden oder ist leer' in l[1]
              for l in r.lines) and not temporary_files(WORK), r)
    archive = made_by('zip', 'span.zip')
    before = read(archive)
    r = redo(archive, 4, '--span')
    check('the span flag: 16, the archive unchanged, no temporary file',
          r.result == 16 and read(archive) == before and not temporary_files(WORK), r)

    part = path('nest.zip')
    if os.path.exists(part):
        os.remove(part)
    code, lines = tkhost('--reenter-with', 'redozip', 'split', win(archive), win(part),
                         '--mode', '0')
    reenter = [l for l in lines if l[0] == 'reenter']
    check('redozip inside a running split: 0, counts 0, nothing changed',
          reenter == [['reenter', '0', '0', '0']] and read(archive) == before and
          lines[-1][:2] == ['result', 'zipsplit'], lines[-4:])


def strong_entries():
    """Strong-encryption entries lose their decryption header and padding:
    the stored size changes and the local header is written again in
    place."""
    plain = text(12, 7000)
    crc = zlib.crc32(plain)
    extra = struct.pack('<HHHHHH', 0x0017, 8, 2, 0x660E, 128, 1)
    for what, tdes, encryption in (('AES random data, AES target', False, 4),
                                   ('AES random data, traditional target', False, 1),
                                   ('3DES random data, AES target', True, 3)):
        data = strong_entry(plain, PASSWORD.encode(), tdes=tdes)
        archive = save('strong.zip', hand_made([('s.txt', data, 0, 0x41, crc, len(plain), extra,
                                                 51, 0x20)]))
        r = redo(archive, encryption)
        after = read(archive)
        info = zipfile.ZipFile(archive).infolist()[0]
        header = local_header(after, info.header_offset)
        check('strong encryption, %s: re-encrypted, the local header rewritten with the new '
              'size, 7z t -p passes and gives the bytes' % what,
              r.counts == (1, 0) and r.result == 0 and header[4] == info.compress_size and
              info.compress_size != len(data) and sevenzip_ok(archive, PASSWORD)[0] and
              decrypted_7z(archive) == {'s.txt': plain}, (r, header[:6], info.compress_size))


def written_while_tested():
    """With an AES target each entry goes to the new file while it is
    tested; what the test fails or does not read to its end is taken back."""
    data = text(14, 30000)
    junk = random.Random(14).randbytes(60000)
    stored = raw_deflate(data) + junk
    archive = save('junk.zip', hand_made([('junk.txt', stored, 8, 0, zlib.crc32(data),
                                           len(data), b'', 20, 0x20)]))
    r = redo(archive, 4)
    after = read(archive)
    info = zipfile.ZipFile(archive).infolist()[0]
    start = info.header_offset + 30 + len(info.filename) + len(info.extra)
    written = after[start:start + info.compress_size]
    # 7z refuses the junk as it did before; the AES model, given the salt,
    # must give the same bytes, authentication code included.
    check('bytes behind the Deflate stream the test never reads: carried, encrypted, whole',
          r.counts == (1, 0) and r.result == 0 and
          written == ae_model_encrypt(stored, PASSWORD.encode(), written[:16], 3),
          (r, info.compress_size, len(stored)))

    big = random.Random(15).randbytes(3 << 20)
    bad = ('bad.bin', big, 0, 0, zlib.crc32(big) ^ 1, len(big), b'', 20, 0x20)
    sound = deflated('sound.txt', text(15, 8000))
    archive = save('late.zip', hand_made([sound, bad]))
    r = redo(archive, 4)
    after = read(archive)
    kept = hand_made([bad])[:30 + len('bad.bin') + len(big)]
    check('a 3 MiB entry failing its CRC last: taken back and copied as it was, the file cut '
          'behind the directory',
          r.counts == (1, 1) and r.result == 0 and kept in after and
          after.endswith(struct.pack('<IHHHH', 0x06054B50, 0, 0, 2, 2)[:12] + after[-10:]) and
          len(after) == after.index(kept) + len(kept) + 46 * 2 + len('sound.txt') +
          len('bad.bin') + 11 + 22 and sevenzip_tests(archive, 'sound.txt'), r)


def leading_bytes():
    stub = os.path.join(BIN, 'sfxstub', 'sfxstub-std-a-en.exe')
    archive = made_by('zip', 'inner.zip')
    sfx = path('setup.exe')
    subprocess.run(['python3', os.path.join(SOURCE, 'tests', 'tools', 'mksfx.py'), '--stub', stub,
                    '--zip', archive, '--out', sfx], check=True, capture_output=True)
    before = read(sfx)
    first = min(i.header_offset for i in zipfile.ZipFile(sfx).infolist())
    r = redo(sfx, 4)
    after = read(sfx)
    check('a self-extracting file keeps its first bytes and passes 7z t -p',
          r.counts == (3, 0) and r.result == 0 and after[:first] == before[:first] and
          sevenzip_ok(sfx, PASSWORD)[0], r)


# --- Runs that end, the archive left as it was --------------------------------

def mount(folder, kb, read_only=False):
    os.makedirs(folder, exist_ok=True)
    subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=%dk,mode=0755' % kb, 'tmpfs', folder],
                   check=True)
    mounted.append(folder)


def failed_runs():
    data = text(11, 6000)
    stored = raw_deflate(data)
    # (the entry's AES strength, the target encryption); the salt is 4 + 4
    # times the strength long, so byte 30 lies in the data either way.
    for strength, encryption in ((3, 2), (1, 4)):
        bits = 64 + 64 * strength
        salt = os.urandom(4 + 4 * strength)
        body = bytearray(ae_model_encrypt(stored, PASSWORD.encode(), salt, strength))
        body[30] ^= 0x40
        item = ('ae.txt', bytes(body), 99, 1, 0, len(data), aes_extra(2, strength, 8), 51, 0x20)
        original = hand_made([item])
        archive = save('flipped.zip', original)
        r = redo(archive, encryption)
        check('an AE-2 entry over AES-%d with a flipped data byte, encryption %d: 1010 (code 55), '
              'result 2, unchanged, no temporary file' % (bits, encryption),
              r.result == 2 and any(c == 55 and 'Kann Datei nicht authentifizieren' in t
                                    for c, t in r.coded()) and
              read(archive) == original and not temporary_files(WORK), r)

    full = path('full')
    mount(full, 64)
    big = made_by('7z', 'big.zip', '-mx0')
    before = read(big)
    r = redo(big, 4, '--work', win(full))
    check('a full tmpfs work folder: 14, the archive unchanged, no temporary file',
          r.result == 14 and read(big) == before and not temporary_files(full), r)

    ro = path('ro')
    mount(ro, 512)
    shutil.copy(big, os.path.join(ro, 'ro.zip'))
    subprocess.run(['mount', '-o', 'remount,ro', ro], check=True)
    elsewhere = path('work')
    os.makedirs(elsewhere, exist_ok=True)
    r = redo(os.path.join(ro, 'ro.zip'), 4, '--work', win(elsewhere))
    check('an archive on a read-only mount, work folder elsewhere: 15 before anything is '
          'written',
          r.result == 15 and read(os.path.join(ro, 'ro.zip')) == before and
          not temporary_files(elsewhere) and not r.status(23), r)


def floppy(folder, kb):
    """A: on a fresh tmpfs of kb kilobytes."""
    subprocess.run([FLOPPY, 'mount', folder, str(kb)], check=True, stdout=subprocess.DEVNULL,
                   timeout=120)
    mounted.append(folder)


def refused_rewrite_and_cancel():
    plain = text(13, 7000)
    extra = struct.pack('<HHHHHH', 0x0017, 8, 2, 0x660E, 128, 1)
    original = hand_made([('s.txt', strong_entry(plain, PASSWORD.encode()), 0, 0x41,
                           zlib.crc32(plain), len(plain), extra, 51, 0x20)])
    archive = save('rewrite.zip', original)
    disk = path('floppy')
    floppy(disk, 512)
    try:
        r = redo(archive, 4, '--work', 'A:\\', options=('--setting', 'Tarlok/Rlhr=0'))
    finally:
        subprocess.run([FLOPPY, 'unmap'], stdout=subprocess.DEVNULL, timeout=120)
    check('a header that may not be rewritten on the removable work drive: 24, the archive '
          'unchanged, no temporary file',
          r.result == 24 and read(archive) == original and not temporary_files(disk), r)

    archive = made_by('python', 'cancel.zip')
    before = read(archive)
    r = redo(archive, 4, options=('--cancel-after', '2'))
    cancelled = [l for l in r.lines if l[0] in ('poll_cancel', 'report_extract_progress')
                 and l[-1].startswith('=> ')]
    check('a cancel while the first entry is tested: 9, the archive unchanged, no temporary '
          'file',
          r.result == 9 and cancelled == [['report_extract_progress', '=> 0']] and
          r.status(23)[-1].strip().startswith('Teste: ') and read(archive) == before and
          not temporary_files(WORK), r)


try:
    three_files_and_again()
    archives_of_every_maker()
    extended_local_headers()
    passwords()
    unchanged_entries()
    refusals_and_nesting()
    strong_entries()
    written_while_tested()
    leading_bytes()
    failed_runs()
    refused_rewrite_and_cancel()
finally:
    for folder in reversed(mounted):
        subprocess.run(['umount', folder])
finish()

#!/usr/bin/env python3
"""Extraction in the standard edition (automatic and silent, so that no one
clicks): the stub writes exactly the tree, bytes and modification times
that Info-ZIP unzip writes from the same archive; damaged entries and unsafe
names leave nothing under a real name and nothing outside the target.

    extract_test.py methods|damage|password|dialog|streamed|zip64
"""
import io
import os
import shutil
import struct
import subprocess
import sys
import zipfile

import stubtest as st
import refused_names  # noqa: E402 (stubtest puts tests/tools on the path)

group = sys.argv[1] if len(sys.argv) > 1 else 'methods'
work = st.workdir('extract-' + group)
results = st.Results()
STUB = st.stub('sfxstub-std-en')
QUIET = ['--flag', 'SFX_AUTO', '--flag', 'SFX_SILENT']


def tree(root):
    """{relative path: (bytes, mtime)} of every file and folder under root."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            if os.path.isdir(path):
                found[rel + '/'] = None
            else:
                found[rel] = (open(path, 'rb').read(), int(os.stat(path).st_mtime))
    return found


def source_tree():
    src = os.path.join(work, 'src')
    os.makedirs(os.path.join(src, 'folder', 'deeper'))
    os.makedirs(os.path.join(src, 'empty folder'))
    with open(os.path.join(src, 'numbers.txt'), 'w') as f:
        f.write(''.join('%d\n' % i for i in range(60000)))
    with open(os.path.join(src, 'folder', 'deeper', 'words.txt'), 'w') as f:
        f.write('the quick brown fox\n' * 5000)
    with open(os.path.join(src, 'folder', 'random.bin'), 'wb') as f:
        f.write(os.urandom(70000))
    open(os.path.join(src, 'empty.txt'), 'w').close()
    # Even seconds: the stub sets the times from the DOS date and time, which
    # count two-second steps (unzip takes the exact time of an extra field).
    for i, path in enumerate(['numbers.txt', 'folder/deeper/words.txt', 'empty.txt',
                              'folder/random.bin']):
        t = 1262304000 + 86400 * 400 * i + 3 * 3600 + 17 * 60 + 42
        os.utime(os.path.join(src, path), (t, t))
    return src


def extract(name, archive, mksfx_args=(), expect_box=None, password=None, stub=STUB):
    """Makes name.exe with the target folder name/out, runs it, types the
    password when one is given (None: no password dialog expected; "": the
    dialog is cancelled), answers a box when one is expected; the exit
    code, the out folder and the box."""
    out = os.path.join(work, name, 'out')
    os.makedirs(out)
    exe = st.mksfx(os.path.join(work, name, name + '.exe'), stub, archive, '--folder',
                   st.windows_path(out), *QUIET, *mksfx_args)
    run = st.Run(exe)
    try:
        if password is not None:
            dialog = run.expect('Please type the')
            if dialog is None:
                return None, out, None
            if password:
                dialog.set(402, password)
                dialog.click(st.IDOK)
            else:
                dialog.click(st.IDCANCEL)
        box = run.answer(expect_box, st.IDOK) if expect_box else None
        return run.finish(60), out, box
    finally:
        run.kill()


def oracle(archive, options=()):
    out = os.path.join(work, 'oracle-' + os.path.basename(archive))
    os.makedirs(out)
    subprocess.run(['unzip', '-q'] + list(options) + [archive, '-d', out], check=True,
                   env=dict(os.environ, TZ='UTC'))
    return tree(out)


def methods():
    src = source_tree()
    archives = []
    for level in ('-0', '-6', '-9'):
        path = os.path.join(work, 'zip%s.zip' % level)
        subprocess.run(['zip', '-q', '-r', level, path, '.'], cwd=src, check=True,
                       env=dict(os.environ, TZ='UTC'))
        archives.append(('zip' + level, path))
    for method in ('Deflate64', 'Copy', 'Deflate'):
        path = os.path.join(work, '7z-%s.zip' % method)
        subprocess.run(['7z', 'a', '-tzip', '-mm=' + method, '-bd', path, '.'], cwd=src,
                       check=True, stdout=subprocess.DEVNULL, env=dict(os.environ, TZ='UTC'))
        archives.append(('7z-' + method, path))
    for name, archive in archives:
        code, out, _ = extract(name, archive)
        got, want = tree(out), oracle(archive)
        diff = sorted(k for k in set(got) | set(want) if got.get(k) != want.get(k))
        results.check(name, code == 0 and not diff, 'exit %s, differs: %s' % (code, diff[:5]))
    names()


def host_of(data, name, host):
    """The archive with the central record of the entry stored as name
    (bytes, last in the file there) made on host instead."""
    data = bytearray(data)
    at = data.rindex(name) - 46
    assert data[at:at + 4] == b'PK\x01\x02'
    data[at + 5] = host  # the upper byte of the version made by
    return bytes(data)


def names():
    """Names as Info-ZIP zip stores them on Linux: the system's UTF-8 bytes,
    host 3, bit 11 clear. They come out as they were; a name from Unix that
    is not UTF-8 and one from DOS keep the ANSI code page (1252 here)."""
    src = os.path.join(work, 'names')
    stored = [b'caf\xc3\xa9.txt', '日本語.txt'.encode(), 'Fotos/Größe/Übersicht.txt'.encode(),
              b'latin-\xe9t\xe9.txt', b'dos-caf\xc3\xa9.txt']
    for name in stored:
        path = os.path.join(os.fsencode(src), name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(b'contents of ' + name + b'\n')
    archive = os.path.join(work, 'names.zip')
    subprocess.run(['zip', '-q', '-r', archive, '.'], cwd=src, check=True)
    data = open(archive, 'rb').read()
    open(archive, 'wb').write(host_of(data, b'dos-caf\xc3\xa9.txt', 0))
    flags = {z.flag_bits & 0x800 for z in zipfile.ZipFile(archive).infolist()}
    code, out, _ = extract('names', archive)
    got = tree(out)
    want = {'café.txt', '日本語.txt', 'Fotos/', 'Fotos/Größe/', 'Fotos/Größe/Übersicht.txt',
            'latin-été.txt', 'dos-cafÃ©.txt'}
    contents = {k: v[0] for k, v in got.items() if v}
    results.check('names from zip on Linux', code == 0 and flags == {0} and set(got) == want and
                  contents['café.txt'] == b'contents of caf\xc3\xa9.txt\n' and
                  contents['dos-cafÃ©.txt'] == b'contents of dos-caf\xc3\xa9.txt\n',
                  'exit %s, bit 11 %s, got %s' % (code, flags, sorted(got)))


def damage():
    bad = st.bad_crc_zip(work)
    code, out, box = extract('bad-crc', bad, expect_box='Bad CRC')
    left = sorted(os.listdir(out))
    results.check('bad crc', code == 2 and box is not None and left == ['first.txt'] and
                  'ZIP damaged: file ' in box.text() and 'second.txt: Bad CRC.  Possible cause: '
                  'file transfer error.' in box.text(), 'exit %s, left %s' % (code, left))

    # Unsafe names are left out, the walk goes on, and the run ends with 2.
    unsafe = os.path.join(work, 'unsafe.zip')
    names = ['../x1', 'a/../../x2', '//s/h/x3', 'C:/x4', 'CON', 'nul.txt', 'com1', 'CONIN$',
             'conout$.log', 'trail.', 'trail ', 'dir./x6', 'good/kept.txt', 'plain.txt']
    with zipfile.ZipFile(unsafe, 'w', zipfile.ZIP_DEFLATED) as z:
        for n in names:
            z.writestr(zipfile.ZipInfo(n), 'data of %s\n' % n)
    code, out, _ = extract('unsafe', unsafe)
    outside = sorted(os.listdir(os.path.join(work, 'unsafe')))
    results.check('unsafe names', code == 2 and tree(out).keys() == {'good/', 'good/kept.txt',
                                                                   'plain.txt'} and
                  outside == ['out', 'unsafe.exe'],
                  'exit %s, got %s, beside %s' % (code, sorted(tree(out)), outside))

    # Names made on Linux and macOS, the table every extracting program
    # answers alike (refused_names.py).
    for title, rows in refused_names.CASES:
        tag = 'refused-%d' % len(rows)
        archive = refused_names.archive(os.path.join(work, tag + '.zip'), rows)
        code, out, _ = extract(tag, archive)
        got = {k: v[0] if v else None for k, v in tree(out).items()}
        results.check(title, code == refused_names.exit_code(rows) and
                      got == refused_names.expected(rows),
                      'exit %s, got %s' % (code, sorted(got.items())))


def password():
    src = source_tree()
    archives = []
    zipped = os.path.join(work, 'zip-e.zip')
    subprocess.run(['zip', '-q', '-r', '-e', '-P', 'secret', zipped, '.'], cwd=src, check=True,
                   env=dict(os.environ, TZ='UTC'))
    archives.append(('zip -e', zipped))
    # 7-Zip writes data descriptors: the check byte is then the DOS time's.
    sevenzip = os.path.join(work, '7z-zipcrypto.zip')
    subprocess.run(['7z', 'a', '-tzip', '-mem=ZipCrypto', '-psecret', '-bd', sevenzip, '.'],
                   cwd=src, check=True, stdout=subprocess.DEVNULL, env=dict(os.environ, TZ='UTC'))
    archives.append(('7z zipcrypto', sevenzip))
    flag = ['--flag', 'SFX_ENCRYPTED']
    for name, archive in archives:
        tag = name.replace(' ', '-')
        code, out, _ = extract(tag, archive, flag, password='secret')
        got, want = tree(out), oracle(archive, ['-P', 'secret'])
        diff = sorted(k for k in set(got) | set(want) if got.get(k) != want.get(k))
        results.check(name + ' right password', code == 0 and not diff,
                      'exit %s, differs: %s' % (code, diff[:5]))
    for name, typed, text in [('wrong', 'wrong', 'Incorrect password specified'),
                              ('too-long', 'secret' + 'x' * 94, 'Incorrect password specified')]:
        code, out, box = extract('password-' + name, zipped, flag, password=typed,
                                 expect_box=text)
        results.check('password ' + name, code == 2 and box is not None and
                      not [k for k in tree(out) if not k.endswith('/')],
                      'exit %s, box %s, got %s' % (code, box is not None, sorted(tree(out))))
    # The run is automatic and silent: its dialog is out of sight, so the
    # Cancel has to end it as the user's cancel.
    code, out, _ = extract('password-cancel', zipped, flag, password='')
    results.check('password cancelled: the run ends, exit 0, nothing written',
                  code == 0 and not tree(out), 'exit %s, got %s' % (code, sorted(tree(out))))


class Unseekable(io.RawIOBase):
    """A stream zipfile cannot seek back in: it writes data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def splice(*archives):
    """One archive of the entries of all, in order: the local records of each
    one after the other and one central directory, its offsets moved."""
    local, central, count = b'', b'', 0
    for data in archives:
        end = data.rindex(b'PK\x05\x06')
        entries, size, offset = struct.unpack_from('<HII', data, end + 10)
        records = bytearray(data[offset:offset + size])
        at = 0
        for _ in range(entries):
            struct.pack_into('<I', records, at + 42,
                             struct.unpack_from('<I', records, at + 42)[0] + len(local))
            at += 46 + sum(struct.unpack_from('<HHH', records, at + 28))
        local += data[:offset]
        central += bytes(records)
        count += entries
    return local + central + struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, count, count,
                                         len(central), len(local), 0)


def bare_descriptor(data):
    """The one-entry stream archive with its data descriptor's signature cut
    out (readers accept the descriptor without it)."""
    at = data.index(b'PK\x07\x08')
    data = bytearray(data[:at] + data[at + 4:])
    end = data.rindex(b'PK\x05\x06')
    struct.pack_into('<I', data, end + 16, struct.unpack_from('<I', data, end + 16)[0] - 4)
    return bytes(data)


def zip64_end_records(data):
    """The archive with a Zip64 end record and locator in front of its end
    record, whose directory offset is then marked."""
    end = data.rindex(b'PK\x05\x06')
    count, size, offset = struct.unpack_from('<HII', data, end + 10)
    record = struct.pack('<IQHHIIQQQQ', 0x06064B50, 44, 45, 45, 0, 0, count, count, size, offset)
    locator = struct.pack('<IIQI', 0x07064B50, 0, end, 1)
    tail = bytearray(data[end:])
    struct.pack_into('<I', tail, 16, 0xFFFFFFFF)
    return data[:end] + record + locator + bytes(tail)


# An empty archive after the one-part marker "PK00": spliced in front, it
# puts the marker before the first local header.
ONE_PART_MARKER = b'PK00' + struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 0, 0, 0, 4, 0)


def streamed():
    """Entries written to a stream: bit 3, no sizes or CRC in the local
    header, the data descriptor after the data (with 64-bit sizes when zip
    writes a Zip64 record), a normal entry behind them. Then the stored
    stream entry behind the one-part marker, with a descriptor without its
    signature, and with its directory found through Zip64 end records."""
    text = b'hello ' * 3000
    normal = os.path.join(work, 'normal.zip')
    with zipfile.ZipFile(normal, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('second.txt', 'second entry\n' * 200)
    cases = []
    for name, options in [('zip-pipe', []), ('zip-pipe-fz', ['-fz-'])]:
        piped = subprocess.run(['zip', '-q'] + options + ['-', '-'], input=text,
                               stdout=subprocess.PIPE, check=True).stdout
        cases.append((name, piped))
    stream = Unseekable()
    with zipfile.ZipFile(stream, 'w', zipfile.ZIP_STORED) as z:
        z.writestr('stored.txt', b'stored ' * 3000)
    cases.append(('stored-stream', bytes(stream.data)))
    for name, first in cases:
        flags, compressed = struct.unpack_from('<H10xI', first, 6)
        archive = os.path.join(work, name + '.zip')
        open(archive, 'wb').write(splice(first, open(normal, 'rb').read()))
        code, out, _ = extract(name, archive)
        got, want = tree(out), oracle(archive)
        got = {k: v and v[0] for k, v in got.items()}  # stream entries: the time of the run
        want = {k: v and v[0] for k, v in want.items()}
        results.check(name, flags & 8 and compressed in (0, 0xFFFFFFFF) and code == 0 and
                      got == want and len(got) == 2, 'exit %s, got %s' % (code, sorted(got)))

    # want: the tree of the stored stream case, the last above. The walk
    # ends at the records behind the directory: at a Zip64 end record as at
    # the end record.
    stored, second = cases[2][1], open(normal, 'rb').read()
    for name, data in [('bare-descriptor', splice(bare_descriptor(stored), second)),
                       ('one-part-marker', splice(ONE_PART_MARKER, stored, second)),
                       ('zip64-end-records', zip64_end_records(splice(stored, second)))]:
        archive = os.path.join(work, name + '.zip')
        open(archive, 'wb').write(data)
        code, out, _ = extract(name, archive)
        got = {k: v and v[0] for k, v in tree(out).items()}
        results.check(name, code == 0 and got == want, 'exit %s, got %s' % (code, sorted(got)))

    # A central size that reaches beyond the entry's room: the corrupt
    # message, the entry not written.
    data = bytearray(splice(cases[1][1], open(normal, 'rb').read()))
    central = data.rindex(b'PK\x01\x02', 0, data.rindex(b'PK\x01\x02'))
    struct.pack_into('<I', data, central + 20, 0x7FFFFFF0)
    bad = os.path.join(work, 'bad-central.zip')
    open(bad, 'wb').write(data)
    code, out, box = extract('bad-central', bad, expect_box='header corrupt')
    results.check('damaged central size', code == 2 and box is not None and
                  st.HEADER_CORRUPT in st.screen_text(box) and not os.listdir(out),
                  'exit %s, box %s, left %s' % (code, box is not None, os.listdir(out)))


def with_empty_zip64_block(data):
    """The one-entry archive with an empty Zip64 block (id 1, no data) at
    the end of its local extra field; the data and the directory move 4
    bytes on."""
    name_length, extra_length = struct.unpack_from('<HH', data, 26)
    at = 30 + name_length + extra_length
    data = bytearray(data[:at] + struct.pack('<HH', 1, 0) + data[at:])
    struct.pack_into('<H', data, 28, extra_length + 4)
    end = data.rindex(b'PK\x05\x06')
    struct.pack_into('<I', data, end + 16, struct.unpack_from('<I', data, end + 16)[0] + 4)
    return bytes(data)


def zip64():
    """Zip64 records as tools write them, through the standard edition and
    the one with AES (which reads the local extra field): Info-ZIP's -fz
    (both sizes of every local header in a Zip64 record, a Zip64 end
    record and locator); Python's zipfile with its limits lowered as if the
    archive were large (Zip64 records in the directory, local-header offsets
    among them, and a Zip64 end record); a stream entry with an empty Zip64
    block in its local extra field, whose data descriptor keeps 32-bit
    sizes. Every file comes out as unzip extracts it, and the walk ends
    without a complaint at the records behind the directory."""
    src = source_tree()
    fz = os.path.join(work, 'zip-fz.zip')
    subprocess.run(['zip', '-q', '-r', '-fz', fz, '.'], cwd=src, check=True,
                   env=dict(os.environ, TZ='UTC'))
    python = os.path.join(work, 'python-zip64.zip')
    limits = zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT
    zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = 1000, 2
    try:
        with zipfile.ZipFile(python, 'w', zipfile.ZIP_DEFLATED) as z:
            for folder, _, files in sorted(os.walk(src)):
                for name in sorted(files):
                    path = os.path.join(folder, name)
                    z.write(path, os.path.relpath(path, src))
    finally:
        zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = limits
    stream = Unseekable()
    with zipfile.ZipFile(stream, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('streamed.txt', b'streamed ' * 3000)
    normal = io.BytesIO()
    with zipfile.ZipFile(normal, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('second.txt', 'second entry\n' * 200)
    empty = os.path.join(work, 'empty-zip64-block.zip')
    open(empty, 'wb').write(splice(with_empty_zip64_block(bytes(stream.data)),
                                   normal.getvalue()))

    for archive, zip64_end in [(fz, True), (python, True), (empty, False)]:
        data = open(archive, 'rb').read()
        want = {k: v and v[0] for k, v in oracle(archive).items()}
        for stub in ('sfxstub-std-en', 'sfxstub-std-a-en'):
            name = os.path.basename(archive)[:-4] + '-' + stub
            code, out, _ = extract(name, archive, stub=st.stub(stub))
            got = {k: v and v[0] for k, v in tree(out).items()}
            results.check(name, code == 0 and got == want and len(got) > 1 and
                          (b'PK\x06\x06' in data) == zip64_end,
                          'exit %s, got %s, want %s' % (code, sorted(got), sorted(want)))


def reg(*args):
    subprocess.run([st.winauto.WINE_RUN, 'reg'] + list(args), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def read_log(path, seconds=20):
    st.winauto.wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 0, seconds)
    return open(path, encoding='utf-8', errors='replace').read() if os.path.exists(path) else ''


def dialog():
    archive = os.path.join(work, 'two.zip')
    with zipfile.ZipFile(archive, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('readme.tkrec', 'read me\n')
        z.writestr('other.txt', 'other\n' * 10)
    recorder = st.windows_path(st.winauto.tool('recorder.exe'))
    log = os.path.join(work, 'recorder.log')
    env_log = {'RECORDER_LOG': st.windows_path(log)}
    os.environ.update(env_log)

    # The file opened afterwards, with its parameters and the -args text.
    reg('add', 'HKCR\\.tkrec', '/ve', '/d', 'tkrecfile', '/f')
    reg('add', 'HKCR\\tkrecfile\\shell\\open\\command', '/ve', '/d',
        '"%s" "%%1" %%*' % recorder, '/f')
    try:
        out = os.path.join(work, 'open-after')
        os.makedirs(out)
        exe = st.mksfx(os.path.join(work, 'open-after.exe'), STUB, archive, '--folder',
                       st.windows_path(out), '--flag', 'SFX_AUTO', '--command', 'readme.tkrec',
                       '--parameters', 'first')
        run = st.Run(exe, raw='-args="second arg"')
        code = run.finish(30)
        run.kill()
        text = read_log(log)
        results.check('open after unzipping', code == 0 and 'readme.tkrec' in text and
                      'first second arg' in text and
                      ('cwd=' + st.windows_path(out)).lower() in text.lower(), text)
    finally:
        reg('delete', 'HKCR\\.tkrec', '/f')
        reg('delete', 'HKCR\\tkrecfile', '/f')

    # Run starts the main archiver's registered command with the own path.
    os.remove(log) if os.path.exists(log) else None
    reg('add', 'HKCR\\tarlok\\shell\\open\\command', '/ve', '/d',
        '"%s" "%%1"' % recorder, '/f')
    try:
        exe = st.mksfx(os.path.join(work, 'run main.exe'), STUB, archive)
        run = st.Run(exe)
        main = run.expect('run main.exe')
        if main:
            main.click(113)
        code = run.finish(30)
        run.kill()
        text = read_log(log)
        results.check('run main archiver', code == 0 and
                      '"%s"' % st.windows_path(exe).lower() in text.lower(), text)
    finally:
        reg('delete', 'HKCR\\tarlok', '/f')

    # The overwrite question: No skips the entry, Cancel ends without failure.
    for answer, button, expected_code in [('no', st.IDNO, 0), ('cancel', st.IDCANCEL, 0)]:
        out = os.path.join(work, 'overwrite-' + answer)
        os.makedirs(out)
        with open(os.path.join(out, 'other.txt'), 'w') as f:
            f.write('keep me')
        exe = st.mksfx(os.path.join(work, 'overwrite-%s.exe' % answer), STUB, archive,
                       '--folder', st.windows_path(out))
        run = st.Run(exe)
        main = run.expect('overwrite-%s.exe' % answer)
        if main:
            main.click(st.IDOK)
        question = run.answer('already exists.  Overwrite file?', button, owner=main)
        if answer == 'no':
            done = run.answer('1 file(s) unzipped successfully', st.IDOK, owner=main)
            if main:
                main.click(st.IDCANCEL)
        code = run.finish(30)
        run.kill()
        kept = open(os.path.join(out, 'other.txt')).read()
        results.check('overwrite ' + answer, question is not None and code == expected_code and
                      kept == 'keep me' and (answer != 'no' or done is not None),
                      'exit %s, kept %r' % (code, kept))


{'methods': methods, 'damage': damage, 'password': password, 'dialog': dialog,
 'streamed': streamed, 'zip64': zip64}[group]()
sys.exit(results.finish())

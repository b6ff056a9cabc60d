#!/usr/bin/env python3
"""AES and PPMd in the standard edition's stubs, against 7-Zip.

    methods_test.py aes|matrix en|de

aes: 7-Zip's AES-128/192/256 over stored, Deflate and PPMd entries, an AE-1
variant (CRC compared) and plain PPMd extract the bytes 7-Zip extracts; a
flipped authentication code, a wrong uncompressed size and a wrong password
give their messages and leave nothing under a real name.
matrix: every standard configuration of a language extracts what it can
decode and shows its own message for a method it lacks, leaving no file of
that method.
"""
import os
import struct
import subprocess
import sys
import zipfile
import zlib

import stubtest as st

group = sys.argv[1] if len(sys.argv) > 1 else 'aes'
work = os.path.abspath(st.workdir('methods-' + group))
results = st.Results()
QUIET = ['--flag', 'SFX_AUTO', '--flag', 'SFX_SILENT']
PASSWORD = 'secret'


def source_tree():
    src = os.path.join(work, 'src')
    os.makedirs(os.path.join(src, 'folder'))
    with open(os.path.join(src, 'numbers.txt'), 'w') as f:
        f.write(''.join('%d\n' % i for i in range(60000)))
    with open(os.path.join(src, 'folder', 'random.bin'), 'wb') as f:
        f.write(os.urandom(70000))
    with open(os.path.join(src, 'small.txt'), 'w') as f:
        f.write('small\n')
    return src


def sevenzip(name, src, *options):
    path = os.path.join(work, name + '.zip')
    subprocess.run(['7z', 'a', '-tzip', '-bd', path, '.'] + list(options), cwd=src, check=True,
                   stdout=subprocess.DEVNULL)
    return path


def oracle(archive):
    out = os.path.join(work, 'oracle-' + os.path.basename(archive))
    subprocess.run(['7z', 'x', '-bd', '-p' + PASSWORD, '-o' + out, archive], check=True,
                   stdout=subprocess.DEVNULL)
    return st.file_tree(out)


def patched(archive, name, change):
    """A copy of archive in which change(data, info, data_offset) edited
    the bytes of each file entry (info from the central directory)."""
    data = bytearray(open(archive, 'rb').read())
    with zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            if info.is_dir():
                continue
            at = info.header_offset
            n, e = struct.unpack_from('<HH', data, at + 26)
            change(data, info, at, at + 30 + n + e)
    path = os.path.join(work, name + '.zip')
    open(path, 'wb').write(data)
    return path


def run(name, stub, archive, password=PASSWORD, box=None, encrypted=True):
    """Runs archive made into name.exe with stub; the exit code, the files
    extracted and the text of the box answered (box: any box expected)."""
    out = os.path.join(work, name, 'out')
    os.makedirs(out)
    args = QUIET + (['--flag', 'SFX_ENCRYPTED'] if encrypted else [])
    exe = st.mksfx(os.path.join(work, name, name + '.exe'), st.stub(stub), archive, '--folder',
                   st.windows_path(out), *args)
    proc = st.Run(exe)
    shown = None
    try:
        if encrypted:
            dialog = proc.expect('Bitte geben Sie' if stub.endswith('-de') else 'Please type the')
            if dialog is None:
                return None, {}, None
            dialog.set(402, password)
            dialog.click(st.IDOK)
        if box:
            # The message box, not the main dialog whose caption goes on.
            found = []
            st.winauto.wait_until(lambda: found.extend(
                d for d in proc.dialogs() if d.caption == st.CAPTION) or found, 20)
            dialog = found[0] if found else None
            if dialog is not None:
                shown = st.screen_text(dialog)
                dialog.click(st.IDOK)
        return proc.finish(60), st.file_tree(out), shown
    finally:
        proc.kill()


def aes():
    src = source_tree()
    stub = 'sfxstub-std-ap-en'
    cases = [('aes128-copy', '-mm=Copy', '-mem=AES128'),
             ('aes192-deflate', '-mm=Deflate', '-mem=AES192'),
             ('aes256-ppmd', '-mm=PPMd', '-mem=AES256'),
             ('aes256-deflate', '-mm=Deflate', '-mem=AES256')]
    archives = {}
    for name, method, cipher in cases:
        archives[name] = sevenzip(name, src, method, cipher, '-p' + PASSWORD)
    archives['ppmd'] = sevenzip('ppmd', src, '-mm=PPMd')
    want = st.file_tree(src)

    # AE-1: vendor version 1 and the real CRC in the local header.
    def ae1(data, info, at, start):
        n, e = struct.unpack_from('<HH', data, at + 26)
        extra = at + 30 + n
        while extra + 4 <= at + 30 + n + e:
            tag, size = struct.unpack_from('<HH', data, extra)
            if tag == 0x9901:
                struct.pack_into('<H', data, extra + 4, 1)
            extra += 4 + size
        name = info.filename
        struct.pack_into('<I', data, at + 14, zlib.crc32(want[name.replace('/', os.sep)]))
    archives['ae1'] = patched(archives['aes256-deflate'], 'ae1', ae1)
    for name, archive in archives.items():
        code, got, _ = run(name, stub, archive, encrypted=name != 'ppmd')
        results.check(name, code == 0 and got == want and
                      # (the AE-1 copy's local headers differ from its directory)
                      (name == 'ae1' or want == oracle(archive)),
                      'exit %s, differs: %s' % (code, sorted(k for k in set(got) | set(want)
                                                             if got.get(k) != want.get(k))))

    # An AE-1 entry's CRC is compared; an AE-2 entry's is not stored.
    def bad_crc(data, info, at, start):
        struct.pack_into('<I', data, at + 14, struct.unpack_from('<I', data, at + 14)[0] ^ 1)
    damaged = [
        ('mac', archives['aes256-deflate'],
         lambda data, info, at, start: data.__setitem__(start + info.compress_size - 1,
                                                        data[start + info.compress_size - 1] ^ 1),
         'Unable to authenticate file'),
        ('size', archives['aes128-copy'],
         lambda data, info, at, start: struct.pack_into('<I', data, at + 22, info.file_size + 1),
         'The size of the extracted file'),
        ('ae1-crc', archives['ae1'], bad_crc, 'Bad CRC'),
    ]
    for name, archive, change, text in damaged:
        code, got, shown = run('damaged-' + name, stub, patched(archive, 'damaged-' + name, change),
                               box=True)
        results.check('damaged ' + name, code == 2 and shown is not None and text in shown
                      and not got, 'exit %s, box %r, files %s' % (code, shown, sorted(got)))
    code, got, shown = run('wrong-password', stub, archives['aes128-copy'], password='wrong',
                           box=True)
    results.check('wrong password', code == 2 and shown is not None and
                  'Incorrect password specified' in shown and not got,
                  'exit %s, box %r' % (code, shown))


def lacking(archive):
    """The files an archive holds with PPMd or AES (method 98 or 99)."""
    with zipfile.ZipFile(archive) as z:
        return {i.filename.replace('/', os.sep) for i in z.infolist()
                if i.compress_type in (98, 99)}


def matrix():
    src = source_tree()
    want = st.file_tree(src)
    ppmd = sevenzip('ppmd', src, '-mm=PPMd')
    aes = sevenzip('aes', src, '-mm=Deflate', '-mem=AES256', '-p' + PASSWORD)
    # What a configuration without the method shows (English, German).
    lacks_ppmd = ('Unsupported compression method', 'Kompressionsmethode')
    # Without AES an AES entry is read as a traditional one: its header check
    # fails, or (one time in 256) the CRC check after it.
    lacks_aes = ('Incorrect password specified', 'Bad CRC', 'Falsches Kennwort', 'CRC')
    lang = sys.argv[2] if len(sys.argv) > 2 else 'en'
    for aes_on in (False, True):
        for ppmd_on in (False, True):
            stub = 'sfxstub-std-%s%s' % ('a' * aes_on + 'p' * ppmd_on + '-' * (aes_on or ppmd_on),
                                         lang)
            for method, archive, has, texts in [('ppmd', ppmd, ppmd_on, lacks_ppmd),
                                                ('aes', aes, aes_on, lacks_aes)]:
                name = '%s-%s' % (stub, method)
                code, got, shown = run(name, stub, archive, box=not has,
                                       encrypted=method == 'aes')
                if has:
                    ok = code == 0 and got == want
                else:
                    ok = (code == 2 and shown is not None and
                          any(t in shown for t in texts) and
                          not [k for k in got if k in lacking(archive)])
                results.check(name, ok, 'exit %s, box %r, files %s' % (code, shown,
                                                                       sorted(got)[:4]))


{'aes': aes, 'matrix': matrix}[group]()
sys.exit(results.finish())

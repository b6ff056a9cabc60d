"""What the engine's zip-side tests ask of an archive: the oracles' tests
(Info-ZIP's unzip, 7-Zip, Python's zipfile, each where it can decode the
methods), the files an oracle extracts, and the raw bytes of each entry
(local header, data, descriptor) so that a test can see an entry copied
byte for byte."""
import io
import os
import shutil
import struct
import subprocess
import zipfile

# What each oracle decodes: unzip 6.0 has no PPMd and no AES; Python's
# zipfile has neither Deflate64 nor PPMd nor AES.
UNZIP_METHODS = {0, 8, 9, 12}
PYTHON_METHODS = {0, 8, 12}


def _methods(path):
    """The real methods of an archive's entries (AES entries count as 99)."""
    with zipfile.ZipFile(path) as z:
        return {i.compress_type for i in z.infolist()}


def unzip_ok(path, password=None):
    p = ['-P', password] if password is not None else []
    r = subprocess.run(['unzip', '-tq', *p, path], capture_output=True)
    return r.returncode == 0, r.stdout + r.stderr


def sevenzip_ok(path, password=None):
    r = subprocess.run(['7z', 't', '-tzip', '-p' + (password or ''), path], capture_output=True)
    return r.returncode == 0 and b'WARNING' not in r.stdout, r.stdout + r.stderr


def python_ok(path, password=None):
    try:
        with zipfile.ZipFile(path) as z:
            if password is not None:
                z.setpassword(password.encode())
            return z.testzip() is None, b''
    except (zipfile.BadZipFile, RuntimeError, NotImplementedError) as e:
        return False, str(e).encode()


def oracle_problems(path, password=None, encrypted=False):
    """The oracles that fail the archive (each that can read its methods);
    empty when all pass. encrypted: AES or traditional entries, which
    Python tests only with the password and unzip only for the latter."""
    methods = _methods(path)
    checks = [('7z', sevenzip_ok)]
    if methods <= UNZIP_METHODS:
        checks.append(('unzip', unzip_ok))
    if methods <= PYTHON_METHODS and (not encrypted or password is not None):
        checks.append(('python', python_ok))
    problems = []
    for name, test in checks:
        ok, output = test(path, password)
        if not ok:
            problems.append((name, output[-400:]))
    return problems


def extract_with_7z(path, folder, password=None):
    """The files 7-Zip extracts, by stored name ('/' separators)."""
    if os.path.exists(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    subprocess.run(['7z', 'x', '-y', '-p' + (password or ''), '-o' + folder, path],
                   capture_output=True, check=True)
    return tree_files(folder)


def tree_files(folder):
    """{path below folder ('/' separators): bytes} of every file in it."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            full = os.path.join(root, name)
            files[os.path.relpath(full, folder).replace(os.sep, '/')] = open(full, 'rb').read()
    return files


def raw_entries(data):
    """{stored name: the bytes of its local header, data and descriptor}."""
    out = {}
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        infos = sorted(z.infolist(), key=lambda i: i.header_offset)
        ends = [i.header_offset for i in infos[1:]] + [z.start_dir]
        for info, end in zip(infos, ends):
            out[info.filename] = data[info.header_offset:end]
    return out


def local_header(data, offset):
    """(flags, method, dos time, crc, compressed, uncompressed, name, extra)
    of the local header at offset."""
    (_, _, flags, method, time, date, crc, csize, usize, nlen,
     elen) = struct.unpack_from('<IHHHHHIIIHH', data, offset)
    name = data[offset + 30:offset + 30 + nlen]
    extra = data[offset + 30 + nlen:offset + 30 + nlen + elen]
    return flags, method, (date << 16) | time, crc, csize, usize, name, extra


def extra_blocks(extra):
    """[(header id, data)] of an extra field."""
    blocks = []
    at = 0
    while at + 4 <= len(extra):
        hid, size = struct.unpack_from('<HH', extra, at)
        blocks.append((hid, extra[at + 4:at + 4 + size]))
        at += 4 + size
    return blocks


def dos_datetime(year, month, day, hour=0, minute=0, second=0):
    """The 32-bit DOS date-time, date in the high half."""
    date = ((year - 1980) << 9) | (month << 5) | day
    time = (hour << 11) | (minute << 5) | (second // 2)
    return (date << 16) | time

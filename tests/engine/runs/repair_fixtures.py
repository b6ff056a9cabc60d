"""Damaged archives for the repair tests: sound archives made by Info-ZIP's
zip (to a file, into a pipe, with -fz), 7-Zip (Deflate, PPMd, AES),
Python's zipfile (to a file, into a pipe, forced Zip64) and our own zip
run, and the patches that damage them. Every patch takes the archive's
bytes and returns the damaged bytes; the offsets it needs it reads from
the archive itself (local headers walked from the first one)."""
import io
import os
import random
import struct
import subprocess
import zipfile

NAMES = ['a.txt', 'b.bin', 'sub/c.txt', 'sub/d.txt']


def text(seed, size):
    rnd = random.Random(seed)
    words = [b'alpha', b'beta', b'gamma', b'delta', b'epsilon', b'\n']
    return b' '.join(rnd.choice(words) for _ in range(size // 6))[:size]


def make_tree(folder):
    """The sources: {stored name: bytes}, written below folder."""
    files = {'a.txt': text(1, 40000), 'b.bin': random.Random(2).randbytes(9000),
             'sub/c.txt': text(3, 30000), 'sub/d.txt': text(4, 12000)}
    for name, data in files.items():
        full = os.path.join(folder, name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'wb') as f:
            f.write(data)
    return files


class _Unseekable(io.RawIOBase):
    """A stream that cannot seek: zipfile writes descriptors into it."""

    def __init__(self, out):
        self.out = out

    def writable(self):
        return True

    def write(self, b):
        return self.out.write(b)


def make_archive(maker, archive, folder, zip_with_tkhost=None, password=None):
    """One archive of the tree's files by maker: zip, zip-fz, zip-pipe,
    zip-fz-pipe, zip-encrypted, 7z, 7z-ppmd, 7z-aes, 7z-aes-ppmd, python, python-pipe,
    python-zip64, ours (zip_with_tkhost(archive, folder, names) makes it)."""
    if os.path.exists(archive):
        os.remove(archive)
    names = NAMES
    if maker in ('zip', 'zip-fz'):
        options = ['-fz'] if maker == 'zip-fz' else []
        subprocess.run(['zip', '-qX', *options, archive, *names], cwd=folder, check=True)
    elif maker == 'zip-encrypted':
        subprocess.run(['zip', '-qX', '-P', password, archive, *names], cwd=folder, check=True)
    elif maker in ('zip-pipe', 'zip-fz-pipe'):
        options = ['-fz'] if maker == 'zip-fz-pipe' else []
        with open(archive, 'wb') as out:
            subprocess.run(['zip', '-qX', *options, '-', *names], cwd=folder, check=True,
                           stdout=out)
    elif maker.startswith('7z'):
        options = {'7z': [], '7z-ppmd': ['-m0=PPMd'], '7z-aes': ['-mem=AES256', '-p' + str(password)],
                   '7z-aes-ppmd': ['-m0=PPMd', '-mem=AES256', '-p' + str(password)]}[maker]
        subprocess.run(['7z', 'a', '-tzip', '-mx5', *options, archive, *names], cwd=folder,
                       check=True, capture_output=True)
    elif maker.startswith('python'):
        with open(archive, 'wb') as raw:
            target = _Unseekable(raw) if maker == 'python-pipe' else raw
            with zipfile.ZipFile(target, 'w', zipfile.ZIP_DEFLATED) as z:
                for n in names:
                    data = open(os.path.join(folder, n), 'rb').read()
                    info = zipfile.ZipInfo(n, (2024, 5, 6, 7, 8, 10))
                    info.compress_type = zipfile.ZIP_DEFLATED
                    with z.open(info, 'w', force_zip64=maker == 'python-zip64') as w:
                        w.write(data)
    else:
        zip_with_tkhost(archive, folder, names)


# ---------------------------------------------------------------------------
# Where things are.

def local_headers(data):
    """[(offset, name length, extra length, compressed size, flags)] of the
    local headers in archive order, walked by the central directory."""
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        infos = sorted(z.infolist(), key=lambda i: i.header_offset)
        out = []
        for i in infos:
            (flags, _, _, _, _, csize, _, nlen, elen) = struct.unpack_from(
                '<HHHHIIIHH', data, i.header_offset + 6)
            out.append((i.header_offset, nlen, elen, i.compress_size, flags))
        return out


def directory_start(data):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return z.start_dir


def end_record(data):
    return data.rindex(b'PK\x05\x06')


def _put(data, offset, fmt, value):
    b = bytearray(data)
    struct.pack_into(fmt, b, offset, value)
    return bytes(b)


# ---------------------------------------------------------------------------
# The patches.

def cut_directory(data):
    return data[:directory_start(data)]


def overwrite_directory(data):
    start, end = directory_start(data), end_record(data)
    return data[:start] + b'x' * (end - start) + data[end:]


def drop_zip64_end_record(data):
    """The Zip64 end record's signature broken; its locator stays."""
    at = data.rindex(b'PK\x06\x06')
    return data[:at] + b'XX' + data[at + 2:]


def prefix(rubbish):
    return lambda data: rubbish + data


def append(count):
    return lambda data: data + b'\0' * count


def entry_count(delta):
    def patch(data):
        at = end_record(data)
        total = struct.unpack_from('<H', data, at + 10)[0]
        return _put(_put(data, at + 10, '<H', total + delta), at + 8, '<H', total + delta)
    return patch


def insert_after_entry(index, count):
    def patch(data):
        headers = local_headers(data)
        offset, nlen, elen, csize, flags = headers[index]
        end = offset + 30 + nlen + elen + csize
        return data[:end] + b'z' * count + data[end:]
    return patch


def compressed_size(index, delta):
    def patch(data):
        offset = local_headers(data)[index][0]
        old = struct.unpack_from('<I', data, offset + 18)[0]
        return _put(data, offset + 18, '<I', old + delta)
    return patch


def cut_data(index, count):
    def patch(data):
        offset, nlen, elen, csize, _ = local_headers(data)[index]
        end = offset + 30 + nlen + elen + csize
        return data[:end - count] + data[end:]
    return patch


def version_45_without_field(data):
    for offset, *_ in local_headers(data):
        data = _put(data, offset + 4, '<H', 45)
    return data


def name(index, new_name):
    """The local header's name replaced (its length with it)."""
    def patch(data):
        offset, nlen, *_ = local_headers(data)[index]
        data = _put(data, offset + 26, '<H', len(new_name))
        return data[:offset + 30] + new_name + data[offset + 30 + nlen:]
    return patch


def end_inside_name(data):
    """The directory gone and the file ending inside the last entry's name."""
    offset = local_headers(data)[-1][0]
    return data[:offset + 32]


def end_inside_extra(data):
    """The last entry given an extra block that the file's end cuts."""
    offset, nlen, elen, _, _ = local_headers(data)[-1]
    data = _put(data, offset + 28, '<H', elen + 40)
    return data[:offset + 30 + nlen + elen + 6]


def zip64_sizes_all_ones(data):
    """Every local Zip64 field's sizes 2^64 - 1, the data left as it is."""
    b = bytearray(data)
    for offset, nlen, elen, _, _ in local_headers(data):
        at = offset + 30 + nlen
        end = at + elen
        while at + 4 <= end:
            hid, size = struct.unpack_from('<HH', b, at)
            if hid == 1:
                for v in range(min(size // 8, 2)):
                    struct.pack_into('<Q', b, at + 4 + 8 * v, 2**64 - 1)
            at += 4 + size
    return bytes(b)


def crc_broken(index):
    """The local CRC-32 of an entry wrong: its test fails and the scan
    looks inside its data."""
    def patch(data):
        offset = local_headers(data)[index][0]
        old = struct.unpack_from('<I', data, offset + 14)[0]
        return _put(data, offset + 14, '<I', old ^ 0xFFFFFFFF)
    return patch


def fake_header(plausible):
    """A local header as it may stand by chance in compressed data: one
    that scores 75 or more (version 20, Deflate, small sizes, a short name)
    or one that does not (host and version 255, method 200)."""
    version, method = (20, 8) if plausible else (0xFFFF, 200)
    name_bytes = b'ghost.txt'
    return (struct.pack('<IHHHHHIIIHH', 0x04034B50, version, 0, method, 0, 0, 0x12345678, 50,
                        60, len(name_bytes), 0) + name_bytes + b'\x01' * 50)

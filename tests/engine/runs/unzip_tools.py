"""The unzip export through tkhost for the extraction tests: a run and what
it printed, the trees it wrote beside those of the oracles, and the small
byte surgery that damages an archive in one chosen field."""
import hashlib
import os
import shutil
import struct
import subprocess
import zipfile

from tkhost_run import tkhost, win

WORK = os.environ['TK_WORK_DIR']


class Run:
    """One unzip call: tkhost's exit code, its lines, the export's result
    and result field."""

    def __init__(self, code, lines):
        self.code = code
        self.lines = lines
        last = lines[-1] if lines else []
        self.result = int(last[2]) if last[:2] == ['result', 'unzip'] else None
        self.flag = int(last[3]) if self.result is not None else None

    def calls(self, name):
        """The arguments of every call of a callback, in order."""
        return [fields[1:] for fields in self.lines if fields[0] == name]

    def printed(self):
        """print_message's texts joined."""
        return ''.join(f[0] for f in self.calls('print_message'))

    def coded(self):
        """print_coded_message's (code, text) pairs."""
        return [(int(f[0]), f[1]) for f in self.calls('print_coded_message')]

    def has_coded(self, code, start):
        return any(c == code and t.startswith(start) for c, t in self.coded())

    def text(self):
        """Every line the host was given, coded ones included, in order."""
        return ''.join(f[1] if f[0] == 'print_message' else f[2] + '\n'
                       for f in self.lines if f[0] in ('print_message', 'print_coded_message'))

    def boxes(self):
        """(text, caption, style) of every message box."""
        return [(f[1], f[2], int(f[3])) for f in self.calls('show_message_box')]

    def __repr__(self):
        return 'code %s result %s\n%s' % (self.code, self.result,
                                         '\n'.join('\t'.join(f) for f in self.lines[-40:]))


def unzip(archive, target, *options, answers=(), host=(), **run):
    """tkhost unzip ARCHIVE TARGET OPTIONS; target '-' and '' pass as they
    are, answers are --answer values, host further tkhost options."""
    args = list(host)
    for answer in answers:
        args += ['--answer', answer]
    target_arg = target if target in ('', '-') or target[1:3] == ':\\' else win(target)
    return Run(*tkhost(*args, 'unzip', win(archive), target_arg, *options, **run))


def fresh(*parts):
    """A new empty folder below this test's folder."""
    path = os.path.join(WORK, *parts)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)
    return path


def tree(root):
    """{relative path: SHA-256 of the file, or '/' for a folder} below root."""
    out = {}
    for folder, dirs, names in os.walk(root):
        for d in dirs:
            out[os.path.relpath(os.path.join(folder, d), root)] = '/'
        for n in names:
            path = os.path.join(folder, n)
            with open(path, 'rb') as f:
                out[os.path.relpath(path, root)] = hashlib.sha256(f.read()).hexdigest()
    return out


def unzip_tree(archive, password=None):
    """What Info-ZIP unzip extracts from the archive."""
    out = fresh('oracle')
    cmd = ['unzip', '-qo'] + (['-P', password] if password else []) + [archive, '-d', out]
    subprocess.run(cmd, check=True, capture_output=True)
    return tree(out)


def sevenzip_tree(archive, password=None):
    """What 7-Zip extracts from the archive."""
    out = fresh('oracle')
    cmd = ['7z', 'x', '-y', '-bd', '-o' + out] + (['-p' + password] if password else []) + [archive]
    subprocess.run(cmd, check=True, capture_output=True)
    return tree(out)


# ---------------------------------------------------------------------------
# The records of an archive, to change one field.

def end_record_offset(data):
    return data.rindex(b'PK\x05\x06')


def central_offsets(data):
    """The offset of every central header, in stored order."""
    end = end_record_offset(data)
    count, size, offset = struct.unpack_from('<HII', data, end + 10)
    out, at = [], offset
    for _ in range(count):
        out.append(at)
        n, m, k = struct.unpack_from('<HHH', data, at + 28)
        at += 46 + n + m + k
    return out


def local_offset(data, index):
    """The local header of entry index (by central order)."""
    return struct.unpack_from('<I', data, central_offsets(data)[index] + 42)[0]


def data_offset(data, index):
    at = local_offset(data, index)
    n, m = struct.unpack_from('<HH', data, at + 26)
    return at + 30 + n + m


def patched(data, offset, fmt, value):
    out = bytearray(data)
    struct.pack_into(fmt, out, offset, value)
    return bytes(out)


# Field offsets in the two headers.
LOCAL = {'crc': 14, 'csize': 18, 'usize': 22, 'method': 8, 'time': 10, 'date': 12}
CENTRAL = {'crc': 16, 'csize': 20, 'usize': 24, 'method': 10, 'time': 12, 'date': 14,
           'offset': 42}
FORMATS = {'crc': '<I', 'csize': '<I', 'usize': '<I', 'method': '<H', 'time': '<H',
           'date': '<H', 'offset': '<I'}


def set_local(data, index, field, value):
    return patched(data, local_offset(data, index) + LOCAL[field], FORMATS[field], value)


def set_central(data, index, field, value):
    return patched(data, central_offsets(data)[index] + CENTRAL[field], FORMATS[field], value)


def python_zip(path, entries, method=zipfile.ZIP_DEFLATED):
    """A Python-made archive of {name: bytes} (text entries compress)."""
    with zipfile.ZipFile(path, 'w', method) as z:
        for name, data in entries.items():
            z.writestr(name, data)
    return path


def text(seed, size):
    """Compressible text of about size bytes, the same for a seed."""
    words = ['alpha', 'beta', 'gamma', 'delta', 'tarlok', 'entry', 'archive', 'line']
    out, n = [], 0
    i = seed
    while n < size:
        i = (i * 1103515245 + 12345) & 0x7FFFFFFF
        w = words[i % len(words)] + (' ' if i % 11 else '\n')
        out.append(w)
        n += len(w)
    return ''.join(out).encode()[:size]

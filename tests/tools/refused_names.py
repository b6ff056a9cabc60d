"""One table of names made on Linux and macOS that Windows cannot hold as
they stand, for every program that extracts (the stub and the engine's
unzip run): each character Windows refuses becomes "_"; a name with a
device in any component, a file where a folder stands, a folder where a
file stands and the data of a folder entry are left out; the walk goes on
to the last entry, and the run ends with 2 when any entry was left out."""
import os
import zipfile

# (stored name, data or None for a folder entry, the name written or None
# when the entry is left out)
ROWS = [
    ('time 12:30.txt', 'a', 'time 12_30.txt'),
    ('ask?.txt', 'b', 'ask_.txt'),
    ('say "hi".txt', 'c', 'say _hi_.txt'),
    ('all*.txt', 'd', 'all_.txt'),
    ('<tag>.txt', 'e', '_tag_.txt'),
    ('pipe|.txt', 'f', 'pipe_.txt'),
    ('tab\there.txt', 'g', 'tab_here.txt'),
    ('stream:x/in.txt', 'h', 'stream_x/in.txt'),
    ('CON', 'device', None),
    ('nul.tar.gz', 'device', None),
    ('aux/in.txt', 'device folder', None),
    ('CONIN$', 'console', None),
    ('conout$.log', 'console', None),
    ('com1', 'port', None),
    ('Lpt9.dat', 'port', None),
    ('com\u00b9.txt', 'port', None),
    ('console.txt', 'no device', 'console.txt'),
    ('both', 'a file first', 'both'),
    ('both/inner.txt', 'under a file', None),
    ('folder/', None, 'folder/'),
    ('folder', 'a file where a folder is', None),
    ('deep/er/x.txt', 'a folder made on the way', 'deep/er/x.txt'),
    ('deep', 'a file where that folder is', None),
    ('with data/', 'a folder carrying data', 'with data/'),
    ('last.txt', 'the last entry', 'last.txt'),
]
# The folder is made, its data is not written.
LEFT_OUT = {'with data/'} | {stored for stored, _, written in ROWS if written is None}

# The whole table, and the rows that are all written (the run ends with 0).
CASES = [('names Windows cannot hold', ROWS),
         ('names Windows cannot hold, every entry written',
          [r for r in ROWS if r[0] not in LEFT_OUT])]


def archive(path, rows):
    """A Python-made archive of the rows."""
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for stored, data, _ in rows:
            z.writestr(zipfile.ZipInfo(stored), data or '')
    return path


def expected(rows):
    """{written path: bytes, or None for a folder ("/" at its end)}."""
    want = {}
    for _, data, written in rows:
        if written is None:
            continue
        want[written] = None if written.endswith('/') else data.encode()
        parts = written.rstrip('/').split('/')
        for n in range(1, len(parts)):
            want['/'.join(parts[:n]) + '/'] = None
    return want


def exit_code(rows):
    return 2 if any(r[0] in LEFT_OUT for r in rows) else 0


def written(root):
    """What a run wrote below root, in expected's form."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs:
            found[os.path.relpath(os.path.join(folder, name), root).replace(os.sep, '/') + '/'] = None
        for name in files:
            path = os.path.join(folder, name)
            with open(path, 'rb') as f:
                found[os.path.relpath(path, root).replace(os.sep, '/')] = f.read()
    return found

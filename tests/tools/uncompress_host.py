"""The uncompress export through tkhost (tests/tools/tkhost.cpp) for the
tests of the TAR, gzip, compress and MS-compress readers: a run, what its
callbacks said, and the files a folder holds."""
import os
import shutil

from tkhost_run import tkhost, win

WORK = os.environ.get('TK_WORK_DIR', '')


def fresh(name):
    """A new, empty folder of that name in the test's work folder."""
    path = os.path.join(WORK, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def write(name, blob):
    """A file of that name in the test's work folder holding blob."""
    path = os.path.join(WORK, name)
    with open(path, 'wb') as f:
        f.write(blob)
    return path


class Run:
    """One run: tkhost's exit code, its lines, the export's return and result_flag
    (-1: the run wrote no code)."""

    def __init__(self, code, lines):
        self.code = code
        self.lines = lines
        last = lines[-1] if lines else []
        ok = last[:2] == ['result', 'uncompress']
        self.returned = int(last[2]) if ok else None
        self.result = int(last[3]) if ok else None

    def calls(self, name):
        return [fields[1:] for fields in self.lines if fields[0] == name]

    def errors(self):
        """(class, text) of every report_error."""
        return [(int(f[0]), f[1]) for f in self.calls('report_error')]

    def statuses(self):
        return [f[0] for f in self.calls('show_uncompress_status')]

    def boxes(self):
        """(text, flags) of every message box."""
        return [(f[1], int(f[3])) for f in self.calls('show_message_box')]

    def __repr__(self):
        return 'exit %s: %s' % (self.code, self.lines)


def uncompress(kind, source, target=None, *options, env=None, cwd=None, host=()):
    """uncompress of kind (tar, gz, ms or a number) from source into target
    (None: a test run); host options go before the command."""
    args = [*host, 'uncompress', kind, win(source)]
    if target is not None:
        args.append(win(target))
    args += [str(o) for o in options]
    return Run(*tkhost(*args, env=env, cwd=cwd))


def files(folder):
    """{relative path with '/': bytes} of every file below folder."""
    out = {}
    for top, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            with open(path, 'rb') as f:
                out[os.path.relpath(path, folder).replace(os.sep, '/')] = f.read()
    return out

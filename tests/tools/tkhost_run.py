"""tkhost.exe of the build under Wine (tests/tools/tkhost.cpp) for the
engine's script tests: its exit code and its output lines, each split into
its fields with tkhost's escapes (\\t \\n \\r \\\\) undone."""
import os
import re
import subprocess

from winauto import win_path as win  # noqa: F401 (for the scripts)

BIN = os.environ['TK_BINARY_DIR']
DLL = os.path.join(BIN, 'engine', 'TKARC.dll')
_WINE_RUN = os.path.join(os.environ['TK_SCRIPTS'], 'wine-run')
_TKHOST = os.path.join(BIN, 'tests', 'tkhost.exe')
_ESCAPES = {'t': '\t', 'n': '\n', 'r': '\r', '\\': '\\'}


def _unescape(field):
    return re.sub(r'\\(.)', lambda m: _ESCAPES.get(m.group(1), m.group(0)), field)


def tkhost(*args, dll=DLL, **run):
    """Exit code and the output lines as lists of fields; dll None loads
    no library. Further keywords go to subprocess.run (cwd, timeout)."""
    options = ['--dll', win(dll)] if dll else []
    p = subprocess.run([_WINE_RUN, _TKHOST, *options, *args], capture_output=True, **run)
    return p.returncode, [[_unescape(field) for field in line.split('\t')]
                          for line in p.stdout.decode('utf-8').split('\n') if line]

#!/usr/bin/env python3
"""The demo's answer to bad input: one line that names the archive and what
is wrong with it, exit code 2, no traceback, and nothing built or written
(out/demo/ stays as it was)."""
import os
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.join(os.environ['TK_SOURCE_DIR'], 'tests', 'tools'))
from checks import check, finish  # noqa: E402

DEMO = os.path.join(os.environ['TK_SOURCE_DIR'], 'scripts', 'demo.py')
OUT = os.path.join(os.environ['TK_SOURCE_DIR'], 'out')


def listing(root):
    return sorted((folder, sorted(names), os.stat(folder).st_mtime_ns)
                  for folder, _, names in os.walk(root))


good = 'good.zip'
with zipfile.ZipFile(good, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('a.txt', 'alpha\n' * 500)
    z.writestr('b.txt', 'beta\n' * 500)
data = open(good, 'rb').read()
open('cut.zip', 'wb').write(data[:len(data) // 2])
open('text.zip', 'w').write('no archive at all\n')
subprocess.run(['zip', '-q', '-P', 'secret', 'encrypted.zip', good], check=True)

# archive, what the line says after the archive's name
cases = [('missing.zip', ': no such file'),
         ('text.zip', ': no Zip archive, or one cut short'),
         ('cut.zip', ': no Zip archive, or one cut short'),
         ('encrypted.zip', ': holds encrypted entries')]
before = listing(OUT)
for archive, says in cases:
    p = subprocess.run([sys.executable, DEMO, archive], capture_output=True, text=True, timeout=60)
    lines = (p.stdout + p.stderr).splitlines()
    check(archive, p.returncode == 2 and len(lines) == 1 and
          lines[0].startswith('demo: ' + archive + says),
          'exit %s, output %r' % (p.returncode, lines))
check('out/ untouched', listing(OUT) == before)
finish()

#!/usr/bin/env python3
"""The build's record write on a disk that fails it (a write-protected
disk, which Wine cannot make: buildsteps's seam fails the writes), through
the whole unattended build against the fake engine:

- failing once, OK: the question once, then the file is the one a build
  on a sound disk writes, byte for byte, and passes unzip -t;
- failing always, Cancel: the question once, the build fails, the .EXE
  that was there stays as it was and no file of the build's own stays.
"""
import json
import os
import subprocess
import zipfile

import winauto
from checks import check, finish

work = winauto.work_folder('record-write')
IDOK, IDCANCEL = 1, 2
MB_OKCANCEL, MB_ICONSTOP = 0x1, 0x10
QUESTION = ('EXE-Datei konnte nicht aktualisiert werden. Bitte \u00fcberpr\u00fcfen Sie, ob '
            'der Datentr\u00e4ger schreibgesch\u00fctzt ist.')
OLD_FILE = b'the old file'


def build(fails, answer):
    """buildsteps's build of schutz.zip with the first `fails` record writes
    failing (-1: every one), boxes answered with `answer`."""
    run = winauto.run([winauto.tool('buildsteps.exe'), 'build', str(fails), str(answer),
                       winauto.win_path(line_file)], cwd=work)
    lines = run.stdout.splitlines()
    return json.loads(lines[-1]) if run.returncode == 0 and lines else {'error': run.stderr}


def own_files():
    return sorted(n for n in os.listdir(work) if n not in ('schutz.zip', 'schutz.line'))


exe = os.path.join(work, 'schutz.exe')
with zipfile.ZipFile(os.path.join(work, 'schutz.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('readme.txt', 'Lies mich.\n' * 300)
    z.writestr('docs/hinweis.txt', 'Ein Hinweis.\r\n' * 50)
line_file = os.path.join(work, 'schutz.line')
with open(line_file, 'w') as f:
    f.write('schutz.zip -y -le')

sound = build(0, IDOK)
expected = open(exe, 'rb').read() if os.path.exists(exe) else b''
check('a build on a sound disk: exit 0, no box', sound.get('exit') == 0 and
      sound.get('boxes') == [] and expected, sound)
if os.path.exists(exe):
    os.remove(exe)

# (case, failing writes, answer, an older .EXE there)
CASES = [('failing once, OK', 1, IDOK, False),
         ('failing always, Cancel', -1, IDCANCEL, True)]
for name, fails, answer, old in CASES:
    if old:
        with open(exe, 'wb') as f:
            f.write(OLD_FILE)
    result = build(fails, answer)
    check('%s: the question once, with OK, Cancel and the stop icon' % name,
          result.get('boxes') == [QUESTION] and
          result.get('styles') == [MB_OKCANCEL | MB_ICONSTOP] and
          result.get('failed_writes') == 1, result)
    made = open(exe, 'rb').read() if os.path.exists(exe) else None
    if answer == IDOK:
        unzip = subprocess.run(['unzip', '-t', exe], capture_output=True, text=True)
        check('%s: exit 0, the file a sound disk gets, unzip -t passes' % name,
              result.get('exit') == 0 and made == expected and unzip.returncode == 0,
              (result.get('exit'), made is not None and len(made), len(expected),
               unzip.stdout[-300:]))
        os.remove(exe)
    else:
        check('%s: exit 2, the older .EXE unchanged, nothing of the build left' % name,
              result.get('exit') == 2 and made == OLD_FILE and own_files() == ['schutz.exe'],
              (result.get('exit'), made and made[:20], own_files()))

finish()

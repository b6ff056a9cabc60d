#!/usr/bin/env python3
"""The drive dialog (300), which no road of the builder reaches yet,
through failureprobe with A: as Wine's only removable drive
(scripts/wine-floppy): one removable drive ends the dialog unseen and
selects it; none shows message 6080 and answers 0."""
import os
import subprocess
import tempfile

import builder_cases as cases
import winauto
from checks import check, finish

FLOPPY = os.path.join(winauto.SCRIPTS, 'wine-floppy')
PROBE = winauto.tool('failureprobe.exe')


def floppy(*args):
    subprocess.run([FLOPPY] + list(args), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=120)


with tempfile.TemporaryDirectory() as disk:
    try:
        floppy('map', disk)
        run = cases.Run(cases.own_copy(PROBE, cases.workdir('one-drive')), ['drive'])
        code = run.finish()
        check('one removable drive: unseen, selected', code == 0 and
              'answer 1 drive A' in run.text,
              'exit %s, output %r' % (code, run.text))
    finally:
        floppy('unmap')

run = cases.Run(cases.own_copy(PROBE, cases.workdir('no-drive')), ['drive'])
box = run.answer('Kein Laufwerk f')
code = run.finish()
check('no removable drive: message 6080, answer 0',
      box is not None and box.caption == cases.CAPTION and
      box.text().endswith('Kein Laufwerk f\u00fcr Wechseldatentr\u00e4ger auffindbar.') and
      code == 0 and 'answer 0 drive -' in run.text,
      'box %s, exit %s, output %r' % (box and box.text(), code, run.text))
finish()

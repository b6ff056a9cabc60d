#!/usr/bin/env python3
"""TKBUILD.exe's command line end to end, its boxes answered through
sfxdrive and its whole exit code read by tkexit: "-?" shows the program
information and then the usage text and ends with 0, "-dump" ends with 0
after its box, an unsupported option is reported and the run goes on to the wizard (0),
a refused option and a stop inside a response file end with 2. The driver
shows a line break of a box's text as "|"."""
import os

import builder_cases as cases
from checks import check, finish

USAGE = ("Self-Extractor Standardformat:\n\ttkbuild Zip-Archiv [Optionen]\n"
         "Format Softwareinstallation:\n"
         "\ttkbuild Zip-Archiv -setup -t <Dialog.txt> [Optionen] -c <Standardbefehl>\n"
         "Optionen:\n        Allgemein\n"
         "\t[-y] [-le | -lg] [-st <Titel>] [-a <Info.txt>] [-spanzip <Laufwerk> | "
         "-spanexe <Laufwerk>] [-auto]\n"
         "\t[-m <Mitteilung.txt> | -mok <Mitteilung.txt> | -mokcancel <Mitteilung.txt> | "
         "-myesno <Mitteilung.txt>]\n"
         "\t[-i <icon.ico>] [-wipedisk] [-o] [-c <Standardbefehl>]\n\n"
         "        Nur Standard Self-Extractor\n"
         "\t[-overwrite | -nooverwrite] [-d <Standard-Zielverzeichnis>]\n\n"
         "        Nur Softwareinstallation\n\t[-ishield3 | -wait <Name>]")
MESSAGE = 0xFFFF  # the text control of a message box


def message(box):
    return box.controls.get(MESSAGE, {}).get('text') if box else None


exe = cases.prepare('command-line')

run = cases.Run(exe, ['-?'])
info = run.answer('Tarlok Self-Extractor 3.0')
usage = run.answer('Self-Extractor Standardformat:')
code = run.finish()
check('-?: the program information, then the usage text; exit code 0',
      message(info) is not None and message(info).startswith('Tarlok Self-Extractor 3.0|') and
      message(usage) == USAGE.replace('\n', '|') and usage.caption == cases.CAPTION and code == 0,
      'boxes %r, %r, exit %s' % (message(info), message(usage), code))


def row(name, args, text, full_text, code, wizard=False):
    """The box that shows text must show full_text; with wizard, the
    wizard then opens and is closed; then the exit code."""
    run = cases.Run(exe, args)
    box = run.answer(text)
    opened = run.close_wizard() if wizard else False
    exit_code = run.finish()
    check('%s: its box, %sexit code %d' % (name, 'the wizard, ' if wizard else '', code),
          message(box) == full_text and box.caption == cases.CAPTION and opened == wizard and
          exit_code == code,
          'box %r, wizard %s, exit %s' % (message(box), opened, exit_code))


row('-dump', ['-dump'], 'Dumping Tarlok', 'Dumping Tarlok Registry Settings', 0)
row('an unsupported option', ['-x'], 'Die Option -x', 'Die Option -x wird nicht unterst\u00fctzt', 0,
    wizard=True)
row('-DOS', ['-DOS'], 'TKBUILD unterst', 'TKBUILD unterst\u00fctzt keine 16-Bit-Version mehr.', 2)
with open(os.path.join(os.path.dirname(exe), 'r.txt'), 'w') as f:
    f.write('-y\r\n-wait 123456789\r\n')
row('a stop in a response file', ['@r.txt'], 'Name nach der Funktion',
    'Name nach der Funktion -WAIT ist l\u00e4nger als 8 Zeichen.', 2)
finish()

#!/usr/bin/env python3
"""TKBUILD.exe's command line end to end, its boxes answered through
sfxdrive and its whole exit code read by tkexit: "-?" shows the program
information and then the usage text and ends with 0; then one table of the
command line's roads, each with the boxes it shows and its exit code:
every road that ends on an error box ends with 2 (a refused option, a stop
inside a response file, a line the tokenizer cannot read, a refused or
failed build), a road that only warns goes on to its end (an unsupported
option, after which the wizard opens and is closed, a build that drops
its comment or its icon: 0, and the "-v" log says what was dropped). The
builds run against the fake engine. The driver shows a line break of a
box's text as "|"; texts are looked for without their umlauts, which do
not pass through Wine's command line to the driver."""
import os
import zipfile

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


folder = os.path.dirname(exe)


def write(name, data):
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data if isinstance(data, bytes) else data.encode('cp1252'))


def fresh_archive(name):
    """name.zip of one deflated entry; no name.exe, name.LOG or .tmp file beside it."""
    with zipfile.ZipFile(os.path.join(folder, name + '.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('readme.txt', 'Lies mich.\n' * 300)
    for stale in os.listdir(folder):
        if stale in (name + '.exe', name + '.LOG') or stale.lower().endswith('.tmp'):
            os.remove(os.path.join(folder, stale))


def log_of(name):
    path = os.path.join(folder, name + '.LOG')
    return open(path, encoding='cp1252').read() if os.path.exists(path) else ''


write('r.txt', '-y\r\n-wait 123456789\r\n')
write('lang.txt', 'x' * 9000)
write('pk56.txt', b'Erste Zeile\r\nPK\x05\x06 mitten im Kommentar\r\n')
write('kein-symbol.ico', 'kein Symbol, nur Text\r\n' * 20)
write('text.txt', 'kein Archiv\r\n')
# Listings show the central header's "readme.txt"; the local header, which
# the stub writes, says "readme.exe".
fresh_archive('zwei')
with open(os.path.join(folder, 'zwei.zip'), 'rb') as f:
    write('zwei.zip', f.read().replace(b'readme.txt', b'readme.exe', 1))

# (name, arguments, raw line or None, archive made fresh or None,
#  [(a text its box shows, the box's whole text or None)], exit code,
#  a check of the names the run added to the folder, or None)
ROADS = [
    ('-dump', ['-dump'], None, None,
     [('Dumping Tarlok', 'Dumping Tarlok Registry Settings')], 0, None),
    ('an unsupported option, then the wizard', ['-x'], None, None,
     [('Die Option -x', 'Die Option -x wird nicht unterst\u00fctzt')], 0, None),
    ('-DOS', ['-DOS'], None, None,
     [('TKBUILD unterst', 'TKBUILD unterst\u00fctzt keine 16-Bit-Version mehr.')], 2, None),
    ('a stop in a response file', ['@r.txt'], None, None,
     [('Name nach der Funktion', 'Name nach der Funktion -WAIT ist l\u00e4nger als 8 Zeichen.')],
     2, None),
    ('a response file that is missing', ['@fehlt.txt', '-y'], None, None,
     [('nicht gefunden', None)], 2, None),
    ('a quote without its end, a build asked for', [], '"a.zip -y', None,
     [('ltiger Befehlszeilenparameter', 'Ung\u00fcltiger Befehlszeilenparameter.')], 2, None),
    ('a build without an archive name', ['-y'], None, None,
     [('Es wurde kein Archivname angegeben', 'Es wurde kein Archivname angegeben')], 2, None),
    ('a build of a missing archive', ['fehlt.zip', '-y'], None, None,
     [('konnte nicht gefunden werden', None)], 2, lambda new: not new),
    ('a build of a name without .zip', ['text.txt', '-y'], None, None,
     [('Der Archivname muss auf .ZIP enden', 'Der Archivname muss auf .ZIP enden')], 2, None),
    ('-setup without -c', ['a.zip', '-setup', '-y'], None, 'a',
     [('ohne den Parameter -C', None)], 2, lambda new: not new),
    ('-wait without -setup', ['a.zip', '-wait', 'prog', '-y'], None, 'a',
     [('ohne dass die Funktion -SETUP', None)], 2, lambda new: not new),
    ('-z naming no file', ['a.zip', '-y', '-z', 'fehlt.txt'], None, 'a',
     [('Name der Kommentardatei fehlt nach -z', 'Name der Kommentardatei fehlt nach -z')], 2,
     None),
    ('local and central headers that disagree', ['zwei.zip', '-y'], None, None,
     [('Erwarteter Zip-Header nicht gefunden', 'Erwarteter Zip-Header nicht gefunden')], 2,
     lambda new: not new),
    ('a build', ['a.zip', '-y'], None, 'a', [], 0, lambda new: new == {'a.exe'}),
    ('a comment too long: built without it, -v logs it',
     ['a.zip', '-y', '-v', '-z', 'lang.txt'], None, 'a', [("Eingabedatei 'lang.txt' ist zu", None)],
     0, lambda new: new == {'a.exe', 'a.LOG'} and
     'Kommentar lang.txt nicht hinzugef\u00fcgt.' in log_of('a')),
    ('an icon file without an icon: the stub\'s own, -v logs it',
     ['a.zip', '-y', '-v', '-i', 'kein-symbol.ico'], None, 'a',
     [('deshalb wird das Standardsymbol verwendet', None)], 0,
     lambda new: new == {'a.exe', 'a.LOG'} and
     'Symboldatei kein-symbol.ico nicht verwendet' in log_of('a')),
    ('a comment holding "PK" 5 6: refused, nothing written',
     ['a.zip', '-y', '-z', 'pk56.txt'], None, 'a', [('als Ende des Archivs', None)], 2,
     lambda new: not new),
]

# Roads without a build asked for go on to the wizard, which the test closes.
OPEN_THE_WIZARD = {'an unsupported option, then the wizard'}

for name, args, raw, archive, boxes, code, after in ROADS:
    if archive:
        fresh_archive(archive)
    before = set(os.listdir(folder))
    run = cases.Run(exe, args, raw=raw)
    shown = [run.answer(text) for text, _ in boxes]
    wizard_ok = run.close_wizard() if name in OPEN_THE_WIZARD else True
    exit_code = run.finish(60)
    boxes_ok = all(box is not None and box.caption == cases.CAPTION and
                   (full is None or message(box) == full)
                   for box, (_, full) in zip(shown, boxes))
    check('%s: %d box(es), exit code %d' % (name, len(boxes), code),
          boxes_ok and wizard_ok and exit_code == code and
          (after is None or after(set(os.listdir(folder)) - before)),
          'boxes %r, exit %s, log %r' % ([message(box) for box in shown], exit_code,
                                         log_of(archive) if archive else ''))
finish()

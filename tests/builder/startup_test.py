#!/usr/bin/env python3
"""TKBUILD.exe's start-up end to end: the engine binding against fake
engines, the Windows version, the command line's length, the help file,
the whole-line commands and the work buffer. Each row: the box it shows
(a dialog of the program's caption), the box's answer, the exit code.
Texts are looked for without their umlauts, which do not pass through
Wine's command line to the dialog driver."""
import os

import builder_cases as cases
import winauto
from checks import check, finish

TEXT = {
    6240: 'Die vorhandene Version der Datei TKARC.DLL ist veraltet',
    6250: 'Die Datei TKARC.DLL liegt in einer neueren Version vor',
    6260: 'Die Datei TKARC.DLL fehlt',
    4940: 'Win32s wird nicht unterst',
    4880: 'Die Befehlszeile ist zu lang.',
    4350: 'Die Hilfedatei befindet sich nicht im selben Verzeichnis',
    6324: 'ltiger Befehlszeilenparameter.',
}


def row(name, exe, args, box_text, code, caption=cases.CAPTION, raw=None, wizard=False,
        button=cases.IDOK):
    """Runs exe with args (or the raw line); box_text None: no box at all;
    the box is answered with button; with wizard, the wizard then opens and
    is closed."""
    run = cases.Run(exe, args, raw=raw)
    box = run.answer(box_text, button) if box_text else None
    opened = run.close_wizard() if wizard else False
    exit_code = run.finish()
    name += ', the wizard' if wizard else ''
    if box_text:
        check('%s: box, exit code %d' % (name, code),
              box is not None and box.caption == caption and box_text in box.text() and
              opened == wizard and exit_code == code,
              'box %s, wizard %s, exit %s' % (box and box.text(), opened, exit_code))
    else:
        check('%s: no box, exit code %d' % (name, code), opened == wizard and exit_code == code,
              'wizard %s, exit %s' % (opened, exit_code))


# The deliverable's folder: the help file (compiled HTML Help) and the
# settings file beside the program.
with open(os.path.join(cases.BUILDER, 'tarlokse.hlp'), 'rb') as f:
    help_head = f.read(4)
with open(os.path.join(cases.BUILDER, 'tarlokse.ini'), 'rb') as f:
    ini = f.read()
check('tarlokse.hlp and tarlokse.ini beside TKBUILD.exe',
      help_head == b'ITSF' and ini == b'[TarlokSE]\r\nVersion=3.0\r\n', repr((help_head, ini)))

# The engine binding: a missing engine is missing (not outdated); refused
# versions and a missing export end the start, exit code 2.
for name, engine, text in [('no engine', None, TEXT[6260]),
                           ('engine without version data', 'noversion', TEXT[6240]),
                           ('engine of major version 20', 'v20', TEXT[6240]),
                           ('engine accepting builders 4 to 999', 'excludes3', TEXT[6250]),
                           ('engine without check_multi_volume', 'nocmv', TEXT[6260])]:
    row(name, cases.prepare(name.replace(' ', '-'), engine=engine), [], text, 2)

row('engine and help file present, empty line', cases.prepare('ok'), [], None, 0, wizard=True)

# Win32s (Wine's win31) is refused before anything else.
exe = cases.prepare('win31', exe_name='TKW31.exe')
cases.set_windows_version('TKW31.exe', 'win31')
try:
    row('Windows version win31', exe, [], TEXT[4940], 2)
finally:
    cases.set_windows_version('TKW31.exe', None)

# Module path + line + 1 must stay below 1022 characters. The line is one
# option that sets a flag and asks nothing: "-v" reads its first letter only.
exe = cases.prepare('length')
module = len(cases.windows_path(exe))
row('module path + line + 1 = 1021', exe, ['-' + 'v' * (1019 - module)], None, 0, wizard=True)
row('module path + line + 1 = 1022', exe, ['-' + 'v' * (1020 - module)], TEXT[4880], 2)

# Without the help file nothing else runs, not even "-uninstall".
exe = cases.prepare('no-help', help_file=False)
row('no help file', exe, [], TEXT[4350], 2)
row('no help file, -uninstall', exe, ['-uninstall'], TEXT[4350], 2)

# The whole-line commands end with 0 ("-uninstall" answered No at its first
# question; "-setupSM", which writes the Start menu, runs in the setup
# tests' own session); an exception out of the parser (a quote without its
# end) shows 6324 and ends the run as a refusal.
exe = cases.prepare('commands')
row('-uninstall', exe, ['-uninstall'], 'den Tarlok Self-Extractor wirklich deinstallieren', 0,
    button=cases.IDNO)
row('a quote without its end', exe, [], TEXT[6324], 2, raw='"unclosed')

# No installation stub among the resources: the work buffer cannot be
# sized; the box has no owner and the system's caption.
exe = cases.prepare('no-stubs', program=winauto.tool('tkbuild-nostubs.exe'))
row('no SFXHDR resource', exe, [], 'achBuf buffer size determination error', 1,
    caption='Error')

finish()

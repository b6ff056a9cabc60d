#!/usr/bin/env python3
"""The builder's failure services as death tests, through failureprobe: a
failed check, a failed Windows call and an access violation each show their
box, write "TKARC.RPT" in the current folder (laid out line by line),
show the second box and end with exit code 1; a failure while reporting
ends at once with exit code 1 and no box; out of memory shows the fixed
English text and ends with 1."""
import os
import re

import builder_cases as cases
import winauto
from checks import check, finish

PROBE = winauto.tool('failureprobe.exe')
SECOND = 'Please save the file TKARC.RPT and inform'
HEX = r'[0-9a-f]{8,16}'


def probe(name, args, first_text, second=True, old_report=False, blocked=False):
    """Runs the probe in a folder of its own; the first box, whether the
    second came, the exit code and the report's lines (None: no report)."""
    folder = cases.workdir('report-' + name)
    report = os.path.join(folder, 'TKARC.RPT')
    if old_report:
        with open(report, 'w') as f:
            f.write('OLD REPORT\n' * 200)
    if blocked:
        os.makedirs(report)
    run = cases.Run(cases.own_copy(PROBE, folder), args, cwd=folder)
    first = run.answer(first_text) if first_text else None
    later = run.answer(SECOND) if second else None
    code = run.finish()
    lines = None
    if os.path.isfile(report):
        with open(report, 'rb') as f:
            lines = f.read().decode('latin-1').split('\r\n')
    return first, later, code, lines


def machine_lines(lines, start):
    """Checks the machine block from lines[start] on; the problem or ''."""
    expected = [r'Current date/time: \d\d/\d\d/\d{4} \d\d:\d\d$', r'$',
                r'Tarlok Self-Extractor 3\.0$', r'Korvane$', r' compiled: \w{3} [ \d]\d \d{4}$',
                r'Module name = .*failureprobe\.exe$', r'$',
                r'Operating System Version \d+\.\d\d$', r'Windows NT Version \d+\.\d+$',
                r'Memory in use = \d+%$', r'Total physical memory = \d+ Kbytes$',
                r'Physical memory available = \d+ Kbytes$',
                r'Total virtual memory = \d+ Kbytes$', r'Virtual memory available = \d+ Kbytes$',
                r'$']
    got = lines[start:]
    if len(got) != len(expected):
        return 'machine block of %d lines: %r' % (len(got), got)
    for pattern, line in zip(expected, got):
        if not re.match(pattern, line):
            return '%r does not match %r' % (line, pattern)
    return ''


def layout(lines, head, fault):
    """Checks the whole report: the head lines (the box text), the fault
    block (with the exception lines when fault), the machine block."""
    if lines is None:
        return 'no report'
    n = len(head)
    if lines[:n] != head:
        return 'head %r' % lines[:n]
    at = n
    expected = [r'$', r'tkFileExists:      %s$' % HEX, r'output_context_info: %s$' % HEX, r'$']
    if fault:
        expected += [r'Exception code = c0000005$', r'$', r'Instruction ptr: %s$' % HEX, r'$']
    for pattern in expected:
        if not re.match(pattern, lines[at]):
            return 'line %d %r does not match %r' % (at, lines[at], pattern)
        at += 1
    frames = 0
    while lines[at].startswith('Return address = '):
        if not re.match(r'Return address = %s$' % HEX, lines[at]):
            return 'frame line %r' % lines[at]
        frames += 1
        at += 1
    if frames == 0 or frames > 64:
        return '%d return addresses' % frames
    if lines[at:at + 2] != ['', '']:
        return 'no two empty lines after the frames: %r' % lines[at:at + 2]
    return machine_lines(lines, at + 2)


# A failed check in "wiz.c" at line 12; an old report is replaced.
text = 'Interner Tarlok-Fehler in Datei wiz.c, Zeile 12'
first, second, code, lines = probe('assert', ['assert', 'wiz.c', '12'], text, old_report=True)
check('failed check: box 6040, second box, exit code 1',
      first is not None and first.caption == cases.CAPTION and text in first.text() and
      second is not None and second.caption == cases.CAPTION and code == 1,
      'first %s, second %s, exit %s' % (first and first.text(), second, code))
problem = layout(lines, [text], fault=False)
check('failed check: the report line by line, the old one replaced', problem == '', problem)

# A failed Windows call: message 6020 with the system's English text.
system_text = winauto.run([PROBE, 'systext', '3']).stdout.strip()
api_head = ['***** Unerwarteter Win32 API-Fehler: ' + system_text, '', 'Dateiname:probe.cpp',
            'Zeile:21']
first, second, code, lines = probe('api', ['api'], 'Unerwarteter Win32 API-Fehler')
check('failed Windows call: box 6020 with the English system text, exit code 1',
      bool(system_text) and first is not None and
      first.text().endswith('|'.join(api_head)) and second is not None and code == 1,
      'text %r, box %s, exit %s' % (system_text, first and first.text(), code))
problem = layout(lines, api_head, fault=False)
check('failed Windows call: the report line by line', problem == '', problem)

# An access violation: 6030 without file or line; the exception code and
# the instruction pointer in the report.
first, second, code, lines = probe('fault', ['fault'], 'Interner Fehler erkannt')
check('access violation: box 6030, second box, exit code 1',
      first is not None and first.caption == cases.CAPTION and
      first.text().endswith('Interner Fehler erkannt') and second is not None and code == 1,
      'box %s, exit %s' % (first and first.text(), code))
problem = layout(lines, ['Interner Fehler erkannt'], fault=True)
check('access violation: the report line by line', problem == '', problem)

# A failure while the report is made: at once, no box, no report.
first, second, code, lines = probe('nested', ['nested'], None, second=False)
check('failure while reporting: exit code 1, no box, no report',
      code == 1 and lines is None, 'exit %s' % code)

# The report cannot be created: the first box, then exit code 1.
first, second, code, lines = probe('blocked', ['assert', 'wiz.c', '12'], text, second=False,
                                   blocked=True)
check('report cannot be created: one box, exit code 1',
      first is not None and code == 1, 'exit %s' % code)

# Out of memory: the fixed English text, exit code 1, nothing else.
first, second, code, lines = probe('oom', ['oom'], 'There is not enough memory available',
                                   second=False)
check('out of memory: the fixed text, exit code 1',
      first is not None and first.caption == cases.CAPTION and
      'Please close some of your other applications' in first.text() and code == 1 and
      lines is None, 'box %s, exit %s' % (first and first.text(), code))

finish()

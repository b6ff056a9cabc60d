#!/usr/bin/env python3
"""Internal and fatal errors.

Internal errors: one box with the source name and line, the report
TKSFX32.RPT in the current folder, a second box that names the report, exit
code 1. In a stub, triggered the way a file can trigger it: the installation
edition appends " -argv0 " and its own path to parameters that already fill
their buffer. A failure while the report is being made ends the process at
once with exit code 1, no further box, the report as far as it was written:
fatalprobe (the fatal-error service with a bounded print that fails at a
chosen call) takes every call of the report in turn, against its own full
report.

Fatal errors return to the innermost recovery point with the files closed:
fatalprobe's nested points, and in both editions an entry that fails while it
is being written, which is then left under no name (the installation edition
removes its temporary folder after the extraction's landing).

    fatal_test.py report|recovery
"""
import calendar
import os
import random
import re
import sys
import time
import zipfile

import stubtest as st

group = sys.argv[1] if len(sys.argv) > 1 else 'report'
work = st.workdir('fatal-' + group)
results = st.Results()
PROBE = st.winauto.tool('fatalprobe.exe')
TITLE = 'Tarlok internal error in file probe.c line 42'
SECOND = 'Please save the file TKSFX32.RPT and inform'


def read_report(folder):
    path = os.path.join(folder, 'TKSFX32.RPT')
    return open(path, 'rb').read().decode('latin-1') if os.path.isfile(path) else None


def stub_report():
    exe = st.mksfx(os.path.join(work, 'argv0.exe'), st.stub('sfxstub-inst-en'),
                   st.sample_zip(work), '--edition', 'inst', '--command', 'setup.exe',
                   '--parameters', 'p' * 250, '--flag', 'SFX_ARGV0')
    run = st.Run(exe)
    try:
        first = run.answer('Tarlok internal error in file sfxhead line ', st.IDOK)
        second = run.answer(SECOND, st.IDOK)
        code = run.finish()
    finally:
        run.kill()
    texts = first.text() if first else ''
    results.check('stub: internal error box', first is not None and first.caption == st.CAPTION and
                  re.search(r'Tarlok internal error in file sfxhead line \d+', texts), texts)
    results.check('stub: report box and exit code 1', second is not None and code == 1,
                  'exit code %s' % code)
    content = read_report(work) or ''
    lines = content.split('\r\n')
    results.check('stub: report file', bool(re.match(
        r'Tarlok internal error in file sfxhead line \d+$', lines[0])) and
        re.search(r'\nCurrent date/time: \d\d/\d\d/\d{4} \d\d:\d\d\r\n', content) and
        'Module name = Z:\\' in content and 'argv0.exe\r\n' in content and
        re.search(r'\nOperating System Version \d+\.\d\d\r\n', content) and
        'Windows NT\r\n' in content and 'Memory in use = ' in content and
        'Virtual memory available = ' in content, content)


def probe_report(failing, blocked=False):
    """Runs the probe with the given call failing (0: none); the boxes it
    showed, the exit code and the report (None when none was made). blocked:
    a folder takes the report's name."""
    folder = os.path.join(work, 'report-%d%s' % (failing, '-blocked' if blocked else ''))
    os.makedirs(os.path.join(folder, 'TKSFX32.RPT') if blocked else folder)
    run = st.Run(PROBE, ['report', str(failing)], cwd=folder)
    try:
        # A box that should not come keeps the process waiting: finish then
        # reports None.
        first = run.answer(TITLE, st.IDOK) if failing != 1 else None
        second = run.answer(SECOND, st.IDOK) if failing == 0 and not blocked else None
        code = run.finish(15)
    finally:
        run.kill()
    return first, second, code, read_report(folder)


def report_while_reporting():
    started = time.time()
    first, second, code, full = probe_report(0)
    full = full or ''
    # Each write of the report ends in CR LF: the title line, then the
    # system information one line at a time.
    writes = re.findall(r'.*?\r\n', full, re.S)
    stamp = re.search(r'Current date/time: (\d\d)/(\d\d)/(\d{4}) (\d\d):(\d\d)\r\n', full)
    if stamp:
        month, day, year, hour, minute = map(int, stamp.groups())
        stamp = calendar.timegm((year, month, day, hour, minute, 0))
    results.check('probe: two boxes, full report, exit code 1',
                  first is not None and first.caption == st.CAPTION and
                  second is not None and second.caption == st.CAPTION and code == 1 and
                  ''.join(writes) == full and len(writes) == 11 and
                  writes[0] == TITLE + '\r\n' and
                  writes[2].lower() == ('Module name = %s\r\n' % st.windows_path(PROBE)).lower(),
                  'exit %s, report %r' % (code, full))
    results.check('probe: report time is UTC, month first',
                  stamp is not None and started - 120 <= stamp <= time.time(), repr(full[:80]))

    first, _, code, _ = probe_report(0, blocked=True)
    results.check('probe: report cannot be created: one box, exit 1',
                  first is not None and code == 1, 'exit %s' % code)

    def mask(text):
        # Memory figures and the time change from run to run.
        return None if text is None else re.sub(r'\d+', '#', text)

    # The report's bounded calls in order: the title, its line end, then one
    # per system-information line.
    calls = 2 + len(writes) - 1
    for failing in range(1, calls + 1):
        first, second, code, report = probe_report(failing)
        want = None if failing == 1 else ''.join(writes[:failing - 2])
        results.check('probe: call %d of %d fails: %s box, exit 1, report as far as written' %
                      (failing, calls, 'no' if failing == 1 else 'one'),
                      code == 1 and (first is None) == (failing == 1) and
                      mask(report) == mask(want),
                      'exit %s, box %s, report %r, want %r' % (code, first is not None, report,
                                                              want))


def probe_recovery():
    folder = os.path.join(work, 'recovery')
    os.makedirs(folder)
    run = st.Run(PROBE, ['recovery'], cwd=folder)
    try:
        inner = run.answer('probe: fatal error under the inner point', st.IDOK)
        outer = run.answer('Error reading C:\\probe\\setup.exe.  Possible cause: bad disk or '
                           'file transfer error. <2>', st.IDOK)
        code = run.finish(15)
    finally:
        run.kill()
    results.check('recovery: a stop box per fatal error, the process goes on to exit 0',
                  inner is not None and inner.caption == st.CAPTION and outer is not None and
                  outer.caption == st.CAPTION and code == 0, 'exit %s' % code)
    log = os.path.join(folder, 'recovery.txt')
    lines = open(log).read().splitlines() if os.path.exists(log) else []
    for line in lines:
        status, name = line.split(' ', 1)
        results.check('recovery: ' + name, status == 'ok')
    results.check('recovery: every check ran', len(lines) == 6, repr(lines))


def wine_temp_folder():
    """The Linux path of Wine's %TEMP%, where the installation edition makes
    its temporary folder."""
    out = st.winauto.run(['cmd', '/c', 'echo %TEMP%']).stdout.strip()
    prefix = os.path.join(st.winauto.wine_root(), 'prefix')
    drive = os.path.join(prefix, 'dosdevices', out[:2].lower())
    return os.path.join(os.path.realpath(drive), out[3:].replace('\\', '/'))


def files_under(root):
    found = []
    for folder, _, files in os.walk(root):
        found += [(name, os.path.getsize(os.path.join(folder, name))) for name in files]
    return found


def entry_failing_while_written():
    # Over a megabyte of text, deflated, with a byte changed well inside the
    # stream: the decoder has written most of the file when the entry fails.
    words = random.Random(5).choices(['alpha', 'beta', 'gamma', 'delta', 'epsilon', '\n'],
                                     k=300000)
    archive = os.path.join(work, 'damaged.zip')
    with zipfile.ZipFile(archive, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('big.txt', ' '.join(words))
    data = bytearray(open(archive, 'rb').read())
    data[len(data) * 3 // 4] ^= 0x55
    open(archive, 'wb').write(data)

    temp = wine_temp_folder()
    out = os.path.join(work, 'std-out')
    os.makedirs(out)
    cases = [('standard edition', 'sfxstub-std-en', ['--folder', st.windows_path(out)],
              lambda before: out),
             ('installation edition', 'sfxstub-inst-en', ['--edition', 'inst', '--command',
                                                          'setup.exe'],
              # The new folder that holds a file: other programs may use
              # Wine's temporary folder at the same time.
              lambda before: next((os.path.join(temp, n) for n in os.listdir(temp)
                                   if n not in before and files_under(os.path.join(temp, n))),
                                  None))]
    for name, stub, args, where in cases:
        exe = st.mksfx(os.path.join(work, stub + '.exe'), st.stub(stub), archive, *args,
                       '--flag', 'SFX_AUTO', '--flag', 'SFX_SILENT')
        before = set(os.listdir(temp))
        run = st.Run(exe)
        try:
            box = run.expect('big.txt: Bad CRC')
            folder = where(before)
            # While the box is up the entry is open, written under a
            # temporary name.
            writing = files_under(folder) if folder else []
            if box is not None:
                box.click(st.IDOK)
            code = run.finish(30)
        finally:
            run.kill()
        left = files_under(folder) if folder and os.path.exists(folder) else []
        gone = left == [] if folder == out else not os.path.exists(folder or '')
        results.check('%s: entry failing while written, then left under no name, exit 2' % name,
                      box is not None and box.caption == st.CAPTION and len(writing) == 1 and
                      writing[0][0].lower().startswith('tk') and writing[0][1] > 0 and
                      gone and code == 2,
                      'exit %s, while writing %s, left %s in %s' % (code, writing, left, folder))


if group == 'report':
    stub_report()
    report_while_reporting()
else:
    probe_recovery()
    entry_failing_while_written()
sys.exit(results.finish())

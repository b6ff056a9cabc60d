#!/usr/bin/env python3
"""Internal errors: one box with the source name and line, the report
TKSFX32.RPT in the current folder (the stub's own), a second box that names
the report, exit code 1. Triggered the way a file can trigger it: the
installation edition appends " -argv0 " and its own path to parameters that
already fill their buffer.
"""
import os
import re
import sys

import stubtest as st

work = st.workdir('fatal')
archive = st.sample_zip(work)
results = st.Results()

exe = st.mksfx(os.path.join(work, 'argv0.exe'), st.stub('sfxstub-inst-en'), archive,
               '--edition', 'inst', '--command', 'setup.exe', '--parameters', 'p' * 250,
               '--flag', 'SFX_ARGV0')
report = os.path.join(work, 'TKSFX32.RPT')
run = st.Run(exe)
try:
    first = run.answer('Tarlok internal error in file sfxhead line ', st.IDOK)
    second = run.answer('Please save the file TKSFX32.RPT and inform', st.IDOK)
    code = run.finish()
    texts = first.text() if first else ''
    results.check('internal error box', first is not None and first.caption == st.CAPTION and
                  re.search(r'Tarlok internal error in file sfxhead line \d+', texts), texts)
    results.check('report box and exit code 1', second is not None and code == 1,
                  'exit code %s' % code)
    content = open(report, 'rb').read().decode('latin-1') if os.path.exists(report) else ''
    lines = content.split('\r\n')
    results.check('report file', bool(re.match(r'Tarlok internal error in file sfxhead line \d+$',
                                                lines[0])) and
                  re.search(r'\nCurrent date/time: \d\d/\d\d/\d{4} \d\d:\d\d\r\n', content) and
                  'Module name = Z:\\' in content and 'argv0.exe\r\n' in content and
                  re.search(r'\nOperating System Version \d+\.\d\d\r\n', content) and
                  'Windows NT\r\n' in content and 'Memory in use = ' in content and
                  'Virtual memory available = ' in content, content)
finally:
    run.kill()

sys.exit(results.finish())

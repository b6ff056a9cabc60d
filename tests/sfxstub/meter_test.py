#!/usr/bin/env python3
"""The progress meter (control 201 of the main dialog) in the standard
edition: a long archive shows it during the extraction and hides it after;
a short one never shows it; a recorded total of 0 does not break the run.

The overwrite question holds the extraction still, so the meter's state can
be read while it runs.
"""
import os
import random
import sys
import zipfile

import stubtest as st
import winauto

work = st.workdir('meter')
results = st.Results()
STUB = st.stub('sfxstub-std-en')
QUESTION = 'already exists.  Overwrite file?'


def archive(name, big):
    """Incompressible data first (past 512 KiB when big), then last.txt."""
    path = os.path.join(work, name + '.zip')
    rng = random.Random(9)
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('data.bin', bytes(rng.getrandbits(8) for _ in range(600000 if big else 3000)))
        z.writestr('sub/last.txt', 'last\n' * 50)
    return path


def meter_visible(caption):
    """Whether control 201 of the dialog with this caption is visible; None
    when the dialog is not found."""
    p = winauto.run([winauto.tool('sfxdrive.exe'), 'list'])
    inside = False
    for line in p.stdout.splitlines():
        if line.startswith('dialog '):
            inside = caption in line
        elif inside and line.strip().startswith('control 201 '):
            return ' hidden "' not in line
    return None


def case(name, big, extra=()):
    """Runs the stub with the overwrite question on the last entry: the
    meter's state at the question and after the extraction."""
    out = os.path.join(work, name)
    os.makedirs(os.path.join(out, 'sub'))
    with open(os.path.join(out, 'sub', 'last.txt'), 'w') as f:
        f.write('old')
    exe = st.mksfx(os.path.join(work, name + '.exe'), STUB, archive(name, big),
                   '--folder', st.windows_path(out), *extra)
    run = st.Run(exe)
    during = after = None
    main = run.expect(name + '.exe')
    if main:
        # A short archive gets time for the meter's tick, which must not show it.
        main.click(st.IDOK)
        question = run.expect(QUESTION)
        if question:
            during = meter_visible(name + '.exe')
            question.click(st.IDYES)
            question.wait_gone(10000)
            done = run.expect('2 file(s) unzipped successfully')
            if done:
                after = meter_visible(name + '.exe')
                done.click(st.IDOK)
                done.wait_gone(10000)
            main.click(st.IDCANCEL)
    code = run.finish(30)
    run.kill()
    data = open(os.path.join(out, 'data.bin'), 'rb').read() if os.path.exists(
        os.path.join(out, 'data.bin')) else b''
    with zipfile.ZipFile(os.path.join(work, name + '.zip')) as z:
        whole = data == z.read('data.bin') and \
            open(os.path.join(out, 'sub', 'last.txt')).read() == 'last\n' * 50
    return during, after, code, whole


during, after, code, whole = case('long', True)
results.check('long archive shows the meter during the extraction', during is True, repr(during))
results.check('long archive hides it after', after is False and code == 0 and whole,
              'after %r, exit %r, whole %r' % (after, code, whole))

during, after, code, whole = case('short', False)
results.check('short archive never shows the meter',
              during is False and after is False and code == 0 and whole,
              'during %r, after %r, exit %r, whole %r' % (during, after, code, whole))

# A recorded total of 0 with the meter shown from the start.
during, after, code, whole = case('zero', True, ('--set', 'total_size=0'))
results.check('total_size 0 extracts with the meter',
              during is True and after is False and code == 0 and whole,
              'during %r, after %r, exit %r, whole %r' % (during, after, code, whole))

sys.exit(results.finish())

#!/usr/bin/env python3
"""The progress meter (control 201 of the main dialog) in the standard
edition: a long archive shows it during the extraction, its position rising
with the bytes unzipped, full and hidden after; a short one never shows it;
a recorded total of 0 does not break the run.

Every entry but the first already exists, so an overwrite question holds
the extraction still before each: the meter is moved before the question
and read (its visibility and the position it answers) while the box is open.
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
GET_RANGE, GET_POSITION = 0x401, 0x403


def archive(name, big):
    """Incompressible entries (past 512 KiB in all when big), then last.txt."""
    path = os.path.join(work, name + '.zip')
    rng = random.Random(9)
    sizes = [200000, 150000, 250000, 100000] if big else [3000]
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for i, size in enumerate(sizes):
            z.writestr('data%d.bin' % i, rng.randbytes(size))
        z.writestr('sub/last.txt', 'last\n' * 50)
    return path


def positions_expected(path):
    """The position at each question: the bytes of the entries before it
    against the total, as the meter counts them."""
    sizes = [i.file_size for i in zipfile.ZipFile(path).infolist()]
    total = sum(sizes)
    return [sum(sizes[:k]) // (total // 100) for k in range(1, len(sizes))]


def meter_visible(run, caption):
    """Whether control 201 of the run's dialog with this caption is visible;
    None when the dialog is not found."""
    p = winauto.run([winauto.tool('sfxdrive.exe'), 'list', run.image])
    inside = False
    for line in p.stdout.splitlines():
        if line.startswith('dialog '):
            inside = caption in line
        elif inside and line.strip().startswith('control 201 '):
            return ' hidden "' not in line
    return None


def case(name, big, extra=()):
    """Runs the stub answering Yes to every question: the meter's (visible,
    range, position) at each question and after the extraction, the exit
    code and whether every file came out whole."""
    out = os.path.join(work, name)
    path = archive(name, big)
    names = zipfile.ZipFile(path).namelist()
    for entry in names[1:]:
        os.makedirs(os.path.dirname(os.path.join(out, entry)), exist_ok=True)
        with open(os.path.join(out, entry), 'w') as f:
            f.write('old')
    exe = st.mksfx(os.path.join(work, name + '.exe'), STUB, path,
                   '--folder', st.windows_path(out), *extra)
    run = st.Run(exe)
    during, after = [], None
    main = run.expect(name + '.exe')
    if main:
        # A short archive gets time for the meter's tick, which must not show it.
        main.click(st.IDOK)
        for _ in names[1:]:
            # Only the boxes of this dialog: other tests show the same texts.
            question = run.expect(QUESTION, 15000, owner=main)
            if not question:
                break
            during.append((meter_visible(run, name + '.exe'), main.send(201, GET_RANGE),
                           main.send(201, GET_POSITION)))
            question.click(st.IDYES)
            question.wait_gone(10000)
        done = run.expect('%d file(s) unzipped successfully' % len(names), 15000, owner=main)
        if done:
            after = (meter_visible(run, name + '.exe'), main.send(201, GET_RANGE),
                     main.send(201, GET_POSITION))
            done.click(st.IDOK)
            done.wait_gone(10000)
        main.click(st.IDCANCEL)
    code = run.finish(30)
    run.kill()
    with zipfile.ZipFile(path) as z:
        whole = all(os.path.exists(os.path.join(out, n)) and
                    open(os.path.join(out, n), 'rb').read() == z.read(n) for n in names)
    return during, after, code, whole, positions_expected(path)


during, after, code, whole, expected = case('long', True)
results.check('long archive: meter shown, position rising with the bytes unzipped',
              during == [(True, 100, p) for p in expected], '%r, expected %r' % (during, expected))
results.check('long archive: full and hidden after', after == (False, 100, 100) and
              code == 0 and whole, 'after %r, exit %r, whole %r' % (after, code, whole))

during, after, code, whole, _ = case('short', False)
results.check('short archive never shows the meter',
              [d[0] for d in during] == [False] and after and after[0] is False and code == 0 and
              whole, 'during %r, after %r, exit %r, whole %r' % (during, after, code, whole))

# A recorded total of 0 with the meter shown from the start: the bar stays
# empty until the end fills it.
during, after, code, whole, expected = case('zero', True, ('--set', 'total_size=0'))
results.check('total_size 0 extracts with the meter',
              during == [(True, 100, 0)] * len(expected) and after == (False, 100, 100) and
              code == 0 and whole,
              'during %r, after %r, exit %r, whole %r' % (during, after, code, whole))

sys.exit(results.finish())

#!/usr/bin/env python3
"""Spanned sets end to end: the standard stub started from drive A:, a
removable drive under Wine (scripts/wine-floppy), reads its disks as mkspan
lays them out, asking for each; the test "changes the disk" by mapping A:
on the next disk's folder and answers the question. The extracted tree
equals what unzip makes of the source archive, for both kinds of set
(disk 1 holding the self-extracting file, or a .ZIP part beside it), with
entry data crossing disks, a declined entry whose data crosses disks, and
a wrong disk that brings the question again.
"""
import os
import re
import subprocess
import sys
import time

import stubtest as st

FLOPPY = os.path.join(st.SOURCE, 'scripts', 'wine-floppy')
MKSPAN = os.path.join(st.SOURCE, 'tests', 'tools', 'mkspan.py')
STUB = st.stub('sfxstub-std-en')
work = st.workdir('span-e2e')
results = st.Results()


def floppy(*args):
    subprocess.run([FLOPPY] + list(args), check=True, stdout=subprocess.DEVNULL, timeout=120)


def source():
    src = os.path.join(work, 'src')
    os.makedirs(os.path.join(src, 'dir'))
    files = {
        'big.txt': ''.join('line %d of the big file\n' % i for i in range(40000)).encode(),
        'random.bin': os.urandom(60000),
        'dir/small.txt': b'small\n' * 10,
        'last.txt': ''.join('%d\n' % i for i in range(20000)).encode(),
    }
    for name, data in files.items():
        open(os.path.join(src, name), 'wb').write(data)
    archive = os.path.join(work, 'src.zip')
    subprocess.run(['zip', '-q', archive] + list(files), cwd=src, check=True)
    return archive


def run_set(name, disks_folder, wrong_disk=None, decline=None):
    """Starts A:\\SETUP.EXE with disk 1 in the drive and answers every
    question; returns (exit code, the questions asked in order)."""
    floppy('map', os.path.join(disks_folder, 'disk1'))
    run = st.Run('A:\\SETUP.EXE', cwd=work)
    asked = []
    deadline = time.monotonic() + 180
    try:
        while run.proc.poll() is None and len(asked) < 20 and time.monotonic() < deadline:
            # The stubs' boxes share their caption: look for these questions only.
            dialog = None
            for marker in ('Please insert disk', 'already exists', 'appears to be'):
                dialog = run.expect(marker, 1500)
                if dialog is not None:
                    break
            if dialog is None:
                continue
            text = st.screen_text(dialog)
            question = text[text.rfind('\n', 0, len(text) - 1) + 1:] if 'insert disk' in text \
                else text
            asked.append(question)
            m = re.search(r'Please insert disk (\d+) in drive A:\.', text)
            if m:
                n = int(m.group(1))
                if n == wrong_disk and asked.count(question) == 1:
                    n -= 2  # an earlier disk first
                floppy('map', os.path.join(disks_folder, 'disk%d' % n))
                dialog.click(st.IDOK)
            elif 'already exists' in text:
                dialog.click(st.IDNO if decline and decline in text else st.IDYES)
            else:
                dialog.click(3)  # Abort
            dialog.wait_gone(10000)
        return run.finish(60), asked
    finally:
        run.kill()


archive = source()
oracle = os.path.join(work, 'oracle')
subprocess.run(['unzip', '-q', archive, '-d', oracle], check=True)
want = st.file_tree(oracle)
stub_size = None
try:
    for kind in ('exe', 'zip'):
        out = os.path.join(work, kind, 'out')
        os.makedirs(out)
        flags = ['--flag', 'SFX_SPANNED', '--flag', 'SFX_AUTO', '--flag', 'SFX_SILENT',
                 '--crc-zero']
        if kind == 'exe':
            flags += ['--flag', 'SFX_SPAN_EXE']
        sfx = st.mksfx(os.path.join(work, kind, 'SETUP.exe'), STUB, archive,
                       '--folder', st.windows_path(out), *flags)
        disks = os.path.join(work, kind, 'disks')
        if kind == 'exe':
            size = len(open(sfx, 'rb').read()) - len(open(archive, 'rb').read()) + 50000
            subprocess.run([sys.executable, MKSPAN, sfx, disks, '--disk-size', str(size),
                            '--name', 'SETUP'], check=True, stdout=subprocess.DEVNULL)
        else:
            subprocess.run([sys.executable, MKSPAN, archive, disks, '--disk-size', '50000',
                            '--name', 'SETUP', '--exe', sfx], check=True,
                           stdout=subprocess.DEVNULL)
        count = len(os.listdir(disks))
        code, asked = run_set(kind, disks, wrong_disk=3)
        inserts = [a for a in asked if a.startswith('Please insert disk')]
        expected = ['Please insert disk %d in drive A:.' % n for n in range(2, count + 1)]
        expected.insert(1, expected[1])  # disk 3 asked twice: the wrong disk came first
        got = st.file_tree(out)
        results.check('%s: %d disks extract as unzip does' % (kind, count),
                      code == 0 and got == want, 'exit %s, %s' % (code, sorted(got)))
        results.check('%s: one question per disk, again after a wrong disk' % kind,
                      inserts == expected, asked)

        # A declined entry whose data runs over the next disks is skipped there.
        open(os.path.join(out, 'big.txt'), 'wb').write(b'kept')
        for name in ('random.bin', 'last.txt', 'dir/small.txt'):
            os.remove(os.path.join(out, name))
        code, asked = run_set(kind, disks, decline='big.txt')
        got = st.file_tree(out)
        results.check('%s: a declined entry is skipped across disks' % kind,
                      code == 0 and got.pop('big.txt') == b'kept' and
                      got == {k: v for k, v in want.items() if k != 'big.txt'},
                      'exit %s, asked %s' % (code, asked))

    # A disk 1 without a label: the missing-label question; Abort ends the
    # start without extracting anything.
    nolabel = os.path.join(work, 'nolabel')
    os.makedirs(os.path.join(nolabel, 'disk1'))
    os.link(os.path.join(work, 'exe', 'disks', 'disk1', 'SETUP.EXE'),
            os.path.join(nolabel, 'disk1', 'SETUP.EXE'))
    out = os.path.join(work, 'exe', 'out')
    subprocess.run(['rm', '-rf', out], check=True)
    os.makedirs(out)
    code, asked = run_set('nolabel', nolabel)
    results.check('abort at the missing-label question ends the start',
                  code == 2 and not os.listdir(out) and asked == [
                      'Tarlok Self-Extractor\n\n&Abort\n&Retry\n&Ignore\nThe disk in the drive '
                      'appears to be\nmissing or has an incorrect label.\nInsert disk number 1.'],
                  'exit %s, asked %s' % (code, asked))
finally:
    floppy('unmap')
sys.exit(results.finish())

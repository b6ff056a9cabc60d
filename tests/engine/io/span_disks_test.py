#!/usr/bin/env python3
"""The span writer on disks that run full: the Disks cases of
span_writer_test.exe, each run over the disks it needs, and what they left
checked by the oracles and the layout rules of spanned sets.

- tmpfs folders reached through Z: stand for hard disks: one that fills in
  the middle of a split set, one for the rest of it;
- a tmpfs floppy on A: (scripts/wine-floppy) stands for the removable
  disks of a spanned set; the test program changes the disk itself;
- a folder tree with links made on the Linux side (link_tree.py) on A:
  for the wipe, whose outside folder must stay whole.
"""
import os
import subprocess
import sys

import link_tree
import winauto
from checks import check, finish
from span_layout import layout_problems, oracle_round_trip

FLOPPY = os.path.join(os.environ['TK_SOURCE_DIR'], 'scripts', 'wine-floppy')
PROGRAM = winauto.tool('span_writer_test.exe')
FLOPPY_KB = 100
work = os.getcwd()


def windows(path):
    return 'Z:' + path.replace('/', '\\')


def floppy(*args):
    subprocess.run([FLOPPY] + list(args), check=True, stdout=subprocess.DEVNULL, timeout=120)


def mount(folder, kb):
    os.makedirs(folder, exist_ok=True)
    if subprocess.run(['mountpoint', '-q', folder]).returncode:
        subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=%dk,mode=0755' % kb, 'tmpfs', folder],
                       check=True)


def unmount(folder):
    if not subprocess.run(['mountpoint', '-q', folder]).returncode:
        subprocess.run(['umount', folder], check=True)


def test_bytes(size, seed):
    """The bytes of record_writer.cpp's test_bytes."""
    state = (seed * 2654435761 + 1) & 0xFFFFFFFF
    out = bytearray(size)
    for i in range(size):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = (state >> 23) & 0xFF
    return bytes(out)


def entries(sizes):
    return {'entry%d.bin' % i: test_bytes(n, i + 1) for i, n in enumerate(sizes)}


def run_case(name, env):
    p = winauto.run([PROGRAM, '--gtest_filter=Disks.' + name, '--gtest_color=no'],
                    env=dict(os.environ, **env), timeout=300)
    passed = p.returncode == 0 and '[  PASSED  ] 1 test' in p.stdout
    check(name, passed, p.stdout[-3000:] + p.stderr[-1000:])
    return passed


def pieces_of(folder, names):
    return [open(os.path.join(folder, n), 'rb').read() for n in names]


full = os.path.join(work, 'full')
spare = os.path.join(work, 'spare')
disk = os.path.join(work, 'floppy')
out = winauto.work_folder('out')
links = os.path.join(work, 'links')
env = {'TK_SPAN_OUT': windows(out), 'TK_SPAN_FULL': windows(full),
       'TK_SPAN_SPARE': windows(spare)}
try:
    # 200,000 bytes of two parts leave room for most of a third.
    mount(full, 280)
    mount(spare, 2048)
    if run_case('ASplitSetGoesOnInTheFolderTheHostNamesWhenItsDiskIsFull', env):
        split = os.path.join(out, 'split')
        names = sorted(n for n in os.listdir(split) if n != 'a.zip') + ['a.zip']
        check('the split set: five pieces', len(names) == 5, names)
        problems = oracle_round_trip(os.path.join(work, 'oracle'), pieces_of(split, names),
                                     entries([150000, 120000, 150000]))
        check('the split set passes the oracles', not problems, problems)
    run_case('NoFolderForTheRestEndsTheRunAsInterrupted', env)
    run_case('AFirstPartThatTakesNoByteFailsTheWrite', env)

    floppy('mount', disk, str(FLOPPY_KB))
    if run_case('ASpannedSetAsksForEachDiskAndLabelsThem', env):
        disks = []
        for i in (1, 2, 3):
            folder = os.path.join(out, 'disk%d' % i)
            label_file = os.path.join(folder, '.windows-label')
            disks.append({'data': open(os.path.join(folder, 'SET.ZIP'), 'rb').read(),
                          'label': open(label_file).read().strip()
                          if os.path.exists(label_file) else None})
        problems = layout_problems(disks, FLOPPY_KB * 1024, 0)
        check('the spanned set keeps the layout', not problems, problems)
        problems = oracle_round_trip(os.path.join(work, 'oracle'), [d['data'] for d in disks],
                                     entries([80000, 60000, 90000, 20000]))
        check('the spanned set passes the oracles', not problems, problems)
    if run_case('ASetThatFitsOnOneDiskStaysUnlabelled', env):
        data = open(os.path.join(out, 'one', 'SET.ZIP'), 'rb').read()
        problems = layout_problems([{'data': data, 'label': None}], FLOPPY_KB * 1024, 0)
        check('the one-disk set keeps the layout', not problems, problems)
        problems = oracle_round_trip(os.path.join(work, 'oracle'), [data],
                                     entries([1000, 2000]))
        check('the one-disk set passes the oracles', not problems, problems)
    run_case('AppendingToDiskOneAsksNothingAndKeepsItsBytes', env)

    tree, outside = link_tree.make(links, 'tree')
    floppy('map', tree)
    run_case('AWipeDeletesWhatItCanAndNeverFollowsALink', env)
    check('the wipe left the link target whole', link_tree.outside_whole(outside))
finally:
    floppy('unmap', disk)
    for folder in (full, spare):
        unmount(folder)

finish()

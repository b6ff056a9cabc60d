#!/usr/bin/env python3
"""The diskette exports through tkhost on a tmpfs floppy on A:
(scripts/wine-floppy): ziplabelDiskette's labels, zipwipeDiskette emptying
the disk, naming what stayed (a link made on the Linux side, which Wine
cannot remove, stands for an undeletable file), its OK and Cancel, and its
refusal of anything but a removable drive's root."""
import os
import subprocess

import link_tree
import tkhost_run
from checks import check, finish

FLOPPY = os.path.join(os.environ['TK_SOURCE_DIR'], 'scripts', 'wine-floppy')
WORK = os.environ['TK_WORK_DIR']
disk = os.path.join(WORK, 'floppy')


def tkhost(*args):
    return tkhost_run.tkhost(*args)[1]


def floppy(*args):
    subprocess.run([FLOPPY] + list(args), check=True, stdout=subprocess.DEVNULL, timeout=120)


def label():
    path = os.path.join(disk, '.windows-label')
    return open(path).read().strip() if os.path.exists(path) else None


def fill(folder):
    os.makedirs(os.path.join(folder, 'sub', 'deeper'), exist_ok=True)
    for name in ('a.txt', os.path.join('sub', 'b.txt'), os.path.join('sub', 'deeper', 'c.txt')):
        with open(os.path.join(folder, name), 'w') as f:
            f.write('x')


def items(folder):
    return sorted(os.path.relpath(os.path.join(top, n), folder)
                  for top, dirs, files in os.walk(folder) for n in dirs + files
                  if n != '.windows-label')


try:
    floppy('mount', disk, '200')
    for number, text in ((1, 'PKBACK# 001'), (12, 'PKBACK# 012')):
        lines = tkhost('label', 'A:', str(number))
        check('label of disk %d' % number,
              lines[-1:] == [['label', 'A:', str(number)]] and label() == text, (lines, label()))

    fill(disk)
    lines = tkhost('wipe', 'A:')
    check('a wipe empties the disk', items(disk) == [], items(disk))
    check('a wipe announces each item and ends 0',
          ['show_status', '23', 'Lösche: c.txt'] in lines and
          ['show_status', '23', 'Entferne: sub'] in lines and
          lines[-1] == ['result', 'zipwipeDiskette', '0'], lines)

    fill(disk)
    for text in ('A:\\sub', 'Z:\\', 'A'):
        lines = tkhost('wipe', text)
        check('%s is refused with 9' % text,
              lines == [['result', 'zipwipeDiskette', '9']] and len(items(disk)) == 5,
              (lines, items(disk)))
    floppy('unmap', disk)

    # A tree whose links Wine cannot remove: everything else goes, then the
    # box names what stayed.
    links = os.path.join(WORK, 'links')
    for answer, result in (('1', '0'), ('2', '9')):
        tree, outside = link_tree.make(links, 'tree')
        floppy('map', tree)
        lines = tkhost('--answer', 'show_message_box=' + answer, 'wipe', 'A:')
        boxes = [fields for fields in lines if fields[0] == 'show_message_box']
        check('what stayed is named after the rest went (answer %s)' % answer,
              len(boxes) == 1 and 'Laufwerk A: nicht löschen' in boxes[0][2] and
              not os.path.exists(os.path.join(tree, 'plain.txt')) and
              not os.path.exists(os.path.join(tree, 'inner', 'inner.txt')), (lines, items(tree)))
        check('answer %s gives %s, nothing reported' % (answer, result),
              lines[-1] == ['result', 'zipwipeDiskette', result] and
              not [f for f in lines if f[0] == 'report_error'], lines)
        check('the link target stays whole', link_tree.outside_whole(outside))
        floppy('unmap')
finally:
    floppy('unmap', disk)

finish()

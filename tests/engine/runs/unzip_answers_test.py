#!/usr/bin/env python3
"""The host's answers during an extraction, scripted through tkhost: the
question about an existing file (every answer), freshen and update, the
password question, the question whether to go on after a damaged entry,
repair mode's question about a partly extracted file, and a cancel in the
progress callback. Where a file existed before, it stays whole until the
entry that replaces it has passed its checks."""
import os
import subprocess
import time

from checks import check, finish
from unzip_tools import (WORK, data_offset, fresh, python_zip, text, tree, unzip, write)
import zipfile

NAMES = ['a.txt', 'b.txt', 'c.txt']
CONTENT = {name: text(i + 20, 3000 + 500 * i) for i, name in enumerate(NAMES)}
OLD = b'old contents\n'
archive = python_zip(os.path.join(WORK, 'three.zip'), CONTENT)
YES, NO = 6, 7


def target_with_old_files(names=NAMES, when=946684800):
    out = fresh('out')
    for name in names:
        path = write(os.path.join(out, name), OLD)
        os.utime(path, (when, when))
    return out


def contents(out):
    return {n: open(os.path.join(out, n), 'rb').read() for n in sorted(os.listdir(out))}


def asked(r):
    return [f[0].rsplit('\\', 1)[-1] for f in r.calls('ask_overwrite')]


def overwrite_answers():
    new = dict(CONTENT)
    cases = [
        # answers, expected questions, expected files, level
        ('0', NAMES, new, 0),
        ('1', NAMES, {n: OLD for n in NAMES}, 0),
        ('2', NAMES[:1], new, 0),
        ('3', NAMES[:1], {n: OLD for n in NAMES}, 0),
        ('4,0', [NAMES[0], NAMES[0], NAMES[1], NAMES[2]], new, 0),
        ('7', NAMES[:1], {n: OLD for n in NAMES}, 1),
    ]
    for answers, questions, files, level in cases:
        out = target_with_old_files()
        r = unzip(archive, out, '--all', answers=['ask_overwrite=' + answers])
        ok = r.result == level and asked(r) == questions and contents(out) == files
        if answers in ('3', '7'):
            ok = ok and r.printed().count(': existiert bereits\n') == 2
        if answers == '7':
            ok = ok and ' NULL (nehme [K]einen an)\n\n' in r.printed()
        check('ask_overwrite answering %s' % answers, ok, (asked(r), r))
    # A name outside the ANSI code page is found as existing too.
    wide_name = 'ünï 日本語.txt'
    wide = python_zip(os.path.join(WORK, 'wide.zip'), {wide_name: b'new\n'})
    out = fresh('out')
    write(os.path.join(out, wide_name), OLD)
    r = unzip(wide, out, '--all', answers=['ask_overwrite=1'])
    check('an existing file named outside the ANSI code page is asked about',
          len(r.calls('ask_overwrite')) == 1 and contents(out) == {wide_name: OLD}, r)
    out = target_with_old_files()
    r = unzip(archive, out, '--all', answers=['ask_overwrite=5'])
    check('ask_overwrite answering 5: interrupted (9999, 888), the file untouched',
          r.result == 9999 and r.code == 4 and '\nUnterbrochen\n' in r.printed() and
          contents(out) == {n: OLD for n in NAMES}, r)
    # The question carries the local header's time and date and the size.
    with zipfile.ZipFile(archive) as z:
        info = z.getinfo(NAMES[0])
    y, mo, d, h, mi, s = info.date_time
    dos_time, dos_date = h << 11 | mi << 5 | s // 2, (y - 1980) << 9 | mo << 5 | d
    r = unzip(archive, target_with_old_files(), '--all', answers=['ask_overwrite=1'])
    check('ask_overwrite gets the time, date and size',
          r.calls('ask_overwrite')[0][1:4] == [str(dos_time), str(dos_date),
                                              str(len(CONTENT[NAMES[0]]))], r)


def freshen_and_update():
    out = target_with_old_files(NAMES[:1])
    r = unzip(archive, out, '--all', '--freshen', '--overwrite')
    check('freshen: a missing file is skipped without a message',
          r.result == 0 and contents(out) == {NAMES[0]: CONTENT[NAMES[0]]} and
          'berspringe' not in r.printed(), r)
    later = time.time() + 86400
    out = target_with_old_files(NAMES[:1], later)
    r = unzip(archive, out, '--all', '--update', '--overwrite')
    check('update: a file as new as the entry or newer stays (889), missing ones are made',
          r.result == 0 and 'a.txt: Update nicht erforderlich' in r.printed() and
          contents(out) == {NAMES[0]: OLD, **{n: CONTENT[n] for n in NAMES[1:]}}, r)
    out = target_with_old_files(NAMES[:1], later)
    r = unzip(archive, out, '--all', '--update', '--freshen', '--never')
    check('never overwrite wins over update and freshen (890)',
          'a.txt: existiert bereits' in r.printed() and 'Update nicht' not in r.printed() and
          contents(out) == {NAMES[0]: OLD}, r)
    # The entry's own time: a file extracted before is as new as the entry.
    out = fresh('out')
    unzip(archive, out, '--all')
    r = unzip(archive, out, '--all', '--update')
    check('update after an extraction: every entry up to date',
          r.printed().count('Update nicht erforderlich') == 3 and r.calls('ask_overwrite') == [],
          r)


def passwords():
    src = fresh('src')
    for name, data in CONTENT.items():
        write(os.path.join(src, name), data)
    locked = os.path.join(WORK, 'locked.zip')
    if os.path.exists(locked):
        os.remove(locked)
    subprocess.run(['zip', '-q', '-P', 'SECRET', locked] + NAMES, cwd=src, check=True)
    out = fresh('out')
    r = unzip(locked, out, '--all', answers=['ask_password=SECRET'])
    check('a password given once serves the later entries',
          r.result == 0 and len(r.calls('ask_password')) == 1 and contents(out) == CONTENT, r)
    out = fresh('out')
    r = unzip(locked, out, '--all', answers=['ask_password=wrong,SECRET'])
    questions = r.calls('ask_password')
    check('a wrong password asks again with it in the buffer',
          r.result == 0 and len(questions) == 2 and questions[0][1:3] == ['', '0'] and
          questions[1][1] == 'wrong' and contents(out) == CONTENT, r)
    for answer in ('-', '#7'):
        r = unzip(locked, '-', '--all', '--mode', '1', answers=['ask_password=' + answer])
        check('ask_password answering %s: each entry skipped (862), counted (864)' % answer,
              r.printed().count(': Das Kennwort ist falsch\n') == 3 and
              '3 Dateien wurden übersprungen, weil das Kennwort' in r.printed() and
              len(r.calls('ask_password')) == 3, r)
    out = fresh('out')
    r = unzip(locked, out, '--all', answers=['ask_password=#2'])
    check('ask_password answering 2: interrupted (9999, 888)',
          r.result == 9999 and '\nUnterbrochen\n' in r.printed() and tree(out) == {}, r)
    out = fresh('out')
    r = unzip(locked, out, '--all', '--password', 'SECRET')
    check("the request's password asks nothing",
          r.result == 0 and r.calls('ask_password') == [] and contents(out) == CONTENT, r)


def damaged_archive():
    stored = python_zip(os.path.join(WORK, 'stored.zip'), CONTENT, zipfile.ZIP_STORED)
    data = bytearray(open(stored, 'rb').read())
    data[data_offset(bytes(data), 0) + 7] ^= 0x20
    path = os.path.join(WORK, 'damaged.zip')
    with open(path, 'wb') as f:
        f.write(data)
    return path


def going_on_and_repair():
    damaged = damaged_archive()
    out = fresh('out')
    r = unzip(damaged, out, '--all', answers=['show_message_box=1,6'])
    check('923 answered Yes: the other entries extracted',
          r.result == 2 and contents(out) == {n: CONTENT[n] for n in NAMES[1:]}, r)
    out = fresh('out')
    r = unzip(damaged, out, '--all', answers=['show_message_box=1,7'])
    check('923 answered No: interrupted, nothing more extracted',
          r.result == 9999 and '\nUnterbrochen\n' in r.printed() and tree(out) == {}, r)
    # Repair mode: no question to go on; the partial file kept or not.
    out = target_with_old_files([NAMES[0], 'CORRUPT.' + NAMES[0]])
    r = unzip(damaged, out, '--all', '--repair-mode', '--overwrite',
              answers=['show_message_box=1,6'])
    partial = open(os.path.join(out, 'CORRUPT.a.txt'), 'rb').read()
    boxes = r.boxes()
    check('repair mode, Yes: CORRUPT.a.txt replaces the older one, a.txt stays whole',
          r.result == 2 and len(boxes) == 2 and boxes[1][2] == 0x14 and
          'Sie wird unter dem Namen' in boxes[1][0] and len(partial) == len(CONTENT['a.txt']) and
          partial != CONTENT['a.txt'] and contents(out)['a.txt'] == OLD and
          sorted(os.listdir(out)) == ['CORRUPT.a.txt'] + NAMES, (sorted(os.listdir(out)), r))
    out = target_with_old_files([NAMES[0]])
    r = unzip(damaged, out, '--all', '--repair-mode', '--overwrite',
              answers=['show_message_box=1,7'])
    check('repair mode, No: the partial file removed, a.txt stays whole',
          r.result == 2 and sorted(os.listdir(out)) == NAMES and contents(out)['a.txt'] == OLD,
          r)
    out = target_with_old_files([NAMES[0]])
    r = unzip(damaged, out, '--all', '--overwrite', answers=['show_message_box=1,6'])
    check('outside repair mode: no question about the partial file, a.txt stays whole',
          r.result == 2 and len(r.boxes()) == 2 and contents(out)['a.txt'] == OLD, r)
    # Progress counts a skipped entry's size: the last value is the total.
    r = unzip(damaged, fresh('out'), '--all', answers=['show_message_box=1,6'],
              host=['--progress'])
    values = [int(f[0]) for f in r.calls('report_extract_progress') if f[0] != '=> 0']
    check('progress counts the damaged entry as processed',
          values and values[-1] == sum(len(v) for v in CONTENT.values()), values[-5:])


def cancel():
    out = target_with_old_files([NAMES[0]])
    r = unzip(archive, out, '--all', '--overwrite', host=['--cancel-after', '1'])
    check('a cancel in report_extract_progress: 9999 and 888, the old file whole, no other file',
          r.result == 9999 and '\nUnterbrochen\n' in r.printed() and
          sorted(os.listdir(out)) == [NAMES[0]] and contents(out)[NAMES[0]] == OLD, r)


overwrite_answers()
freshen_and_update()
passwords()
going_on_and_repair()
cancel()
finish()

#!/usr/bin/env python3
"""The stub's start-up checks, one expected outcome per file: good files
reach the main dialog; a wrong check value, a changed byte inside the check
range, a wrong entry point, a missing end record, an unfilled record, a text
block beyond its limits and crafted offsets each give their message and exit
code 2.

    startup_test.py checks|limits   (two halves, each well under a minute)
"""
import os
import random
import struct
import sys

import stubtest as st

work = st.workdir('startup')
archive = st.sample_zip(work)
results = st.Results()


def pe_facts(path):
    data = open(path, 'rb').read()
    lfanew = struct.unpack_from('<I', data, 60)[0]
    optional = struct.unpack_from('<H', data, lfanew + 20)[0]
    return len(data), lfanew, lfanew + 24 + optional


def case(name, stub, mksfx_args, expect, button, code, args=()):
    """Makes name.exe, runs it, waits for the window showing `expect`, presses
    `button` and checks the exit code."""
    exe = st.mksfx(os.path.join(work, name + '.exe'), st.stub(stub), archive, *mksfx_args)
    run = st.Run(exe, args)
    try:
        dialog = run.answer(expect, button)
        exit_code = run.finish()
        results.check(name, dialog is not None and exit_code == code,
                      'dialog %s, exit code %s' % ('seen' if dialog else 'missing', exit_code))
    finally:
        run.kill()


def main_dialog(name):
    return '%s - %s.exe' % (st.CAPTION, name)


std, inst = 'sfxstub-std-en', 'sfxstub-inst-en'
size, lfanew, section_table = pe_facts(st.stub(std))
rng = random.Random(8)


def noise(length):
    return ''.join(chr(rng.randrange(33, 127)) for _ in range(length))


def checks():
    case('good', std, [], main_dialog('good'), st.IDCANCEL, 0)
    case('good-inst', inst, ['--edition', 'inst', '--dialog-text', 'Setup text'],
         main_dialog('good-inst'), st.IDCANCEL, 0)
    case('window-title', std, ['--title', 'My Own Title', '--flag', 'SFX_WINDOW_TITLE'],
         'My Own Title', st.IDCANCEL, 0)
    case('no-text-block', std, ['--no-text-block'], main_dialog('no-text-block'), st.IDCANCEL, 0)

    # The check value and its range.
    case('bad-crc', std, ['--bad-crc'], st.HEADER_CORRUPT, st.IDOK, 2)
    case('changed-stub-byte', std, ['--patch', '0x50=0x21'], st.HEADER_CORRUPT, st.IDOK, 2)
    stored = ['--text-level', '0', '--about', 'About this file']
    # Stored blocks: a 5-byte block header, then the strings; the About text is
    # the seventh string of the standard edition, behind six terminators.
    about_byte = size + 5 + 6 + 2
    case('changed-text-byte', std, stored + ['--patch', '%d=0x41' % about_byte],
         st.HEADER_CORRUPT, st.IDOK, 2)
    case('changed-text-byte-crc-0', std, stored + ['--crc-zero', '--patch', '%d=0x41' % about_byte],
         main_dialog('changed-text-byte-crc-0'), st.IDCANCEL, 0)
    case('section-header-change', std, ['--section', '--patch', '%d=0x5a' % (lfanew + 8)],
         main_dialog('section-header-change'), st.IDCANCEL, 0)
    case('section-table-change', std, ['--section', '--patch', '%d=0x5a' % (section_table + 1)],
         st.HEADER_CORRUPT, st.IDOK, 2)
    case('section-no-change', std, ['--section'], main_dialog('section-no-change'), st.IDCANCEL, 0)


def limits():
    # Entry point, end record, filled mark.
    case('bad-entry-point', std, ['--bad-entry-point'], st.DAMAGED, st.IDOK, 2)
    case('info-after-checks', std, ['--bad-entry-point'], st.DAMAGED, st.IDOK, 2, args=['-info'])
    case('no-end-record', std, ['--set', 'end_record_offset=%d' % size], st.DAMAGED, st.IDOK, 2)
    case('end-record-past-end', std, ['--set', 'end_record_offset=0x7ffffff0'], st.DAMAGED, st.IDOK, 2)
    case('end-record-0', std, ['--set', 'end_record_offset=0'], main_dialog('end-record-0'),
         st.IDCANCEL, 0)
    case('unfilled', std, ['--unfilled'], st.INCOMPLETE.split('\n')[0], st.IDOK, 2)

    # The text block's limits: compressed, inflated, per slot.
    case('compressed-over-limit', std,
         ['--about', noise(515), '--options', noise(511), '--folder', noise(260),
          '--command', noise(256)],
         st.HEADER_CORRUPT, st.IDOK, 2)
    case('inflated-over-limit', std, ['--reserved', 'a' * 4100], st.HEADER_CORRUPT, st.IDOK, 2)
    case('inst-inflated-over-limit', inst,
         ['--edition', 'inst', '--about', 'a' * 515, '--command', 'b' * 256, '--parameters', 'c' * 256,
          '--dialog-text', 'd' * 256, '--message', 'e' * 513, '--options', 'f' * 511],
         st.HEADER_CORRUPT, st.IDOK, 2)
    case('title-over-slot', std, ['--title', 't' * 65], st.HEADER_CORRUPT, st.IDOK, 2)
    case('title-at-slot-limit', std, ['--title', 't' * 64, '--flag', 'SFX_WINDOW_TITLE'],
         't' * 64, st.IDCANCEL, 0)

    # Crafted offsets.
    case('archive-before-text', std, ['--crc-zero', '--set', 'archive_offset=%d' % (size - 1)],
         st.HEADER_CORRUPT, st.IDOK, 2)
    case('text-past-end', std, ['--crc-zero', '--set', 'text_block_offset=0x7fffff00',
                                '--set', 'archive_offset=0x7fffff10'],
         st.HEADER_CORRUPT, st.IDOK, 2)
    case('check-range-past-end', std, ['--set', 'archive_offset=0xfffffff0'],
         st.HEADER_CORRUPT, st.IDOK, 2)

    # The stub as delivered, run directly.
    run = st.Run(st.stub(std))
    try:
        dialog = run.answer(st.DAMAGED, st.IDOK)
        results.check('delivered-stub', dialog is not None and run.finish() == 2)
    finally:
        run.kill()


{'checks': checks, 'limits': limits}[sys.argv[1] if len(sys.argv) > 1 else 'checks']()
sys.exit(results.finish())

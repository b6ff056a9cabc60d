#!/usr/bin/env python3
"""The unzip export's set-up through tkhost: the request's target folder,
conflicting options, what is not an archive, the end-record report, the
line-end option and the include count, and the two line feeds that end
every archive's output."""
import os
import shutil
import subprocess

from checks import check, finish
from unzip_tools import WORK, fresh, python_zip, tree, unzip, unzip_tree, write

FILES = {'a.txt': b'one\ntwo\n', 'sub/b.txt': b'three\n'}
archive = python_zip(os.path.join(WORK, 'plain.zip'), FILES)
LINE_FEEDS = [['\n'], ['\n']]


def ends_with_two_line_feeds(run):
    return run.calls('print_message')[-2:] == LINE_FEEDS


def target_folders():
    r = unzip(archive, '', '--all')
    check('an empty target: -1, the result field untouched, nothing printed',
          r.result == -1 and r.flag == 0 and len(r.lines) == 1 and r.code == 2, r)
    cwd = fresh('current')
    r = unzip(archive, '-', '--all', cwd=cwd)
    check('no target: the current folder', r.result == 0 and tree(cwd) == unzip_tree(archive), r)
    out = fresh('slash')
    r = unzip(archive, out + '/', '--all')
    check('a target ending in a separator', r.result == 0 and tree(out) == unzip_tree(archive), r)


def output_to_host():
    out = fresh('host')
    sink = os.path.join(out, 'host.bin')
    r = unzip(archive, out, '--all', '--to-host', sink)
    check('output to the host: every entry through write_output_data, no file',
          r.result == 0 and open(sink, 'rb').read() == FILES['a.txt'] + FILES['sub/b.txt'] and
          sorted(os.listdir(out)) == ['host.bin'], r)


def conflicting_options():
    out = fresh('conflicts')
    for options in (['--mode', '1', '--update'], ['--to-host', os.path.join(out, 'host.bin'),
                                                   '--update'],
                    ['--freshen', '--never']):
        r = unzip(archive, out, '--all', *options)
        count = r.printed().count('-fn oder jede Kombination')
        check('7107 once, the run goes on: %s' % ' '.join(options[::2]),
              count == 1 and r.result in (0, 11) and ends_with_two_line_feeds(r), r)
    out = fresh('never')
    write(os.path.join(out, 'a.txt'), b'old')
    r = unzip(archive, out, '--all', '--never', '--overwrite')
    check('never and overwrite: 7108, the existing file skipped with 890',
          'Sowohl der Parameter -n als auch -o' in r.printed() and
          'berspringe ' in r.printed() and 'a.txt: existiert bereits' in r.printed() and
          open(os.path.join(out, 'a.txt'), 'rb').read() == b'old' and
          os.path.exists(os.path.join(out, 'sub', 'b.txt')), r)


def not_archives():
    empty = write(os.path.join(WORK, 'empty.zip'), b'')
    r = unzip(empty, fresh('x'), '--all')
    check('a zero-byte file: 0, no message', r.result == 0 and r.coded() == [] and
          r.calls('print_message') == LINE_FEEDS, r)
    r = unzip(WORK, fresh('x'), '--all')
    check('a folder: 7162 and 76', r.result == 76 and r.flag == 1 and
          r.has_coded(76, 'Tarlok kann ') and ends_with_two_line_feeds(r), r)
    r = unzip(os.path.join(WORK, 'missing.zip'), fresh('x'), '--all')
    check('a missing archive: 7162 and 9', r.result == 9 and r.has_coded(9, 'Tarlok kann ') and
          ends_with_two_line_feeds(r), r)
    # A program in front of an archive whose offsets were not moved.
    stub = os.path.join(os.environ['TK_BINARY_DIR'], 'tests', 'tkexit.exe')
    joined = os.path.join(WORK, 'stubbed.exe')
    with open(joined, 'wb') as f:
        f.write(open(stub, 'rb').read() + open(archive, 'rb').read())
    r = unzip(joined, fresh('x'), '--all')
    check('a program in front, offsets not moved: 7171 with 7008, 3',
          r.result == 3 and r.has_coded(3, 'Fehler [') and
          'Anfang des Zentralverzeichnisses nicht gefunden' in r.coded()[0][1] and
          'Dateiübertragungsfehler' in r.coded()[0][1] and ends_with_two_line_feeds(r), r)
    shutil.copy(joined, joined + '.A.exe')
    subprocess.run(['zip', '-qA', joined + '.A.exe'], check=True)
    out = fresh('adjusted')
    r = unzip(joined + '.A.exe', out, '--all')
    check('the same after zip -A: extracted', r.result == 0 and tree(out) == unzip_tree(archive), r)


def end_record_report():
    out = fresh('report')
    r = unzip(archive, out, '--all', '--end-record', '1')
    check('end-record report 1: reported once, no entry, 0',
          r.result == 0 and len(r.calls('report_end_record')) == 1 and
          r.calls('report_end_record')[0][1] == '2' and r.calls('announce_entry') == [] and
          os.listdir(out) == [] and ends_with_two_line_feeds(r), r)
    r = unzip(archive, out, '--all', '--end-record', '2')
    names = [fields[0] for fields in r.lines]
    check('end-record report 2: reported, then the entries',
          r.result == 0 and names.count('report_end_record') == 1 and
          names.count('announce_entry') == 2 and
          names.index('report_end_record') < names.index('announce_entry'), r)
    r = unzip(archive, out, '--all', '--overwrite')
    check('no end-record report without the option', r.calls('report_end_record') == [], r)


def line_ends_and_counts():
    crlf = {'a.txt': b'one\r\ntwo\r\n', 'sub/b.txt': b'three\r\n'}
    for value in ('2', '7'):
        out = fresh('text' + value)
        r = unzip(archive, out, '--all', '--text', value)
        got = {name: open(os.path.join(out, name), 'rb').read() for name in crlf}
        check('line ends converted for every entry with --text %s' % value,
              r.result == 0 and got == crlf, (got, r))
    out = fresh('counted')
    r = unzip(archive, out, '--include', 'a.txt', '--include-count', '0')
    check('an include count of 0 with names given: no include list, nothing selected (967, 11)',
          r.result == 11 and os.listdir(out) == [] and
          r.has_coded(11, 'Fehler:  keine Dateien gefunden'), r)


target_folders()
output_to_host()
conflicting_options()
not_archives()
end_record_report()
line_ends_and_counts()
finish()

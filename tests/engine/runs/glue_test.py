#!/usr/bin/env python3
"""glue through tkhost: volumes that 7-Zip cut from one archive joined and
passed to unzip -t and 7z t; the answers a host gives (blank, missing,
cancelled, not the first part), the output that cannot be created or is
replaced by a folder between two answers (--interactive), the progress of
a part and its cancel, the texts, the refused calls, an answer that
overruns the host's buffer (an internal failure, its exit code read by
tkexit), and an output on a 1 MiB tmpfs floppy on A: that runs full."""
import os
import random
import re
import shutil
import subprocess

import winauto
from checks import check, finish
from tkhost_run import DLL, fields, tkhost, win

WORK = os.environ['TK_WORK_DIR']
FLOPPY = os.path.join(os.environ['TK_SCRIPTS'], 'wine-floppy')
TKHOST_EXE = os.path.join(os.environ['TK_BINARY_DIR'], 'tests', 'tkhost.exe')
CANNOT_CREATE = 'Die Ausgabedatei konnte nicht erstellt werden: %s'
CANNOT_OPEN = 'Die Eingabedatei konnte nicht geöffnet werden: %s'
WRITE_FAILED = 'Fehler beim Schreiben von %s.  Mögliche Ursache: Datenträger voll'
PROMPT = 'Geben Sie den nächsten Teil (%d) von %s an: '
APPENDING = '  hänge %s an %s an'
rng = random.Random(40)


def fresh(name):
    folder = os.path.join(WORK, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)
    return path


def read(path):
    return open(path, 'rb').read() if os.path.isfile(path) else None


def answer_list(names):
    """--answer's value: tkhost undoes backslash escapes, so a Windows
    path's backslashes are doubled."""
    return 'ask_next_split_part=' + ','.join(n.replace('\\', '\\\\') for n in names)


class Run:
    """What one glue call printed, answered and left behind."""

    def __init__(self, code, lines, output):
        self.code = code
        self.lines = lines
        self.prompts = [fields[1] for fields in lines if fields[0] == 'ask_next_split_part']
        self.numbers = [int(m.group(1)) for m in (re.search(r'\((\d+)\)', p)
                                                  for p in self.prompts) if m]
        self.coded = [fields[1:3] for fields in lines if fields[0] == 'print_coded_message']
        self.messages = [fields[1] for fields in lines if fields[0] == 'print_message']
        self.progress = [int(fields[1]) for fields in lines
                         if fields[0] == 'report_extract_progress' and fields[1] != '=> 0']
        modes = [fields[1:] for fields in lines if fields[0] == 'errormode']
        self.modes = modes[0] if modes else None
        result = lines[-1] if lines and lines[-1][0] == 'result' else None
        self.value = int(result[2]) if result else None
        self.data = read(output)

    def only_result(self):
        """No callback at all: the error mode and the result are all."""
        return [fields[0] for fields in self.lines] == ['errormode', 'result']


def glue(first, output, answers=None, *options, extra=()):
    args = list(options)
    if answers is not None:
        args += ['--answer', answer_list(answers)]
    code, lines = tkhost(*args, 'glue', win(first), win(output), *extra)
    return Run(code, lines, output)


def parts(folder, *sizes):
    """Files p1, p2 ... of random bytes, of the sizes given."""
    return [write(os.path.join(folder, 'p%d' % (i + 1)), rng.randbytes(size))
            for i, size in enumerate(sizes)]


def seven_zip_volumes():
    """An archive that 7-Zip cuts into four volumes, its entries stored, and
    the join of its volumes as Python makes it."""
    folder = fresh('volumes')
    source = fresh('volumes/source')
    write(os.path.join(source, 'random.bin'), rng.randbytes(250000))
    write(os.path.join(source, 'text.txt'),
          b''.join(b'line %d of the text\n' % i for i in range(4000)))
    subprocess.run(['7z', 'a', '-tzip', '-mx0', '-v100k', os.path.join(folder, 'set.zip'),
                    'random.bin', 'text.txt'], cwd=source, check=True, capture_output=True)
    volumes = sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.startswith('set.zip.'))
    return folder, volumes, b''.join(read(v) for v in volumes)


def joins():
    folder, volumes, whole = seven_zip_volumes()
    out = os.path.join(folder, 'joined.zip')
    r = glue(volumes[0], out, [win(v) for v in volumes] + [''])
    check('7-Zip volumes: %d joined byte for byte, 0' % len(volumes),
          len(volumes) == 4 and r.data == whole and r.value == 0 and r.code == 0,
          (len(volumes), r.value, r.coded))
    oracles = [subprocess.run(command + [out], capture_output=True).returncode
               for command in (['unzip', '-tq'], ['7z', 't'])]
    check('7-Zip volumes: the join passes unzip -t and 7z t', oracles == [0, 0], oracles)
    check('texts: prompt 981 with the number and the first part, asked once more at the end',
          r.prompts == [PROMPT % (n, win(volumes[0])) for n in range(1, 6)], r.prompts)
    check('texts: 982 before each part, naming the part and the output',
          r.messages == [APPENDING % (win(v), win(out)) for v in volumes], r.messages)
    check('error mode: critical-error boxes off during the join, the old mode after',
          r.modes is not None and r.modes[0] == r.modes[2] and int(r.modes[1]) & 1 == 1,
          r.modes)

    folder = fresh('answers')
    p1, p2, p3 = parts(folder, 3000, 70000, 5)
    p0 = write(os.path.join(folder, 'p0'), b'')
    big = write(os.path.join(folder, 'big'), rng.randbytes(100000))
    out = os.path.join(folder, 'out')
    missing = os.path.join(folder, 'nothing.zip')
    long_name = os.path.join(folder, 'n' * (260 - len(win(folder)) - 1))
    rows = [
        # (what, first, answers, options, check)
        ('the first answer empty', p1, [''], (),
         lambda r: r.data == b'' and r.value == 0 and r.numbers == [1]),
        ('the first answer blanks', p1, ['   '], (),
         lambda r: r.data == b'' and r.value == 0 and r.numbers == [1]),
        ('a missing part: 711 with its name, the same number asked again',
         p1, [win(missing), win(p1), ''], (),
         lambda r: r.coded == [['2', CANNOT_OPEN % win(missing)]] and r.numbers == [1, 1, 2] and
         r.data == read(p1) and r.value == 0),
        ('a name of 260 characters is a name (711), not an overrun',
         p1, [win(long_name), ''], (),
         lambda r: len(win(long_name)) == 260 and
         r.coded == [['2', CANNOT_OPEN % win(long_name)]] and r.value == 0),
        ('blanks around a name are not part of it', p1, ['  ' + win(p2) + '  ', ''], (),
         lambda r: r.data == read(p2) and r.value == 0),
        ('a cancel at the third prompt: the output gone, 888, 255',
         p1, [win(p1), win(p2), '-'], (),
         lambda r: r.data is None and r.value == 255 and r.code == 4 and r.numbers == [1, 2, 3] and
         r.messages[-1] == '\nUnterbrochen\n'),
        ('the first part not named: the parts named are joined', p1, [win(p2), win(p3), ''], (),
         lambda r: r.data == read(p2) + read(p3) and r.value == 0),
        ('a part of 100,000 bytes: progress 32, 65, 98, 100', p1, [win(big), ''], ('--progress',),
         lambda r: r.progress == [32, 65, 98, 100] and r.data == read(big)),
        ('a part of 0 bytes: 982, no progress call', p1, [win(p0), ''], ('--progress',),
         lambda r: r.messages == [APPENDING % (win(p0), win(out))] and r.progress == [] and
         r.data == b'' and r.value == 0),
        ('progress answering 0: the output gone, 888, 255', p1, [win(big), ''],
         ('--cancel-after', '2'),
         lambda r: r.data is None and r.value == 255 and r.messages[-1] == '\nUnterbrochen\n'),
        ('the host\'s text of 981 is the prompt', p1, [''],
         ('--strings', win(write(os.path.join(folder, 'strings.txt'),
                                 '981=Teil %i nach %s?\n'.encode()))),
         lambda r: r.prompts == ['Teil 1 nach %s?' % win(p1)]),
    ]
    for what, first, answers, options, test in rows:
        if os.path.exists(out):
            os.remove(out)
        r = glue(first, out, answers, *options)
        check('glue: ' + what, test(r), (r.value, r.coded, r.numbers, r.progress, r.messages))

    # A first part's name longer than the prompt's 1,260 characters only
    # cuts the prompt.
    long_first = 'C:\\' + 'f' * 1400
    code, lines = tkhost('--answer', answer_list([win(p1), '']), 'glue', long_first, win(out))
    r = Run(code, lines, out)
    check('glue: a first name too long for the prompt cuts it, the join goes on',
          len(r.prompts) == 2 and len(r.prompts[0]) == 1259 and r.data == read(p1) and
          r.value == 0, (r.value, [len(p) for p in r.prompts]))


def output_failures():
    folder = fresh('outputs')
    p1, p2 = parts(folder, 40000, 50000)
    out = os.path.join(folder, 'missing', 'out')
    r = glue(p1, out, [win(p1), ''])
    check('an output in a missing folder: 710, no prompt, 128',
          r.coded == [['2', CANNOT_CREATE % win(out)]] and r.prompts == [] and r.value == 128 and
          r.code == 2, (r.value, r.coded, r.prompts))

    # The output moved aside and a folder made in its place between two
    # answers (root ignores a read-only mode under Wine), then put back.
    out = os.path.join(folder, 'out')
    aside = os.path.join(folder, 'aside')
    p = subprocess.Popen([winauto.WINE_RUN, TKHOST_EXE, '--dll', win(DLL), '--interactive',
                          'glue', win(p1), win(out)], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    lines = []
    replies = [win(p1), win(p2), win(p2), '']
    for raw in p.stdout:
        lines.append(fields(raw.decode('utf-8').rstrip('\r\n')))
        if lines[-1][-1] != '=> ?':
            continue
        asked = sum(1 for line in lines if line[-1] == '=> ?')
        if asked > len(replies):
            p.kill()  # an unexpected question: the checks below show it
            break
        if asked == 2:
            os.rename(out, aside)
            os.mkdir(out)
        elif asked == 3:
            os.rmdir(out)
            os.rename(aside, out)
        p.stdin.write(replies[asked - 1].encode('utf-8') + b'\n')
        p.stdin.flush()
    p.wait(timeout=120)
    r = Run(p.returncode, lines, out)
    check('the output replaced by a folder: 710, number 2 asked again, then appended',
          r.coded == [['2', CANNOT_CREATE % win(out)]] and r.numbers == [1, 2, 2, 3] and
          r.data == read(p1) + read(p2) and r.value == 0, (r.value, r.coded, r.numbers))


def refusals():
    folder = fresh('refusals')
    p1, = parts(folder, 1000)
    out = os.path.join(folder, 'out')
    for what, extra in (('without unzip_init', ['--no-init']),
                        ('with a null first part', ['--null', 'first']),
                        ('with a null output', ['--null', 'output']),
                        ('with a reserved argument of 1', ['--reserved', '1'])):
        r = glue(p1, out, [win(p1), ''], extra=extra)
        check('refused %s: 128 at once, no file, no callback, the host goes on' % what,
              r.value == 128 and r.code == 2 and r.data is None and r.only_result(), r.lines)


def overrun():
    """An answer that fills the host's 261 characters without a NUL."""
    folder = fresh('overrun')
    p1, = parts(folder, 1000)
    answer = 'x' * 261
    p = winauto.run([winauto.tool('tkexit.exe'), win(TKHOST_EXE), '--dll', win(DLL),
                     '--answer', answer_list([answer]), 'glue', win(p1),
                     win(os.path.join(folder, 'out'))])
    notices = [line.split('\t')[0] for line in p.stdout.splitlines()]
    check('an answer of 261 characters: internal failure, exit 999',
          'notify_assert_failure' in notices and 'exit code 999' in p.stdout and
          'result' not in notices, p.stdout)


def full_disk():
    """Parts joined onto a 1 MiB floppy: parts of 3 MiB, whose writes fail
    once the disk is full, and a part whose last piece is cut short at the
    disk's end, which Wine reports as written."""
    folder = fresh('full')
    p1, p2 = parts(folder, 3 << 20, 3 << 20)
    medium = os.path.join(folder, 'floppy')
    on_disk = os.path.join(medium, 'out.zip')
    subprocess.run([FLOPPY, 'mount', medium, '1024'], check=True, stdout=subprocess.DEVNULL,
                   timeout=120)
    try:
        code, lines = tkhost('--answer', answer_list([win(p1), win(p2), '']), 'glue', win(p1),
                             'A:\\out.zip')
        r = Run(code, lines, on_disk)
        check('a full disk: 724 with the output, the output gone, 128',
              r.coded == [['2', WRITE_FAILED % 'A:\\out.zip']] and r.data is None and
              r.value == 128 and r.numbers == [1], (r.value, r.coded, r.numbers))

        write(os.path.join(medium, 'filler'), bytes(5000))
        free = os.statvfs(medium).f_bavail * os.statvfs(medium).f_frsize
        last_piece = free // 32768 * 32768
        cut, = parts(fresh('full/cut'), min(free + 4096, last_piece + 32768))
        code, lines = tkhost('--answer', answer_list([win(cut), '']), 'glue', win(cut),
                             'A:\\out.zip')
        r = Run(code, lines, on_disk)
        check('a last write cut short and reported as written: 724, the output gone, 128',
              free % 32768 != 0 and r.coded == [['2', WRITE_FAILED % 'A:\\out.zip']] and
              r.data is None and r.value == 128, (free, r.value, r.coded))
    finally:
        subprocess.run([FLOPPY, 'unmap', medium], check=True, stdout=subprocess.DEVNULL,
                       timeout=120)


joins()
output_failures()
refusals()
overrun()
full_disk()
finish()

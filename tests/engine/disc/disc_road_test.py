#!/usr/bin/env python3
"""A new archive written to CD or DVD through TKARC.dll: tkhost zip --disc
hands in its scripted writer (scripted_disc_writer.h), which "burns" each
disc into a folder of its own. One disc and three discs checked by
span_layout's rules and the oracles, the block's statuses, one burn's
disc_ui_event list, burns that fail or are cancelled, and the requests
refused before anything is burned. With --slow: a drive that does not show
the written archive. The learned times live in the settings key
(engine_settings), emptied first."""
import os
import random
import shutil
import subprocess
import sys

from checks import check, finish
from span_layout import layout_problems, oracle_round_trip
from tkhost_run import tkhost, win

WORK = os.environ['TK_WORK_DIR']
WINE_RUN = os.path.join(os.environ['TK_SCRIPTS'], 'wine-run')
CDWR_KEY = r'HKCU\SOFTWARE\Korvane\Tarlok\CDWR'
PART = 100000
FREE_FOR_PART = PART + 307200


def path(*parts):
    return os.path.join(WORK, *parts)


def clear_learned_times():
    subprocess.run([WINE_RUN, 'reg', 'delete', CDWR_KEY, '/f'], capture_output=True)


def source(size):
    folder = path('src')
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    rnd = random.Random(size)
    files = {'noise.bin': rnd.randbytes(size), 'text.txt': b'line\n' * 2000}
    for name, data in files.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
    return folder, files


def run(name, discs, *options, size=50000, answers=(), extra_script=''):
    """tkhost zip --disc in a fresh folder per case: (result code, lines,
    disc folders, archive path)."""
    case = path(name)
    shutil.rmtree(case, ignore_errors=True)
    for sub in ('work', 'out', 'discs'):
        os.makedirs(os.path.join(case, sub))
    folder, files = source(size)
    script = os.path.join(case, 'writer.script')
    with open(script, 'w') as f:
        f.write('folder %s\n%s' % (win(os.path.join(case, 'discs')), extra_script))
        for disc in discs:
            f.write('disc %s\n' % disc)
    archive = os.path.join(case, 'out', 'set.zip')
    host = [a for answer in answers for a in ('--answer', answer)]
    args = [*host, 'zip', win(archive), '--disc', win(script), '--path-mode', '5', '--base',
            win(folder)]
    if '--no-work' not in options:
        args += ['--work', win(os.path.join(case, 'work'))]
    args += [o for o in options if o != '--no-work'] + [win(os.path.join(folder, '*'))]
    _, lines = tkhost(*args)
    last = lines[-1] if lines else []
    code = int(last[3]) if len(last) == 4 and last[:2] == ['result', 'zip'] else None
    return code, lines, os.path.join(case, 'discs'), archive, files


def calls(lines, operation):
    return [line[2:] for line in lines if line[:2] == ['disc', operation]]


def statuses(lines):
    return [int(line[1]) for line in lines if line[0] == 'disc_block_status']


def final_status(lines):
    found = [int(line[1]) for line in lines if line[0] == 'disc_status']
    return found[-1] if found else None


def displays(lines):
    return [line[2] for line in lines if line[:2] == ['disc_ui_event', '4']]


def boxes(lines):
    return [line[2] for line in lines if line[0] == 'show_message_box']


def burned(discs, archive):
    """The discs as span_layout takes them: each disc's part (the file under
    the archive's name below its folders) and its label."""
    below = win(archive)[2:].lstrip('\\').split('\\')
    found = []
    for name in sorted(n for n in os.listdir(discs) if not n.endswith('.label')):
        part = os.path.join(discs, name, *below)
        data = open(part, 'rb').read() if os.path.exists(part) else b''
        label = open(os.path.join(discs, name + '.label'), 'rb').read().decode()
        found.append({'data': data, 'label': label or None})
    return found


def one_disc():
    clear_learned_times()
    code, lines, discs, archive, files = run('one', ['type=2 free=700000000'])
    disks = burned(discs, archive)
    check('one disc: the run succeeds, the disc status 0, the work copy gone',
          code == 0 and final_status(lines) == 0 and not os.listdir(path('one', 'work')),
          lines[-4:])
    check('one disc: no label, the disc left open',
          calls(lines, 'SetVolumeLabel') == [] and [c[0] for c in calls(lines, 'StartBurn')] == ['0'],
          calls(lines, 'StartBurn'))
    check('one disc: "PK00" and the layout of a one-disc set',
          len(disks) == 1 and not layout_problems(disks, 700000000, 0), disks and disks[0]['label'])
    check('one disc: the oracles read it', len(disks) == 1 and
          not oracle_round_trip(path('one'), [d['data'] for d in disks], files))
    shown = displays(lines)
    check('one disc: 1089 while writing, 1083 before, "Created" after',
          any(t.startswith('Schreibe ZIP-Datei auf CD-R - Block ') for t in shown) and
          ['show_status', '23', 'Kopiere auf CD-R. Bitte warten...'] in lines and
          ['show_status', '0', 'Created ' + win(archive)] in lines, shown[:3])
    check('one disc: the archive is on the drive', os.path.exists(archive))
    check('one disc: statuses 1100, 1101, then the burn\'s result', statuses(lines) == [1100, 1101, 0],
          statuses(lines))


def three_discs():
    for close_last in (False, True):
        options = ('--close-last',) if close_last else ()
        name = 'three-closed' if close_last else 'three'
        code, lines, discs, archive, files = run(
            name, ['free=%d' % FREE_FOR_PART] * 3, *options, size=230000)
        disks = burned(discs, archive)
        check('three discs (close last %d): the run succeeds' % close_last,
              code == 0 and final_status(lines) == 0 and len(disks) == 3, lines[-4:])
        check('three discs: labels PKBACK# 001 to 003 and each part under the archive\'s name',
              [d['label'] for d in disks] == ['PKBACK# 001', 'PKBACK# 002', 'PKBACK# 003'] and
              not layout_problems(disks, PART, 0), layout_problems(disks, PART, 0))
        check('three discs (close last %d): all closed but the last as asked' % close_last,
              [c[0] for c in calls(lines, 'StartBurn')] == ['1', '1', '1' if close_last else '0'],
              calls(lines, 'StartBurn'))
        check('three discs: the joined set through the oracles',
              not oracle_round_trip(path(name), [d['data'] for d in disks], files))
        shown = displays(lines)
        check('three discs: 1069 per part, 1084 before the last, 1087 after the others',
              all(any(t.startswith('Schreibe Teil %d auf CD-R - Block' % n) for t in shown)
                  for n in (1, 2, 3)) and
              ['show_status', '23', 'Kopiere den letzten Teil auf CD-R. Bitte warten...'] in lines
              and 'Teil 2 - Schreibvorgang abgeschlossen...' in shown, shown[-3:])
        check('three discs: status 1100, then 1101 and the result per burn',
              statuses(lines) == [1100, 1101, 0, 1101, 0, 1101, 0], statuses(lines))


def burn_events():
    clear_learned_times()
    code, lines, discs, archive, _ = run('golden', ['burn-states=8x2,1x4'], size=20000)
    start = next(i for i, line in enumerate(lines) if line[:2] == ['disc', 'StartBurn'])
    blocks = int(calls(lines, 'StartBurn')[0][1])
    events = [tuple(line[1:]) for line in lines[start:] if line[0] == 'disc_ui_event']
    # Four polls of the writing state: the first is taken by the loop that
    # waits for the start, the others show 2/5, 3/5 and 4/5 of the blocks.
    shown = [blocks * k // 5 for k in (2, 3, 4)]
    divisor = 20  # the progress bar's rule for a total of a few hundred blocks
    golden = [('3', '0'), ('0', '1'), ('1', str(blocks // divisor)), ('3', '0'),
              ('4', 'CD-R-Image mit %d Blöcken wird vorbereitet' % blocks)]
    for n in shown:
        golden += [('4', 'Schreibe ZIP-Datei auf CD-R - Block %d von %d' % (n, blocks)),
                   ('2', str(n // divisor))]
    golden += [('2', str(blocks // divisor)), ('5', '0'), ('1', '45'), ('2', '45'), ('5', '1'),
               ('0', '0'), ('4', 'Schreibvorgang abgeschlossen...')]
    check('one burn\'s disc_ui_event list', code == 0 and events == golden,
          '\n'.join(map(str, events)))


def failures_and_cancels():
    cases = [
        # name, disc, result, final status, the part left in the work folder
        ('no start', 'burn=nostart', 14, 1015, []),
        ('burn fails', 'burn=fail', 14, 1018, ['set.zip']),
        ('cancel while starting', 'cancel=starting', 99, 1102, []),
        ('cancel while writing', 'cancel=writing', 99, 1102, []),
    ]
    for name, disc, result, status, kept in cases:
        code, lines, discs, archive, _ = run('fail-' + name.replace(' ', '-'), [disc])
        work = path('fail-' + name.replace(' ', '-'), 'work')
        check('%s: result %d, status %d, work folder %s, nothing on the drive' %
              (name, result, status, kept),
              code == result and final_status(lines) == status and os.listdir(work) == kept and
              not os.path.exists(archive), (code, final_status(lines), os.listdir(work)))
        if name.startswith('cancel'):
            order = [line[1] if line[0] == 'disc' else line[2] for line in lines
                     if line[:2] in (['disc', 'Abort'], ['disc', 'Eject']) or
                     line[:2] in (['show_status', '23'], ['show_status', '24'])]
            tail = order[order.index('Brennvorgang wird abgebrochen. Dieser Vorgang kann einige '
                                     'Minuten dauern. Bitte warten...'):] if \
                'Brennvorgang wird abgebrochen. Dieser Vorgang kann einige Minuten dauern. ' \
                'Bitte warten...' in order else order
            check('%s: 1068, Abort, 1067, eject' % name,
                  tail[:4] == ['Brennvorgang wird abgebrochen. Dieser Vorgang kann einige '
                               'Minuten dauern. Bitte warten...', 'Abort',
                               'Brennvorgang unterbrochen\n', 'Eject'], tail[:4])
    code, lines, discs, archive, _ = run('fail-last-blocks', ['cancel=last'])
    check('a cancel in the last 100 blocks is not acted on; the close says it cannot be cancelled',
          code == 0 and final_status(lines) == 0 and calls(lines, 'Abort') == [] and
          'Abbruch beim Schließen der CD oder DVD nicht möglich' in boxes(lines),
          (code, boxes(lines)[:2]))
    code, lines, discs, archive, _ = run('one-disc-only', ['free=%d' % FREE_FOR_PART], '--one-disc',
                                         size=230000)
    check('--one-disc with a larger archive fails as a full disk, nothing burned',
          code == 14 and calls(lines, 'StartBurn') == [] and not os.listdir(discs),
          (code, lines[-3:]))


def erase_and_times():
    clear_learned_times()
    code, lines, discs, archive, _ = run(
        'erase', ['type=3 sessions=1 erase-states=8,2x12', 'type=3'],
        answers=('show_message_box=6',))
    shown = displays(lines)
    remaining = [int(t.split(': ')[1].split()[0]) for t in shown
                 if t.startswith('Lösche CD-RW. Verbleibende Zeit geschätzt:')]
    stored = subprocess.run([WINE_RUN, 'reg', 'query', CDWR_KEY, '/v', 'ERASE.3'],
                            capture_output=True, text=True).stdout.split()
    learned = int(stored[-1]) if stored and stored[-1].isdigit() else None
    check('erasing a CD-RW: 97 s estimated, then 97 - the last remaining + 2 learned',
          code == 0 and remaining and remaining[0] == 97 and
          ('disc_ui_event', '1', '97') in [tuple(line) for line in lines] and
          learned == 97 - remaining[-1] + 2, (code, remaining[:1], remaining[-1:], learned))
    check('erasing: 1085, the erase lines, 954',
          ['show_status', '23', 'CD-RW wird geladen/vorbereitet...'] in lines and
          'Löschvorgang abgeschlossen...' in shown and
          ['show_status', '23', 'Suche ...'] in lines, shown[:2])
    code, lines, discs, archive, _ = run('close', ['burn-states=8,1x3,4x12'], '--close-last')
    shown = displays(lines)
    remaining = [int(t.split('ca. ')[1].split()[0]) for t in shown
                 if t.startswith('CD-R wird abgeschlossen. Dauer: ca. ')]
    stored = subprocess.run([WINE_RUN, 'reg', 'query', CDWR_KEY, '/v', 'CLOSE.2'],
                            capture_output=True, text=True).stdout.split()
    learned = int(stored[-1]) if stored and stored[-1].isdigit() else None
    check('closing a CD-R: 45 s estimated, then 45 - the last remaining + 2 learned',
          code == 0 and remaining and remaining[0] == 45 and
          learned == 45 - remaining[-1] + 2, (code, remaining[:1], remaining[-1:], learned))
    clear_learned_times()


def prompt_box():
    _, lines, _, archive, _ = run('no-medium', ['empty=1'], answers=('show_message_box=-',))
    asked = [line for line in lines if line[0] == 'show_message_box']
    check('no medium: the prompt for part 1 in drive Z:, OK and Cancel, captioned "Tarlok";'
          ' Cancel ends the run with 9 and nothing burned',
          lines[-1][:2] == ['result', 'zip'] and lines[-1][3] == '9' and len(asked) == 1 and
          asked[0][2].startswith('Bitte legen Sie eine beschreibbare CD-R, CD-RW, DVD-R oder '
                                 'DVD+R für Teil 1 in Laufwerk Z: ein') and
          asked[0][3:5] == ['Tarlok', '1'] and calls(lines, 'StartBurn') == [], asked)


def refusals():
    cases = [
        ('action other than 1', ['free=700000000'], ('--action', '2'), ''),
        ('no work folder', ['free=700000000'], ('--no-work',), ''),
        ('block without "CDWR"', ['free=700000000'], ('--bad-block', 'no-signature'), ''),
        ('block in read-only memory', ['free=700000000'], ('--bad-block', 'read-only'), ''),
        ('writer without drives', ['free=700000000'], (), 'drives 0\n'),
        ('drive the writer refuses', ['free=700000000'], (), 'refuse-drive\n'),
        ('speed mode 7', ['free=700000000'], ('--speed', '7'), ''),
    ]
    for name, discs_, options, script in cases:
        code, lines, discs, archive, _ = run('refuse', discs_, *options, extra_script=script)
        errors = [line[2] for line in lines if line[0] == 'report_error']
        check('refused before anything is burned: %s -> 16 with the archive\'s name' % name,
              code == 16 and calls(lines, 'StartBurn') == [] and
              any(win(archive) in e for e in errors), (code, errors))
    case = path('work-copy')
    code, lines, discs, archive, _ = run('work-copy', ['free=700000000'])
    os.makedirs(path('work-copy2', 'work'), exist_ok=True)
    with open(path('work-copy2', 'work', 'set.zip'), 'wb') as f:
        f.write(b'kept')
    folder, _ = source(1000)
    _, lines = tkhost('zip', win(path('work-copy2', 'set.zip')), '--disc',
                      win(path('work-copy', 'writer.script')), '--work',
                      win(path('work-copy2', 'work')), win(os.path.join(folder, '*')))
    errors = [line[2] for line in lines if line[0] == 'report_error']
    check('an existing work copy -> 32 with its name, kept as it was',
          lines[-1][:2] == ['result', 'zip'] and lines[-1][3] == '32' and
          any(win(path('work-copy2', 'work', 'set.zip')) in e for e in errors) and
          open(path('work-copy2', 'work', 'set.zip'), 'rb').read() == b'kept', (case, errors))


def speeds():
    extra = 'speeds 706,1411,2822,5645\n'
    for mode, shown in (('0', '32x'), ('49', '16x'), ('99', '4x')):
        code, lines, discs, archive, _ = run('speed' + mode, ['free=700000000'], '--speed', mode,
                                             extra_script=extra)
        start = [line[2] for line in lines if line[:2] == ['show_status', '24'] and
                 'CD-Brennvorgang wird gestartet' in line[2]]
        check('speed mode %s: %s in the 1066 line' % (mode, shown),
              code == 0 and start and ', Geschwindigkeit %s,' % shown in start[0], start)
        if mode == '0':
            check('speed mode 0 leaves the writer\'s speed alone',
                  calls(lines, 'SetWriteSpeed') == [], calls(lines, 'SetWriteSpeed'))


def slow():
    code, lines, discs, archive, _ = run('appear-reload', ['appear=reload cancel=last'])
    check('an archive that shows only once the tray was opened and closed: found after it',
          code == 0 and len(calls(lines, 'Eject')) == 1 and len(calls(lines, 'CloseTray')) == 2,
          (code, len(calls(lines, 'Eject'))))
    check('a cancel while waiting for the archive says it cannot be cancelled',
          'Abbruch beim Warten auf CD oder DVD nicht möglich' in boxes(lines), boxes(lines)[-1:])
    code, lines, discs, archive, _ = run('appear-never', ['appear=never'])
    check('an archive that never shows: eject and close once, then the burn fails (14)',
          code == 14 and len(calls(lines, 'Eject')) == 1, (code, len(calls(lines, 'Eject'))))


if '--slow' in sys.argv:
    slow()
else:
    one_disc()
    three_discs()
    burn_events()
    failures_and_cancels()
    erase_and_times()
    prompt_box()
    refusals()
    speeds()
finish()

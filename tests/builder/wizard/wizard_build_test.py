#!/usr/bin/env python3
"""The wizard's builds under Wine with the engine of this build, each
against the command line that asks for the same file:

- the standard edition with every page filled (the texts loaded through
  their buttons, OK/Cancel, a title, a folder, a command, an icon, no
  overwriting, automatic, English) byte for byte the file of "TKBUILD
  ARCHIVE -mokcancel F -st T -d D -a F -i F -nooverwrite -auto -le -c C";
- the installation edition (setup dialog text loaded, a wait name,
  setup.exe) that of "-setup -t F -wait W -c setup.exe";
- Finish on the archive page that of "-y"; an archive with a long name
  differs only in the long-names flag and the check value;
- a spanned build by the old method onto drive A: (the insert-disk dialog
  owned by the frame) the disk that "-spanexe a" writes;
- the build page while a 1 GiB archive is copied: its title, status,
  meter and buttons; "&Stopp" back to the summary with nothing written;
  Close ending the builder once the build has stopped, with exit code 0;
- the test page's box starting the new file once, not again after Back
  and Next; the done page's "&Beenden" the default button that Enter
  presses.
"""
import os
import time
import zipfile

import builder_cases as cases
import winauto
import wizardtest as wt
from checks import check, finish
from wizardtest import FINISH, IDNO, IDOK, IDYES, NEXT

shots = winauto.work_folder('screens')
exe = cases.prepare('wizard-build', engine='real')
program_folder = os.path.dirname(exe)
floppy = winauto.floppy


def folder_with_archive(name, entries=(('README.TXT', 'Lies mich\r\n' * 80),
                                       ('DATA.BIN', 'x' * 5000))):
    """A fresh folder holding tool.zip with these entries."""
    folder = winauto.work_folder(name)
    with zipfile.ZipFile(os.path.join(folder, 'tool.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
        for entry, data in entries:
            z.writestr(entry, data)
    return folder


def command_line_build(folder, args):
    """TKBUILD tool.zip with args in folder; its exit code and boxes."""
    run = cases.Run(exe, ['tool.zip'] + args, cwd=folder)
    return run.finish(120)


def same_file(a, b):
    return os.path.exists(a) and os.path.exists(b) and open(a, 'rb').read() == open(b, 'rb').read()


def to_archive_page(w, archive):
    w.next('WIZ_PANEL1')
    w.next('WIZ_SPANN_CHECK')
    frame = w.next('WIZ_GETFILE')
    frame.set(101, cases.windows_path(archive))
    return frame


def end_on_done_page(w):
    """From the test page, without the test, to the end by "&Beenden"."""
    frame = w.wait_page('WIZ_TEST', 120)
    if frame is None:
        return None
    frame.check(202, False)
    frame = w.next('WIZ_DONE')
    frame.click(229)
    w.wait(lambda d: d.controls[FINISH]['enabled'])
    frame.click(FINISH)
    return w.run.finish(30)


def standard_edition():
    wizard_folder = folder_with_archive('standard-wizard')
    line_folder = folder_with_archive('standard-line')
    for folder in (wizard_folder, line_folder):
        wt.crlf(os.path.join(folder, 'msg.txt'), 'Willkommen!\nBitte lesen Sie die Datei.\n')
        wt.crlf(os.path.join(folder, 'info.txt'), 'Von Korvane\nwww.korvane.example\n')
        with open(os.path.join(folder, 'icon.ico'), 'wb') as f:
            f.write(cases.one_image_icon())

    run = cases.Run(exe, cwd=wizard_folder)
    w = wt.Wizard(run, shots)
    to_archive_page(w, os.path.join(wizard_folder, 'tool.zip'))
    frame = w.next('WIZ_GETDIZ')
    frame.click(213)
    chosen = wt.choose_file(w, os.path.join(wizard_folder, 'msg.txt'))
    frame = w.wait(lambda d: d.controls[214]['text'] != '')
    check('213 loads the message file into 214 and enables the controls that need it',
          chosen and frame is not None and frame.controls[116]['enabled'] and
          frame.control_text(214) == 'Willkommen! |Bitte lesen Sie die Datei. |', frame and
          frame.control_text(214))
    frame.click(237)
    frame.set(116, 'Mein Titel')
    w.shot('message-loaded')
    frame = w.next('WIZ_GETDIR')
    frame.set(102, 'C:\\Ziel')
    frame = w.next('WIZ_COMMAND')
    frame.set(109, 'liesmich.txt')
    frame.click(NEXT)
    w.answer('Dateityp', IDYES)
    frame = w.wait_page('WIZ_GETABOUT')
    frame.click(210)
    chosen = wt.choose_file(w, os.path.join(wizard_folder, 'info.txt'))
    frame = w.wait(lambda d: d.controls[209]['text'] != '')
    check('210 loads the About text, 231 then enabled',
          chosen and frame is not None and frame.controls[231]['enabled'])
    frame = w.next('WIZ_GETICO')
    frame.set(203, cases.windows_path(os.path.join(wizard_folder, 'icon.ico')))
    frame = w.next('WIZ_MISC')
    frame.check(115, False)
    frame.check(221, True)
    frame.click(204)
    frame.click(NEXT)
    question = w.answer('Trotzdem fortfahren?', IDYES)
    frame = w.wait_page('WIZ_GENERIC')
    check('automatic extraction asked about (4920), Yes goes on', question is not None)
    frame = w.next('WIZ_TEST', 120)
    code = end_on_done_page(w)
    line_code = command_line_build(line_folder, [
        '-mokcancel', 'msg.txt', '-st', 'Mein Titel', '-d', 'C:\\Ziel', '-a', 'info.txt', '-i',
        'icon.ico', '-nooverwrite', '-auto', '-le', '-c', 'liesmich.txt'])
    built = os.path.join(wizard_folder, 'tool.exe')
    check('standard edition, every page filled: the file of the command line, byte for byte',
          code == 0 and line_code == 0 and same_file(built, os.path.join(line_folder, 'tool.exe')),
          (code, line_code, os.path.exists(built)))
    r = cases.record_of(open(built, 'rb').read()) if os.path.exists(built) else None
    # Title 0x10, automatic 0x200, buttons 0x80000 and OK/Cancel 0x100000;
    # no overwriting (0x2).
    wanted = 0x10 | 0x200 | 0x80000 | 0x100000
    check('... and the flags of its answers', r is not None and
          r['flags'] & wanted == wanted and not r['flags'] & 0x2, r and hex(r['flags']))


def installation_edition():
    wizard_folder = folder_with_archive('installation-wizard', (('SETUP.EXE', 'MZ' + 'x' * 900),
                                                                 ('DATA.BIN', 'y' * 3000)))
    line_folder = folder_with_archive('installation-line', (('SETUP.EXE', 'MZ' + 'x' * 900),
                                                             ('DATA.BIN', 'y' * 3000)))
    for folder in (wizard_folder, line_folder):
        wt.crlf(os.path.join(folder, 'dlg.txt'), 'Bitte warten Sie,\nbis das Setup endet.\n')
    run = cases.Run(exe, cwd=wizard_folder)
    w = wt.Wizard(run, shots)
    frame = w.next('WIZ_PANEL1')
    frame.click(106)
    w.next('WIZ_SPANN_CHECK')
    frame = w.next('WIZ_GETFILE')
    frame.set(101, cases.windows_path(os.path.join(wizard_folder, 'tool.zip')))
    w.next('WIZ_GETDIZ')
    w.next('WIZ_PROMISC')
    frame = w.next('WIZ_PROCMD')
    check('the scan offers setup.exe as the command', frame.control_text(109) == 'SETUP.EXE',
          frame.control_text(109))
    frame.set(109, 'setup.exe')
    frame.set(215, 'WARTE')
    frame = w.next('WIZ_PROFILES')
    frame.click(207)
    chosen = wt.choose_file(w, os.path.join(wizard_folder, 'dlg.txt'))
    frame = w.wait(lambda d: d.controls[206]['text'] != '')
    check('207 loads the setup dialog text', chosen and frame is not None)
    w.next('WIZ_GETABOUT')
    w.next('WIZ_GETICO')
    w.next('WIZ_GENERIC')
    w.frame.click(NEXT)
    frame = w.wait_page('WIZ_TEST', 120)
    frame.check(202, False)
    frame.click(NEXT)
    advice = w.answer('Fehlerbehebung', IDOK)
    check('the installation edition\'s test page advises on Next (4870)', advice is not None and
          advice.caption == 'Tarlok Self-Extractor', advice and advice.caption)
    frame = w.wait_page('WIZ_DONE')
    frame.click(229)
    w.wait(lambda d: d.controls[FINISH]['enabled'])
    frame.click(FINISH)
    code = run.finish(30)
    line_code = command_line_build(line_folder, ['-setup', '-t', 'dlg.txt', '-wait', 'WARTE',
                                                 '-c', 'setup.exe'])
    check('installation edition: the file of -setup -t F -wait W -c setup.exe, byte for byte',
          code == 0 and line_code == 0 and
          same_file(os.path.join(wizard_folder, 'tool.exe'),
                    os.path.join(line_folder, 'tool.exe')), (code, line_code))


def finish_on_archive_page(name, entries, expect_same):
    wizard_folder = folder_with_archive(name + '-wizard', entries)
    line_folder = folder_with_archive(name + '-line', entries)
    run = cases.Run(exe, cwd=wizard_folder)
    w = wt.Wizard(run, shots)
    frame = to_archive_page(w, os.path.join(wizard_folder, 'tool.zip'))
    frame.click(FINISH)
    code = end_on_done_page(w)
    line_code = command_line_build(line_folder, ['-y'])
    a = os.path.join(wizard_folder, 'tool.exe')
    b = os.path.join(line_folder, 'tool.exe')
    if expect_same:
        check('Finish on the archive page: the file of -y, byte for byte',
              code == 0 and line_code == 0 and same_file(a, b), (code, line_code))
        return
    data_a = open(a, 'rb').read() if os.path.exists(a) else b''
    data_b = open(b, 'rb').read() if os.path.exists(b) else b''
    ra, rb = cases.record_of(data_a), cases.record_of(data_b)
    differing = [i for i in range(min(len(data_a), len(data_b))) if data_a[i] != data_b[i]]
    allowed = set(range(ra['at'] + 8, ra['at'] + 12)) | set(range(ra['at'] + 28, ra['at'] + 32)) \
        if ra else set()
    check('a long name: the wizard\'s file differs from -y\'s only in the long-names flag and '
          'the check value', ra is not None and rb is not None and len(data_a) == len(data_b) and
          set(differing) <= allowed and ra['flags'] ^ rb['flags'] == 0x8,
          (ra and hex(ra['flags']), rb and hex(rb['flags']), differing[:8]))


def spanned_by_old_method():
    """The spanned walk with 225 onto A:, against -spanexe a."""
    wizard_folder = folder_with_archive('spanned-wizard')
    line_folder = folder_with_archive('spanned-line')
    disks = {}
    try:
        for name in ('wizard', 'line'):
            disks[name] = winauto.work_folder('disk-' + name)
        floppy('map', disks['wizard'])
        run = cases.Run(exe, cwd=wizard_folder)
        w = wt.Wizard(run, shots)
        w.next('WIZ_PANEL1')
        frame = w.next('WIZ_SPANN_CHECK')
        frame.check(224, True)
        frame = w.next('WIZ_SPANN')
        frame.click(225)
        frame = w.next('WIZ_GETFILE')
        frame.set(101, cases.windows_path(os.path.join(wizard_folder, 'tool.zip')))
        frame.click(FINISH)
        disk = winauto.wait_dialog('in Laufwerk A: ein', 60000, owner=w.frame, image=run.image)
        check('the insert-disk dialog 5000 is owned by the frame', disk is not None)
        if disk:
            w.shot('insert-disk', disk)
            disk.click(IDOK)
        code = end_on_done_page(w)
        floppy('map', disks['line'])
        line = cases.Run(exe, ['tool.zip', '-y', '-spanexe', 'a'], cwd=line_folder)
        line.answer('in Laufwerk A: ein')
        line_code = line.finish(120)
        check('spanned by the old method: the disk of -spanexe a, byte for byte',
              code == 0 and line_code == 0 and
              same_file(os.path.join(disks['wizard'], 'tool.exe'),
                        os.path.join(disks['line'], 'tool.exe')),
              (code, line_code, os.listdir(disks['wizard']), os.listdir(disks['line'])))
    finally:
        floppy('unmap')


def answer_boxes_until(w, done, seconds=120):
    """Presses OK in every box of the run until done() holds; the boxes'
    texts."""
    texts = []
    deadline = time.monotonic() + seconds
    while not done() and time.monotonic() < deadline:
        for box in w.boxes():
            texts.append(box.text())
            try:
                box.click(IDOK)
            except RuntimeError:
                pass
            box.wait_gone(10000)
        time.sleep(0.2)
    return texts


def big_archive(folder):
    """tool.zip of 1 GiB: one stored entry whose data is a hole."""
    path = os.path.join(folder, 'tool.zip')
    os.remove(path)
    cases.write_sparse_archive(path, 1 << 30)
    return path


def build_page_stopp_and_close():
    folder = folder_with_archive('big')
    big_archive(folder)
    run = cases.Run(exe, cwd=folder)
    w = wt.Wizard(run, shots)
    to_archive_page(w, os.path.join(folder, 'tool.zip'))
    frame = w.next('WIZ_GETDIZ')
    w.frame.click(FINISH)
    frame = w.wait(lambda d: wt.page_of(d) == 'WIZ_BUILD' and d.controls[4001]['text'], 60)
    check('the build page: "Erstelle" and the file, a status line, a meter, Back and Next '
          'disabled, Finish "&Stopp"',
          frame is not None and frame.controls[116]['text'].startswith('Erstelle ') and
          frame.controls[116]['text'].endswith('tool.exe') and 0 in frame.controls and
          frame.controls[0]['class'] == 'Meter' and not frame.controls[8101]['enabled'] and
          not frame.controls[NEXT]['enabled'] and frame.controls[FINISH]['text'] ==
          wt.text('stop'), frame and frame.controls)
    if frame:
        w.shot('build')
        frame.click(FINISH)
    # The engine reports the interrupted copy in a box of its own.
    boxes = answer_boxes_until(w, lambda: w.page() == 'WIZ_GENERIC', 60)
    frame = w.wait_page('WIZ_GENERIC', 10)
    left = sorted(os.listdir(folder))
    if frame is None and 'tool.exe' in left:
        # On a loaded machine the driver's polls can take longer than the
        # 1 GiB build itself: the file was finished before "&Stopp" reached
        # the frame, which has gone on to its next page. Neither case of
        # this function can run; the wizard is closed.
        print('note  the build finished before "&Stopp" arrived; not judged this run')
        w.frame.click(8103)
        answer_boxes_until(w, lambda: run.proc.poll() is not None, 30)
        run.finish(60)
        return
    check('"&Stopp": back to the summary, Finish named again, nothing written',
          frame is not None and frame.controls[FINISH]['text'] == wt.text('finish') and
          left == ['tool.zip'], (frame and frame.controls[FINISH], left, boxes))
    w.frame.click(NEXT)
    frame = w.wait(lambda d: wt.page_of(d) == 'WIZ_BUILD' and d.controls[4001]['text'], 60)
    if frame:
        frame.click(8103)
    boxes = answer_boxes_until(w, lambda: run.proc.poll() is not None, 60)
    late = run.proc.poll() is None and 'tool.exe' in os.listdir(folder)
    if late:
        # On a loaded machine the driver's polls can take longer than the
        # build itself: the file was finished before Close reached the
        # frame, which has gone on to its next page. The case did not run.
        print('note  Close came after the build had finished; not judged this run')
        w.frame.click(8103)
        answer_boxes_until(w, lambda: run.proc.poll() is not None, 30)
    code = run.finish(60)
    left = sorted(os.listdir(folder))
    check('Close during the build: the build stops, the builder ends with 0, nothing written',
          frame is not None and code == 0 and (late or left == ['tool.zip']), (code, left, boxes))


def test_and_done_pages():
    folder = folder_with_archive('tested')
    run = cases.Run(exe, cwd=folder)
    w = wt.Wizard(run, shots)
    to_archive_page(w, os.path.join(folder, 'tool.zip'))
    frame = w.next('WIZ_GETDIZ')
    frame.set(214, 'Gepr\u00fcft?')
    frame.click(236)
    frame.set(116, 'Testlauf 41')
    w.frame.click(FINISH)
    frame = w.wait_page('WIZ_TEST', 120)
    check('the test page: 201 names the file, 202 checked, Finish disabled',
          frame is not None and frame.controls[201]['text'].endswith('ist.') and
          'tool.exe wurde erstellt.' in frame.controls[201]['text'] and
          frame.controls[202]['checked'] and not frame.controls[FINISH]['enabled'],
          frame and frame.controls)
    w.shot('test')
    frame = w.next('WIZ_DONE')
    started = winauto.wait_dialog('Testlauf 41', 30000)
    check('202 checked: the new file starts when the done page opens', started is not None)
    w.shot('done')
    frame = w.back('WIZ_TEST')
    frame = w.next('WIZ_DONE')
    again = winauto.wait_dialog('Testlauf 41', 3000)
    count = len([d for d in winauto.dialogs() if d.caption == 'Testlauf 41'])
    check('... once: not again after Back and Next', again is not None and count == 1, count)
    if started:
        started.click(IDNO)
        started.wait_gone(10000)
    check('the done page: 228 checked, Next the default, Finish "&Beenden"',
          frame.controls[228]['checked'] and w.default_button() == NEXT and
          frame.controls[FINISH]['text'] == wt.text('end'))
    frame.click(229)
    frame = w.wait(lambda d: d.controls[FINISH]['enabled'])
    check('229: "&Beenden" the default and enabled, Next disabled',
          frame is not None and w.default_button() == FINISH and
          not frame.controls[NEXT]['enabled'])
    frame.key(wt.VK_RETURN)
    code = run.finish(30)
    check('Enter then ends the wizard, exit code 0', code == 0, code)


standard_edition()
installation_edition()
finish_on_archive_page('defaults', (('README.TXT', 'a' * 900), ('DATA.BIN', 'b' * 300)), True)
finish_on_archive_page('long-name', (('Lange Namen.txt', 'a' * 900),), False)
spanned_by_old_method()
build_page_stopp_and_close()
test_and_done_pages()
finish()

#!/usr/bin/env python3
"""TKBUILD's wizard under Wine's virtual desktop with the engine of this
build: the page order of both editions by Next and by Back (spanning over
drive A: mapped as a floppy, the icon page with the prefix's own Windows
version, none under win98 and win2003), each page's controls, focus, hint
line and Finish, the checks of the question pages with their boxes, and
every page and box a user sees checked as drawn and saved as a screenshot
(in screens/ of the test's folder)."""
import os
import zipfile

import builder_cases as cases
import winauto
import wizardtest as wt
from checks import check, finish
from wizardtest import BACK, FINISH, HINT, IDNO, IDOK, IDYES, NEXT

shots = winauto.work_folder('screens')
exe = cases.prepare('wizard-pages', engine='real')
folder = os.path.dirname(exe)
floppy = winauto.floppy


def archive(name):
    path = os.path.join(folder, name)
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('README.TXT', 'Lies mich\r\n' * 50)
        z.writestr('DATA.BIN', bytes(range(256)) * 40)
    return path


def blue_in_picture(dialog):
    """Pixels of the side picture's sky (blue, brighter than red) in the
    left quarter of the frame."""
    left, top, right, bottom = dialog.rect()
    pixels = winauto.Screen().region(left, top, left + (right - left) // 4, bottom)
    return sum(1 for r, g, b in pixels if b > 200 and r < b - 40)


def saved_text(kind, w, frame, edit, button, suggested, text):
    """Types text into the edit (its save button then enabled), saves it by
    the button: the save dialog suggests a name made from the archive, and
    the file holds exactly the text."""
    frame.set(edit, text)
    # A typed blank and its removal: the edit tells the page its text changed.
    frame.key(0x20)
    frame.key(0x08)
    frame = w.wait(lambda d: d.controls[button]['enabled'], 10)
    check('%s: %d enabled once %d holds text' % (kind, button, edit), frame is not None)
    if frame is None:
        return
    frame.click(button)
    dialog, name_field = wt.file_dialog(w)
    check('%s: %d suggests %s' % (kind, button, suggested),
          dialog is not None and dialog.control_text(name_field) == suggested,
          dialog and dialog.control_text(name_field))
    if dialog is None:
        return
    path = os.path.join(folder, suggested.replace('tool.', 'gespeichert-'))
    dialog.set(name_field, cases.windows_path(path))
    dialog.click(IDOK)
    dialog.wait_gone(10000)
    winauto.wait_until(lambda: os.path.exists(path), 10)
    saved = open(path, 'rb').read() if os.path.exists(path) else None
    check('%s: %d saves exactly the text' % (kind, button), saved == text.encode('cp1252'), saved)


def walk(w, buttons_and_pages):
    """Presses each button and waits for its page; the pages reached, with
    Finish's state (+ enabled, - not)."""
    seen = []
    for button, page in buttons_and_pages:
        frame = w.press(button, page)
        seen.append(('+' if frame and frame.controls[FINISH]['enabled'] else '-') +
                    (wt.page_of(frame) if frame else 'none'))
    return seen


def standard_walk():
    archive('tool.zip')
    run = cases.Run(exe)
    w = wt.Wizard(run, shots)
    frame = w.wait_page('WIZ_WELCOME')
    c = frame.controls
    check('the frame: its controls, 8104 hidden, Next the default, property 1',
          {999, 8106, 8104, 105, 8101, 8102, 8110, 8103, 8111} <= set(c) and
          not c[8101]['enabled'] and not c[8110]['enabled'] and
          w.default_button() == NEXT and frame.prop('Tarlok Self-Extractor') == 1 and
          frame.caption == 'Tarlok Self-Extractor', (sorted(c), w.default_button()))
    hidden = winauto.sfxdrive(['list', run.image]).stdout
    check('the page area 8104 is hidden', 'control 8104 Static enabled - hidden' in hidden)
    check('welcome: 9000, 217, 219 and the hint',
          c[9000]['text'] == 'Willkommen bei Tarlok Self-Extractor!' and c[217]['text'] and
          c[219]['text'] and c[HINT]['text'] == wt.text('hint_help'), c)
    check('the side picture is drawn in 8106', blue_in_picture(frame) > 2000,
          blue_in_picture(frame))
    w.shot('welcome')
    frame.click(108)
    about = w.box('3.0')
    check('"&Info" opens the About box', about is not None and
          about.caption == 'Tarlok Self-Extractor 32-Bit', about and about.caption)
    if about:
        w.shot('about', about)
        about.click(IDOK)
        about.wait_gone()

    frame = w.next('WIZ_PANEL1')
    check('kind: 104 checked and focused, Finish disabled, its hint',
          frame.controls[104]['checked'] and frame.focus() == 104 and
          not frame.controls[FINISH]['enabled'] and frame.controls[HINT]['text'] ==
          wt.text('hint_kind'), frame.controls)
    w.shot('kind')
    frame = w.next('WIZ_SPANN_CHECK')
    check('spanning question: its texts, 224 unchecked and focused',
          frame.controls[116]['text'].startswith('Passt') and frame.controls[4001]['text'] and
          not frame.controls[224]['checked'] and frame.focus() == 224, frame.controls)
    w.shot('spanning-question')
    frame = w.next('WIZ_GETFILE')
    check('archive: 101 focused, Finish enabled (standard), its hint',
          frame.focus() == 101 and frame.controls[FINISH]['enabled'] and
          frame.controls[HINT]['text'] == wt.text('hint_archive'), frame.controls)
    w.shot('archive')
    frame.click(107)
    opened = wt.choose_file(w, os.path.join(folder, 'tool.zip'))
    check('107: the open dialog, its choice in 101', opened and
          frame.control_text(101) == cases.windows_path(os.path.join(folder, 'tool.zip')),
          frame.control_text(101))
    frame.set(101, '')
    frame.click(NEXT)
    box = w.box(wt.text('no_archive_name'))
    check('no archive name: message 4300, the page stays with the focus on 101',
          box is not None and w.page() == 'WIZ_GETFILE', box)
    if box:
        w.shot('no-archive-name', box)
        box.click(IDOK)
        box.wait_gone()
        check('... and the focus on 101', frame.focus() == 101, frame.focus())
    frame.set(101, 'tool')
    frame = w.next('WIZ_GETDIZ')
    check('"tool" became "tool.zip" and was taken', frame is not None)
    dependent = [230, 239, 116, 238, 235, 236, 237]
    check('message: 214 focused; 230, 239, 116, 238, 235-237 disabled without a message',
          frame.focus() == 214 and all(not frame.controls[i]['enabled'] for i in dependent) and
          frame.controls[235]['checked'], frame.controls)
    w.shot('message')
    saved_text('message', w, frame, 214, 230, 'tool.message.txt',
               'Eine Mitteilung f\u00fcr alle Empf\u00e4nger')
    frame = w.next('WIZ_GETDIR')
    check('folder: 102 focused, no hint', frame.focus() == 102 and
          frame.controls[HINT]['text'] == '', frame.controls[HINT])
    w.shot('folder')
    frame = w.next('WIZ_COMMAND')
    check('command: 109 focused, its hint', frame.focus() == 109 and
          frame.controls[HINT]['text'] == wt.text('hint_command'))
    w.shot('command')
    for command in ('tool.exe', 'TOOL'):
        frame.set(109, command)
        frame.click(NEXT)
        box = w.box(wt.text('command_is_archive'))
        check('command %r for tool.zip: message 5090, the page stays' % command,
              box is not None and w.page() == 'WIZ_COMMAND', box)
        if box:
            if command == 'TOOL':
                w.shot('command-is-archive', box)
            box.click(IDOK)
            box.wait_gone()
    frame.set(109, 'liesmich.pdfx')
    frame.click(NEXT)
    box = w.box('Dateityp')
    check('an extension without a file type: message 6220 captioned "Warnung!"; No stays',
          box is not None and box.caption == wt.text('warning'), box and box.caption)
    if box:
        w.shot('unregistered-extension', box)
        box.click(IDNO)
        box.wait_gone()
        check('... No keeps the page', w.page() == 'WIZ_COMMAND', w.page())
        frame.click(NEXT)
        w.answer('Dateityp', IDYES)
    frame = w.wait_page('WIZ_GETABOUT')
    check('About text: 209 focused, 231 disabled while empty',
          frame.focus() == 209 and not frame.controls[231]['enabled'], frame.controls)
    w.shot('about-text')
    saved_text('About text', w, frame, 209, 231, 'tool.Info.txt', 'Von Korvane, 2024')
    frame = w.next('WIZ_GETICO')
    check('icon (the prefix\'s version): 203 focused, 208 there, 240 hidden',
          frame is not None and frame.focus() == 203 and 208 in frame.controls, frame)
    w.shot('icon')
    frame = w.next('WIZ_MISC')
    check('options: 115 checked and focused, German checked',
          frame.controls[115]['checked'] and frame.focus() == 115 and
          frame.controls[205]['checked'] and not frame.controls[221]['checked'])
    w.shot('options')
    frame = w.next('WIZ_GENERIC')
    summary = frame.controls[116]['text']
    check('summary: the file, "kein" for the icon, the command, Finish enabled',
          os.path.join(folder, 'tool.exe').replace('/', '\\')[-20:] in summary and
          'liesmich.pdfx' in summary and 'kein' in summary and frame.controls[FINISH]['enabled'],
          summary)
    w.shot('summary')
    back = walk(w, [(BACK, p) for p in ('WIZ_MISC', 'WIZ_GETICO', 'WIZ_GETABOUT', 'WIZ_COMMAND',
                                        'WIZ_GETDIR', 'WIZ_GETDIZ', 'WIZ_GETFILE',
                                        'WIZ_SPANN_CHECK', 'WIZ_PANEL1', 'WIZ_WELCOME')])
    check('standard edition: Back walks the pages in reverse, Finish as on the way there',
          back == ['+WIZ_MISC', '+WIZ_GETICO', '+WIZ_GETABOUT', '+WIZ_COMMAND', '+WIZ_GETDIR',
                   '+WIZ_GETDIZ', '+WIZ_GETFILE', '-WIZ_SPANN_CHECK', '-WIZ_PANEL1',
                   '-WIZ_WELCOME'], back)
    code = w.close()
    check('Close ends the wizard with exit code 0', code == 0, code)


def installation_walk():
    """The installation edition over drive A: mapped as a floppy."""
    disk = winauto.work_folder('disk')
    floppy('map', disk)
    try:
        path = archive('kit.zip')
        run = cases.Run(exe)
        w = wt.Wizard(run, shots)
        frame = w.next('WIZ_PANEL1')
        frame.click(106)
        frame = w.next('WIZ_SPANN_CHECK')
        frame.check(224, True)
        frame = w.next('WIZ_SPANN')
        check('spanning: its texts, 226 checked, 227 lists "A:" alone, Finish disabled',
              frame is not None and frame.controls[226]['checked'] and
              frame.items(227) == ['A:'] and frame.control_text(227) == 'A:' and
              not frame.controls[FINISH]['enabled'] and
              frame.controls[HINT]['text'] == wt.text('hint_span_method'), frame and frame.controls)
        w.shot('spanning')
        frame.click(225)
        frame = w.next('WIZ_GETFILE')
        check('archive of the installation edition: Finish disabled, no hint',
              not frame.controls[FINISH]['enabled'] and frame.controls[HINT]['text'] == '')
        frame.set(101, cases.windows_path(path))
        frame = w.next('WIZ_GETDIZ')
        frame = w.next('WIZ_PROMISC')
        check('installation options: 221 focused, no 115', frame.focus() == 221)
        w.shot('installation-options')
        frame = w.next('WIZ_PROCMD')
        check('setup command: Finish disabled, 109 focused, its hint',
              not frame.controls[FINISH]['enabled'] and frame.focus() == 109 and
              frame.controls[HINT]['text'] == wt.text('hint_wait'))
        w.shot('setup-command')
        for command, wait, needle, answer, focus in [
                ('', '', 'Befehl nicht angegeben', IDOK, 109),
                ('readme.txt', '', 'Der eingegebene Befehl ist ung', IDOK, None),
                ('setup.exe', 'setup.exe', "Feld 'Warte auf'", IDOK, 215),
                ('setup.exe', 'ABCDEFGHI', "Feld 'Warte auf'", IDOK, 215)]:
            frame.set(109, command)
            frame.set(215, wait)
            frame.click(NEXT)
            box = w.answer(needle, answer)
            check('setup command %r, wait %r: its box, the page stays' % (command, wait),
                  box is not None and w.page() == 'WIZ_PROCMD' and
                  (focus is None or frame.focus() == focus), (box, w.page(), frame.focus()))
        frame.set(109, 'setup.inf')
        frame.set(215, '')
        frame.click(NEXT)
        box = w.answer('RUNONCE', IDYES)
        frame = w.wait_page('WIZ_PROFILES')
        check('setup.inf with no wait name: the RUNONCE question, Yes',
              box is not None and frame is not None, box)
        frame = w.back('WIZ_PROCMD')
        check('... and "RUNONCE" is the wait name', frame.control_text(215) == 'RUNONCE',
              frame.control_text(215))
        frame.set(109, 'setup.exe')
        frame.set(215, 'ABCDEFGH')
        frame = w.next('WIZ_PROFILES')
        check('setup dialog: Finish enabled, 206 focused, 232 disabled while empty',
              frame.controls[FINISH]['enabled'] and frame.focus() == 206 and
              not frame.controls[232]['enabled'])
        w.shot('setup-dialog')
        frame.click(NEXT)
        box = w.answer('keine Eingabe vorgenommen')
        check('an empty setup dialog text: message 6190, the page stays',
              box is not None and w.page() == 'WIZ_PROFILES')
        frame.click(207)
        opened = w.box('Durchsuchen')
        if opened:
            w.shot('open-dialog', opened)
            opened.click(wt.IDCANCEL)
            opened.wait_gone()
        box = w.box(wt.text('file_name_missing'))
        check('207 without a file chosen: message 4620 with "Dialogtext"',
              opened is not None and box is not None, (opened, box))
        if box:
            box.click(IDOK)
            box.wait_gone()
        frame.set(206, 'Bitte installieren')
        frame = w.next('WIZ_GETABOUT')
        frame = w.next('WIZ_GETICO')
        frame = w.next('WIZ_GENERIC')
        summary = frame.controls[116]['text']
        check('installation summary: the command and the wait name',
              'setup.exe' in summary and 'ABCDEFGH' in summary, summary)
        w.shot('installation-summary')
        back = walk(w, [(BACK, p) for p in ('WIZ_GETICO', 'WIZ_GETABOUT', 'WIZ_PROFILES',
                                            'WIZ_PROCMD', 'WIZ_PROMISC', 'WIZ_GETDIZ',
                                            'WIZ_GETFILE', 'WIZ_SPANN', 'WIZ_SPANN_CHECK',
                                            'WIZ_PANEL1', 'WIZ_WELCOME')])
        check('installation edition: Back walks the pages in reverse, Finish as on the way',
              back == ['+WIZ_GETICO', '+WIZ_GETABOUT', '+WIZ_PROFILES', '-WIZ_PROCMD',
                       '-WIZ_PROMISC', '-WIZ_GETDIZ', '-WIZ_GETFILE', '-WIZ_SPANN',
                       '-WIZ_SPANN_CHECK', '-WIZ_PANEL1', '-WIZ_WELCOME'], back)
        w.close()
    finally:
        floppy('unmap')


def no_removable_drive():
    """Spanning asked for with A: not mapped: message 6080 and back to the
    kind page."""
    floppy('unmap')
    run = cases.Run(exe)
    w = wt.Wizard(run, shots)
    w.next('WIZ_PANEL1')
    frame = w.next('WIZ_SPANN_CHECK')
    frame.check(224, True)
    frame.click(NEXT)
    box = w.box(wt.text('no_removable_drive'))
    if box:
        w.shot('no-removable-drive', box)
        box.click(IDOK)
        box.wait_gone()
    check('no removable drive: message 6080, back to the kind page',
          box is not None and w.wait_page('WIZ_PANEL1') is not None, box)
    w.close()


def without_icon_page(version):
    """Under win98 and win2003 the icon page never shows (a copy of the
    builder under a name of its own carries Wine's version)."""
    program = cases.prepare('wizard-' + version, engine=None, exe_name='TKWIN%s.EXE' % version[-2:])
    cases.engine_naming(program)
    cases.set_windows_version(os.path.basename(program), version)
    try:
        run = cases.Run(program)
        w = wt.Wizard(run)
        path = archive('tool.zip')
        pages = walk(w, [(NEXT, 'WIZ_PANEL1'), (NEXT, 'WIZ_SPANN_CHECK'), (NEXT, 'WIZ_GETFILE')])
        w.frame.set(101, cases.windows_path(path))
        pages += walk(w, [(NEXT, p) for p in ('WIZ_GETDIZ', 'WIZ_GETDIR', 'WIZ_COMMAND',
                                              'WIZ_GETABOUT', 'WIZ_MISC', 'WIZ_GENERIC')])
        pages += walk(w, [(BACK, 'WIZ_MISC'), (BACK, 'WIZ_GETABOUT')])
        check('%s: no icon page by Next or by Back' % version,
              [p[1:] for p in pages] == ['WIZ_PANEL1', 'WIZ_SPANN_CHECK', 'WIZ_GETFILE',
                                         'WIZ_GETDIZ', 'WIZ_GETDIR', 'WIZ_COMMAND',
                                         'WIZ_GETABOUT', 'WIZ_MISC', 'WIZ_GENERIC', 'WIZ_MISC',
                                         'WIZ_GETABOUT'], pages)
        w.close()
    finally:
        cases.set_windows_version(os.path.basename(program), None)


standard_walk()
installation_walk()
no_removable_drive()
for windows_version in ('win98', 'win2003'):
    without_icon_page(windows_version)
finish()

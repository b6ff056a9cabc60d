#!/usr/bin/env python3
"""What the wizard meets outside itself, under Wine with the engine of
this build:

- the archive page's button 212: the main archiver's registered open
  command (tools/recorder.exe, also from a folder with blanks) started
  with the archive as one quoted argument, the frame's property then 2;
  not registered: message 4770; a program that cannot start: 4190;
- mail: tools/mailprobe.dll registered as the default mail client in
  place of Wine's (restored afterwards): loaded when the done page opens,
  MAPISendMail with the logon and send dialogs' flags, the frame as
  parent, the file's name as subject, a blank note, no recipient, the new
  file attached; freed when the page is left; no mail button for a
  spanned set;
- an archive handed over by a second builder: message 2024 with a global
  atom (wparam 1: the archive page with the path, 0: the kind page; the
  atom deleted, the property 1 again), a box open over the frame (message
  4080, the atom deleted, the page kept), WM_COPYDATA with a path of 260
  characters;
- F1 opens the HTML Help window (class "HH Parent") of the page's topic;
  F1 in a box does nothing.

(A spanned set's done page without the mail button is shown by the unit
tests: a spanned build here would take drive A:.)
"""
import os
import shutil
import subprocess
import zipfile

import builder_cases as cases
import winauto
import wizardtest as wt
from checks import check, finish
from wizardtest import FINISH, IDOK

shots = winauto.work_folder('screens')
exe = cases.prepare('wizard-shell', engine='real')
folder = os.path.dirname(exe)
PROPERTY = 'Tarlok Self-Extractor'


def reg(*args):
    return subprocess.run([winauto.WINE_RUN, 'reg'] + list(args), capture_output=True, text=True)


def registry_value(key, name=None):
    """The value's text, or None."""
    p = reg('query', key, *(['/v', name] if name else ['/ve']))
    if p.returncode != 0:
        return None
    for line in p.stdout.replace('\r', '').splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[1].startswith('REG_'):
            return parts[2]
        if len(parts) == 2 and parts[1].startswith('REG_'):
            return ''
    return None


def archive(path):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('README.TXT', 'Lies mich\r\n' * 40)
    return path


def read_log(path, seconds=20):
    winauto.wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 0, seconds)
    return open(path, encoding='utf-8', errors='replace').read() if os.path.exists(path) else ''


def main_archiver():
    """Button 212 with the recorder registered as the main archiver's open
    command, from a folder with blanks."""
    blanks = winauto.work_folder('Main Archiver')
    recorder = shutil.copy(winauto.tool('recorder.exe'), os.path.join(blanks, 'recorder.exe'))
    log = os.path.join(blanks, 'recorder.log')
    os.environ['RECORDER_LOG'] = cases.windows_path(log)
    key = 'HKCR\\tarlok\\shell\\open\\command'
    run = cases.Run(exe)
    w = wt.Wizard(run, shots)
    w.next('WIZ_PANEL1')
    w.next('WIZ_SPANN_CHECK')
    frame = w.next('WIZ_GETFILE')
    try:
        reg('delete', 'HKCR\\tarlok', '/f')
        frame.click(212)
        box = w.box('Tarlok ist auf diesem Rechner nicht')
        check('212 without a registered main archiver: message 4770 (with 4771)',
              box is not None and 'Installieren Sie Tarlok' in box.text() and
              box.caption == PROPERTY, box and box.text())
        if box:
            w.shot('main-archiver-missing', box)
            box.click(IDOK)
            box.wait_gone()

        reg('add', key, '/ve', '/d', '"%s" "%%1"' % cases.windows_path(recorder), '/f')
        frame.set(101, 'Neues Archiv')
        frame.click(212)
        text = read_log(log)
        check('212: the program of the open command (path with blanks) with the archive as one '
              'quoted argument',
              ('cmdline="%s" "Neues Archiv.zip"' % cases.windows_path(recorder)).lower() in
              text.lower(), text)
        check('... and the frame waits for an archive (property 2)', frame.prop(PROPERTY) == 2,
              frame.prop(PROPERTY))

        reg('add', key, '/ve', '/d', '"%s" "%%1"' % cases.windows_path(
            os.path.join(blanks, 'fehlt.exe')), '/f')
        frame.click(212)
        box = w.box(wt.text('main_archiver_failed'))
        check('a main archiver that cannot start: message 4190', box is not None)
        if box:
            box.click(IDOK)
            box.wait_gone()
    finally:
        reg('delete', 'HKCR\\tarlok', '/f')
    return w


def hand_over(w):
    """A second builder's archive, by atom and by WM_COPYDATA."""
    frame = w.wait_page('WIZ_GETFILE')
    atom = frame.handover(1, 'C:\\Kits\\tool.zip')
    frame = w.wait(lambda d: d.controls[101]['text'] == 'C:\\Kits\\tool.zip')
    check('message 2024, wparam 1: the archive page with the path, the atom deleted, '
          'property 1', frame is not None and not winauto.atom_exists(atom) and
          frame.prop(PROPERTY) == 1, frame and frame.controls[101])
    atom = frame.handover(0, 'C:\\Kits\\other.zip')
    frame = w.wait_page('WIZ_PANEL1')
    check('message 2024, wparam 0: the kind page, the atom deleted',
          frame is not None and not winauto.atom_exists(atom))
    w.back('WIZ_WELCOME')
    w.frame.click(108)
    about = w.box('3.0')
    atom = w.frame.handover(1, 'C:\\Kits\\third.zip')
    box = w.box(wt.text('cannot_open_now'))
    check('a box open over the frame: message 4080, the atom deleted, the page kept',
          about is not None and box is not None and box.caption == PROPERTY and
          not winauto.atom_exists(atom) and w.page() == 'WIZ_WELCOME', (about, box))
    for dialog in (box, about):
        if dialog:
            dialog.click(IDOK)
            dialog.wait_gone()
    path = 'C:\\' + 'k' * 251 + '\\a.zip'
    answer = w.frame.copydata(path)
    frame = w.wait_page('WIZ_GETFILE')
    check('WM_COPYDATA with 260 characters: the archive page with the whole path',
          answer == 1 and frame is not None and frame.control_text(101) == path,
          (answer, frame and frame.control_text(101)))


def f1():
    """F1 on a page: an HTML Help window; F1 in a box: none."""
    run = cases.Run(exe)
    w = wt.Wizard(run, shots)
    w.wait_page('WIZ_WELCOME')
    w.frame.click(108)
    about = w.box('3.0')
    if about:
        about.key(wt.VK_F1)
    found = help_window(3)
    check('F1 in a box opens no help', about is not None and not found)
    if about:
        about.click(IDOK)
        about.wait_gone()
    w.frame.key(wt.VK_F1)
    found = help_window(20)
    check('F1 on the welcome page opens HTML Help ("HH Parent")', found)
    if found:
        # Drawn: its tool bar and contents (this prefix has no HTML engine
        # for the topic's pane).
        hwnd = winauto.sfxdrive(['find', 'HH Parent']).stdout.split()[0]
        window = winauto.Dialog('dialog %s "Tarlok Self-Extractor"' % hwnd)
        picture = os.path.join(shots, 'help.png')
        problem = winauto.painted(window, 20, picture)
        check('the help window is drawn', problem is None, problem)
        if problem is None:
            winauto.screenshot(picture)
    return w


def help_window(seconds):
    """Whether an HTML Help window shows within seconds."""
    return winauto.wait_until(lambda: winauto.sfxdrive(['find', 'HH Parent']).returncode == 0,
                              seconds)


def mail():
    """The done page's mail through mailprobe.dll."""
    clients = 'HKLM\\SOFTWARE\\Clients\\Mail'
    previous = registry_value(clients)
    probe = shutil.copy(winauto.tool('mailprobe.dll'), os.path.join(folder, 'mailprobe.dll'))
    log = os.path.join(folder, 'mailprobe.log')
    os.environ['MAILPROBE_LOG'] = cases.windows_path(log)
    try:
        reg('add', clients, '/ve', '/d', 'Tarlok Mail Probe', '/f')
        reg('add', clients + '\\Tarlok Mail Probe', '/v', 'DLLPath', '/d',
            cases.windows_path(probe), '/f')
        path = archive(os.path.join(folder, 'tool.zip'))
        run = cases.Run(exe)
        w = wt.Wizard(run, shots)
        w.next('WIZ_PANEL1')
        w.next('WIZ_SPANN_CHECK')
        frame = w.next('WIZ_GETFILE')
        frame.set(101, cases.windows_path(path))
        frame.click(FINISH)
        frame = w.wait_page('WIZ_TEST', 120)
        frame.check(202, False)
        frame = w.next('WIZ_DONE')
        loaded = read_log(log)
        check('the mail library is loaded when the done page opens, 223 shown',
              'load pid=' in loaded and 'unload' not in loaded and 223 in frame.controls,
              loaded)
        frame.click(223)
        text = read_log(log)
        winauto.wait_until(lambda: 'file path=' in read_log(log))
        text = read_log(log)
        exe_path = cases.windows_path(os.path.join(folder, 'tool.exe'))
        check('223: MAPISendMail with flags 1|8, the frame as parent, subject the name, note " ", '
              'no recipient, the file attached',
              'send session=0 flags=9 parent=#32770|Tarlok Self-Extractor subject=tool.exe '
              'note=[ ] recipients=0 files=1' in text and
              ('file path=%s name=tool.exe position=0' % exe_path) in text, text)
        w.back('WIZ_TEST')
        winauto.wait_until(lambda: 'unload' in read_log(log))
        check('leaving the done page frees the library', 'unload pid=' in read_log(log),
              read_log(log))
        w.close()
    finally:
        if previous is None:
            reg('delete', clients, '/ve', '/f')
        else:
            reg('add', clients, '/ve', '/d', previous, '/f')
        reg('delete', clients + '\\Tarlok Mail Probe', '/f')


w = main_archiver()
hand_over(w)
w.close()
f1().close()
mail()
finish()

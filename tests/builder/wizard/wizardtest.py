"""TKBUILD's wizard driven under Wine: the frame found among the run's
windows, its pages told apart by their control numbers, its buttons
pressed and each page awaited (never a fixed sleep), every page a user
sees checked as drawn and saved as a screenshot."""
import os
import time

import builder_cases as cases
import winauto
from checks import check

winauto.serve_driver()

FRAME_CAPTION = 'Tarlok Self-Extractor'
BACK, NEXT, CLOSE, FINISH, HELP, HINT = 8101, 8102, 8103, 8110, 105, 8111
IDOK, IDCANCEL, IDYES, IDNO = 1, 2, 6, 7
VK_RETURN, VK_ESCAPE, VK_F1 = 0x0D, 0x1B, 0x70
DM_GETDEFID = 0x400

# (page, controls it has, controls it has not)
PAGES = [
    ('WIZ_WELCOME', {217, 219}, set()),
    ('WIZ_PANEL1', {104, 106}, set()),
    ('WIZ_SPANN_CHECK', {224}, set()),
    ('WIZ_SPANN', {227}, set()),
    ('WIZ_GETFILE', {101, 212}, set()),
    ('WIZ_GETDIZ', {214}, set()),
    ('WIZ_GETDIR', {102}, set()),
    ('WIZ_PROCMD', {109, 215}, set()),
    ('WIZ_COMMAND', {109}, {215}),
    ('WIZ_GETABOUT', {209}, set()),
    ('WIZ_GETICO', {203}, set()),
    ('WIZ_MISC', {115}, set()),
    ('WIZ_PROMISC', {221}, {115}),
    ('WIZ_PROFILES', {206}, set()),
    ('WIZ_BUILD', {4003}, set()),
    ('WIZ_TEST', {202}, set()),
    ('WIZ_DONE', {228}, set()),
    ('WIZ_GENERIC', {116}, {4001, 214, 224, 228}),
]


def page_of(dialog):
    ids = set(dialog.controls)
    for name, having, lacking in PAGES:
        if having <= ids and not lacking & ids:
            return name
    return None


def text(name):
    """A text of the builder's string table, as the test knows it."""
    return TEXTS[name]


TEXTS = {
    'hint_help': 'Mit "Hilfe" können Sie jederzeit weitere Informationen anzeigen.',
    'hint_kind': 'Wählen Sie "Hilfe" für Informationen zu den Vorteilen der einzelnen Typen.',
    'hint_span_method': "Wählen Sie 'Hilfe' für weitere Informationen zu den verschiedenen Modi.",
    'hint_archive': 'Wählen Sie "Weiter", für weitere Optionen, oder "Fertig stellen", um mit '
                    'den Standardeinstellungen fortzufahren.',
    'hint_text_files': 'Wählen Sie "Hilfe" für Hinweise zum Erstellen von Mitteilungsdateien.',
    'hint_command': 'Wählen Sie "Hilfe" für weitere Hinweise zum Auszuführen von Befehlen.',
    'hint_wait': 'Wählen Sie "Hilfe" für weitere Informationen zum Feld "Warte auf".',
    'no_archive_name': 'Dateiname für das Archiv nicht angegeben',
    'cannot_open_now': 'kann momentan keine Datei öffnen',
    'no_removable_drive': 'Kein Laufwerk für Wechseldatenträger auffindbar.',
    'main_archiver_failed': 'Tarlok konnte nicht gestartet werden.',
    'command_is_archive': 'Der Befehlsname darf nicht mit dem Namen des selbstextrahierenden '
                          'Archivs identisch sein',
    'warning': 'Warnung!',
    'file_name_missing': 'Dialogtext Dateiname nicht angegeben',
    'stop': '&Stopp',
    'finish': '&Fertig stellen',
    'end': '&Beenden',
}


_shot_count = 0


class Wizard:
    """The wizard of one run of a builder (cases.Run): its frame, found by the
    frame's own buttons among the run's windows."""

    def __init__(self, run, shots=None):
        self.run = run
        self.shots = shots
        self.frame = None
        self.frame = self.wait(lambda d: True, 30)
        if self.frame is None:
            raise RuntimeError('the wizard did not open')

    def windows(self):
        return winauto.dialogs(self.run.image)

    def state(self):
        """The frame as it is now (None once it is gone)."""
        for dialog in self.windows():
            if NEXT in dialog.controls and BACK in dialog.controls and \
                    (self.frame is None or dialog.hwnd == self.frame.hwnd):
                return dialog
        return None

    def wait(self, predicate, seconds=30):
        """The frame once predicate(frame) holds, or None after seconds."""
        deadline = time.monotonic() + seconds
        while True:
            dialog = self.state()
            if dialog is not None and page_of(dialog) and predicate(dialog):
                return dialog
            if time.monotonic() > deadline:
                return None
            time.sleep(0.1)

    def page(self):
        dialog = self.state()
        return page_of(dialog) if dialog else None

    def wait_page(self, name, seconds=30):
        return self.wait(lambda d: page_of(d) == name, seconds)

    def press(self, cid, page=None, seconds=30):
        """Clicks a control of the frame; with page, waits for that page and
        returns the frame as it shows it (None when it did not come)."""
        self.frame.click(cid)
        if page is None:
            return None
        return self.wait_page(page, seconds)

    def next(self, page, seconds=30):
        return self.press(NEXT, page, seconds)

    def back(self, page, seconds=30):
        return self.press(BACK, page, seconds)

    def box(self, text, seconds=15):
        """A box of the run (not the frame) showing text."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            for dialog in self.windows():
                if dialog.hwnd != self.frame.hwnd and text in dialog.text():
                    return dialog
            time.sleep(0.1)
        return None

    def answer(self, text, button=IDOK, seconds=15):
        """Presses button in the box showing text; the box, or None."""
        box = self.box(text, seconds)
        if box is not None:
            box.click(button)
            box.wait_gone(10000)
        return box

    def boxes(self):
        return [d for d in self.windows() if d.hwnd != self.frame.hwnd]

    def default_button(self):
        return self.frame.send(0, DM_GETDEFID) & 0xFFFF

    def shot(self, name, dialog=None):
        """Checks that the window (the frame by default) is drawn and saves
        the screen as the next numbered screenshot."""
        global _shot_count
        dialog = dialog or self.state()
        _shot_count += 1
        path = os.path.join(self.shots, '%02d-%s.png' % (_shot_count, name)) \
            if self.shots else None
        problem = winauto.painted(dialog, picture=path)
        check('%s is drawn' % name, problem is None, problem)
        if path and problem is None:
            winauto.screenshot(path)

    def close(self):
        """Closes the wizard by its Close button; the run's exit code."""
        if self.state() is not None:
            self.frame.click(CLOSE)
        return self.run.finish(30)


def file_dialog(w):
    """The run's open or save dialog ("Durchsuchen") and its file name
    field's number, or (None, None)."""
    dialog = w.box('Durchsuchen')
    if dialog is None:
        return None, None
    return dialog, 1148 if 1148 in dialog.controls else 1152


def choose_file(w, path):
    """Answers the open or save dialog with path; whether it went."""
    dialog, name_field = file_dialog(w)
    if dialog is None:
        return False
    dialog.set(name_field, cases.windows_path(path))
    dialog.click(IDOK)
    return dialog.wait_gone(10000)


def crlf(path, text):
    """Writes text with CRLF line ends in the ANSI code page."""
    with open(path, 'wb') as f:
        f.write(text.replace('\n', '\r\n').encode('cp1252'))
    return path

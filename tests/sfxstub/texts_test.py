#!/usr/bin/env python3
"""The built-in texts as a user reads them: the German configurations' texts
(stored in code page 850, shown after the conversion to the ANSI code page)
and the English ones, exactly as they stand, in boxes and dialogs.

    texts_test.py all|dialogs
"""
import os
import sys

import stubtest as st

group = sys.argv[1] if len(sys.argv) > 1 else 'all'
work = st.workdir('texts-' + group)
archive = st.sample_zip(work)
results = st.Results()

CONFIGURATIONS = ['sfxstub-%s%s-%s' % (edition, features, lang)
                  for edition in ('std', 'inst') for features in ('', '-a', '-p', '-ap')
                  for lang in ('en', 'de')]
INVALID = {'en': 'Invalid command line parameter (%s).',
           'de': 'Ung\u00fcltiger Befehlszeilenparameter (%s).'}
INCOMPLETE = {
    'en': 'This is an incomplete self-extractor;\nplease re-create the file and try again.',
    'de': 'Das selbstextrahierende Archiv ist unvollst\u00e4ndig;\nErstellen Sie bitte die Datei '
          'erneut und wiederholen Sie den Vorgang.'}
HEADER_CORRUPT = {
    'en': st.HEADER_CORRUPT,
    'de': 'Tarlok Self-Extractor-Dateikopf ung\u00fcltig. M\u00f6gliche Ursache: Fehlerhafter '
          'Datentr\u00e4ger oder Datei\u00fcbertragungsfehler.'}
DAMAGED = {
    'en': st.DAMAGED,
    'de': 'Archiv ist besch\u00e4digt oder wurde verk\u00fcrzt bzw. nach dem Anlegen ge\u00e4ndert. '
          'Wenn diese Datei aus einer Online-Quelle stammt, laden Sie sie erneut herunter.'}


def shown(text):
    """A text as the dialog driver prints it (line feeds as "|")."""
    return text.replace('\n', '|')


def make(name, stub, *args):
    edition = 'inst' if '-inst' in stub else 'std'
    return st.mksfx(os.path.join(work, name + '.exe'), st.stub(stub), archive,
                    '--edition', edition, *args)


def ascii_key(text):
    """The longest run of plain ASCII in a text: the dialog driver's search
    text passes through Wine's conversion of Linux arguments."""
    runs = ''.join(c if ' ' <= c < '\x7f' else '\0' for c in text.split('\n')[0]).split('\0')
    return max(runs, key=len)


def texts_of(name, exe, expect, button, args=(), raw=None):
    """The control texts of the window that shows expect, after which button
    is pressed; None when it did not appear."""
    run = st.Run(exe, args, raw=raw)
    try:
        dialog = run.expect(ascii_key(expect))
        if dialog is None:
            return None
        found = {cid: c['text'] for cid, c in dialog.controls.items()}
        found['caption'] = dialog.caption
        dialog.click(button)
        dialog.wait_gone(10000)
        found['exit'] = run.finish()
        return found
    finally:
        run.kill()


def all_configurations():
    """Every configuration unpacks its table and shows its language's texts."""
    for stub in CONFIGURATIONS:
        lang = stub[-2:]
        exe = make('cfg-' + stub[8:], stub)
        expected = INVALID[lang] % '/x'
        found = texts_of(stub, exe, expected, st.IDOK, raw='/x')
        results.check(stub + ' invalid-parameter text', found is not None and
                      expected in found.values() and found['exit'] == 2, found)


def dialogs():
    for lang in ('en', 'de'):
        stub = 'sfxstub-std-' + lang
        exe = make('unfilled-' + lang, stub, '--unfilled')
        found = texts_of('unfilled-' + lang, exe, INCOMPLETE[lang], st.IDOK)
        results.check('incomplete text ' + lang, found is not None and
                      shown(INCOMPLETE[lang]) in found.values(), found)
        for name, args, text in [('corrupt', ['--bad-crc'], HEADER_CORRUPT[lang]),
                                 ('damaged', ['--bad-entry-point'], DAMAGED[lang])]:
            exe = make('%s-%s' % (name, lang), stub, *args)
            found = texts_of(name, exe, text, st.IDOK)
            results.check('%s text %s' % (name, lang), found is not None and
                          text in found.values(), found)

    found = texts_of('std-de', make('de-main', 'sfxstub-std-de'), 'de-main.exe', st.IDCANCEL)
    expected = {1: '&Extrahieren', 2: 'Sch&lie\u00dfen', 102: 'Dateien ohne &R\u00fcckfrage '
                '\u00fcberschreiben', 104: '&Hilfe', 105: 'E&xtrahieren nach: ',
                112: '&Info', 113: '&Tarlok starten', 115: '&Durchsuchen...',
                101: 'W\u00e4hlen Sie Extrahieren, um alle Dateien in de-main.exe in den '
                     'angegebenen Ordner zu entpacken.'}
    results.check('standard dialog de', found is not None and
                  all(found.get(k) == v for k, v in expected.items()), found)

    long_name = 'a-rather-long-file-name-de'
    found = texts_of(long_name, make(long_name, 'sfxstub-std-de'), long_name, st.IDCANCEL)
    results.check('long own name de', found is not None and found.get(101) ==
                  'W\u00e4hlen Sie Extrahieren, um alle Dateien in diesem selbstextrahierenden '
                  'Archiv in den angegebenen Ordner zu entpacken.', found)
    long_name = 'a-rather-long-file-name-en'
    found = texts_of(long_name, make(long_name, 'sfxstub-std-en'), long_name, st.IDCANCEL)
    results.check('long own name en', found is not None and found.get(101) ==
                  'To unzip all files in this self-extractor file to the specified folder press '
                  'the Unzip button.', found)

    found = texts_of('inst-de', make('inst-de', 'sfxstub-inst-de', '--dialog-text', 'Text',
                                     '--flag', 'SFX_NO_ABOUT'), 'inst-de.exe', st.IDCANCEL)
    results.check('setup dialog de', found is not None and found.get(1) == '&Setup' and
                  found.get(2) == 'Sch&lie\u00dfen' and found.get(112) == '&Info...' and
                  found.get(101) == 'Text', found)
    found = texts_of('inst-en', make('inst-en', 'sfxstub-inst-en'), 'inst-en.exe', st.IDCANCEL)
    results.check('setup dialog en', found is not None and found.get(1) == '&Setup' and
                  found.get(2) == 'Cancel' and found.get(112) == '&About', found)


{'all': all_configurations, 'dialogs': dialogs}[group]()
sys.exit(results.finish())

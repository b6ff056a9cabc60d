#!/usr/bin/env python3
"""The builder's first run, its post-install step ("-r", "-nor") and
"-dump", end to end in the setup tests' own Wine session: the version
stamp by "tarlokse.ini", the terms (dialog 4700) and what follows each
answer, the make-EXE question (4740) by the main archiver's version, the
application paths and the withdrawn deletions of the post-install step,
and the dump of the maker's tree. Texts are looked for without their
umlauts, which do not pass through Wine's command line to the driver."""
import os
import zipfile

import builder_cases as cases
import setuptest as st
import winauto
from checks import check, finish

STAMP = r'HKLM' + '\\' + st.BUILDER_KEY + r'\Ver.'
TERMS = 'Nehmen Sie diese Bedingungen an?'
OFFER = 'Soll Tarlok Self-Extractor dort eingetragen werden?'
RESTART_TEXT = 'treten erst nach einem Neustart von Tarlok in Kraft.'
COMPLETE = 'Tarlok Self-Extractor ist installiert.'
IDC_TERMS_ACCEPT, IDC_TERMS_DECLINE = 4701, 4702
IDC_START_BUILDER = 6002


def builder(name, version_line=None):
    """A builder (setuptest.Builder) and an archive tool.zip beside it."""
    b = st.Builder(name, version_line)
    b.archive, b.win_archive = b.path('tool.zip')
    with zipfile.ZipFile(b.archive, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('readme.txt', 'a tool\n' * 50)
    return b


def built(b):
    return os.path.exists(b.archive[:-4] + '.exe')


def main_archiver(version):
    """The main archiver of the registry kind, of that version, its
    "programs" key there."""
    key = 'HKCU\\' + st.MAIN_ARCHIVER_KEY
    st.reg_add(key + r'\winini', 'win32_version', version)
    st.reg_add(key + r'\programs', 'other', '1')


def stamp():
    return st.reg_value(STAMP, None)


def fresh_start():
    st.forget_installations()


# The shipped settings file on a fresh prefix: the stamp "3.0", no terms,
# and a command-line build runs.
fresh_start()
b = builder('shipped')
run = b.run('-y', b.win_archive)
code = run.finish(60)
check('shipped tarlokse.ini: no terms, the build runs, exit 0', code == 0 and built(b),
      'exit %s' % code)
check('shipped tarlokse.ini: stamp 3.0', stamp() == '3.0', repr(stamp()))

# An empty stamp ("Version="): the terms at the start; No and Cancel end
# the run with nothing built, exit 0, the stamp still empty.
for name, button in (('No', IDC_TERMS_DECLINE), ('Cancel', None)):
    fresh_start()
    b = builder('no' + name.lower()[:2], 'Version=')
    run = b.run('-y', b.win_archive)
    box = st.answer(run, TERMS, 'terms-4700-' + name, button)
    code = run.finish(30)
    check('empty stamp: terms, %s: nothing built, exit 0' % name,
          box is not None and code == 0 and not built(b), 'exit %s' % code)
    check('empty stamp, %s: the stamp stays empty' % name, stamp() == '', repr(stamp()))

# Accepted: the stamp "3.0", the question 4740 for a main archiver 6.0,
# Yes enters the builder, 4730 while the main archiver runs; then the build
# goes on.
fresh_start()
b = builder('accepted', 'Version=')
main_archiver('6.0')
running = st.Window('TarlokWClass', 'Tarlok')
run = b.run('-y', b.win_archive)
terms = st.answer(run, TERMS, 'terms-accept', IDC_TERMS_ACCEPT)
offer = st.answer(run, OFFER, 'offer-4740', cases.IDYES)
restart = st.answer(run, RESTART_TEXT, 'restart-4730')
code = run.finish(60)
running.close()
check('accepted: 4700, 4740, 4730, then the build, exit 0',
      None not in (terms, offer, restart) and code == 0 and built(b),
      'boxes %s, exit %s' % ([b is not None for b in (terms, offer, restart)], code))
check('accepted: stamp 3.0', stamp() == '3.0', repr(stamp()))
tool = st.reg_value('HKCU\\' + st.MAIN_ARCHIVER_KEY + r'\programs', 'zip2exe')
expected = b.win_folder + '\\tkbuild.exe'
check('Yes: zip2exe is the program folder and tkbuild.exe',
      tool is not None and st.same_path(tool, expected), repr(tool))

# The next start asks nothing.
run = b.run('-y', b.win_archive)
code = run.finish(60)
check('the next start: no box, exit 0', code == 0, 'exit %s' % code)

# A main archiver whose version has no make-EXE tool is not asked.
fresh_start()
b = builder('oldmain', 'Version=')
main_archiver('5.5')
run = b.run('-y', b.win_archive)
st.answer(run, TERMS, 'terms-5.5', IDC_TERMS_ACCEPT)
code = run.finish(60)
check('main archiver 5.5: no question, the build runs', code == 0 and built(b),
      'exit %s (a box left open ends the run)' % code)

# A user who cannot write the stamp's key keeps an empty stamp: the terms
# at every start.
fresh_start()
b = builder('readonly')
st.reg_add(STAMP, None, '')
check('the stamp made read-only', st.set_acl(STAMP, 'read'))
for start in (1, 2):
    run = b.run('-y', b.win_archive)
    box = st.answer(run, TERMS, 'terms-read-only-%d' % start, IDC_TERMS_ACCEPT)
    code = run.finish(60)
    check('stamp key read-only, start %d: terms, build, exit 0' % start,
          box is not None and code == 0, 'exit %s' % code)
    check('stamp key read-only, start %d: the stamp stays empty' % start, stamp() == '',
          repr(stamp()))
st.set_acl(STAMP, 'full')

# "-r" and "-nor": the application paths, the removal's scheduled
# deletions of the three files and their folder withdrawn (another
# program's pairs kept), the terms forced without 4740 when the stamp is
# "3.0", then dialog 6000 (its start button opens the wizard) or 6003.
PENDING = (r'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager', '/v',
           'PendingFileRenameOperations', '/f')
for option, dialog, button in (('-r', 6000, IDC_START_BUILDER), ('-nor', 6003, cases.IDCANCEL)):
    fresh_start()
    st.wine('reg', 'delete', *PENDING)
    b = builder('post' + option[1:])
    main_archiver('6.0')
    st.reg_add(STAMP, None, '3.0')
    folder = b.win_folder
    short_folder = st.short_path(folder)
    others = [('C:\\Other\\old.dll', ''), ('C:\\Other\\new.dll', 'C:\\Other\\now.dll')]
    ours = [short_folder + '\\' + name for name in ('tkbuild.exe', 'tkarc.dll', 'tkcrypto32.dll')]
    for source, target in others:
        st.wine(winauto.tool('setupprobe.exe'), 'schedule', source, *([target] if target else []))
    for path in ours:
        st.wine(winauto.tool('setupprobe.exe'), 'schedule', path)
        st.wine(winauto.tool('setupprobe.exe'), 'schedule', short_folder)
    before = st.pending()
    run = b.run(option)
    terms = st.answer(run, TERMS, 'terms' + option, IDC_TERMS_ACCEPT)
    complete = st.answer(run, COMPLETE, 'setup-complete-%d' % dialog, button)
    # Starting the builder from the dialog goes on to its wizard.
    wizard = run.close_wizard() if button == IDC_START_BUILDER else True
    code = run.finish(30)
    check('%s: terms, dialog %d, no 4740, exit 0' % (option, dialog),
          terms is not None and complete is not None and wizard and code == 0,
          'wizard %s, exit %s' % (wizard, code))
    for name in ('TARLOKSE.EXE', 'TKBUILD.EXE'):
        value = st.reg_value(st.APP_PATHS + '\\' + name, None)
        check('%s: App Paths %s' % (option, name),
              value is not None and st.same_path(value, folder + '\\' + name), repr(value))
    after = st.pending()
    check('%s: the scheduled deletions withdrawn, other pairs kept' % option,
          len(before) == 8 and
          after == [('\\??\\' + s, '\\??\\' + t if t else '') for s, t in others],
          'before %s, after %s' % (before, after))
    st.wine('reg', 'delete', *PENDING)

# "-dump": the maker's tree under HKCU as text beside the program, under the
# help file's name.
fresh_start()
b = builder('dump')
st.reg_add('HKCU\\' + st.BUILDER_KEY + r'\WinIni', 'win32_version', '3.0')
st.reg_add('HKCU\\' + st.MAIN_ARCHIVER_KEY + r'\programs', 'zip2exe', 'C:\\T\\tkbuild.exe')
run = b.run('-dump')
box = st.answer(run, 'Dumping Tarlok Registry Settings', 'dump')
code = run.finish(30)
dump = os.path.join(b.folder, 'tarlokse.txt')
text = open(dump, 'rb').read() if os.path.exists(dump) else b''
check('-dump: its box, exit 0', box is not None and code == 0, 'exit %s' % code)
check('-dump: tarlokse.txt beside the program',
      text == b'[Tarlok]\r\n\r\n\t[programs]\r\n\tzip2exe=C:\\T\\tkbuild.exe\r\n\r\n'
              b'[Tarlok Self-Extractor]\r\n\r\n\t[WinIni]\r\n\twin32_version=3.0\r\n\r\n',
      repr(text))

fresh_start()
st.reg_add(STAMP, None, '3.0')
finish()

#!/usr/bin/env python3
""""-setupSM" and "-uninstall" end to end in the setup tests' own Wine
session: the Start-menu shortcut and the program group read back through
the shell's link object, the wait for an Explorer window of the group, the
removal's questions and refusals, what a full removal deletes and keeps
(files by their date, links, registry entries, a folder link's target),
its deletions at the next start carried out by "wineboot -r" (the NT
family's pending operations, and the 95 family's "wininit.ini" under
Wine's Windows version win98), and nothing written into the Linux user's
XDG folders. Texts are looked for without their umlauts."""
import os
import shutil
import time

import builder_cases as cases
import setuptest as st
import winauto
from checks import check, finish

GROUP = st.program_group()
LINK_NAME = 'Tarlok Self-Extractor.lnk'
USER_LINK = os.path.join(st.start_menu(False), LINK_NAME)
COMMON_LINK = os.path.join(st.start_menu(True), LINK_NAME)
GROUP_LINKS = {
    'Tarlok Self-Extractor.lnk': ('tkbuild.exe', '', 'Tarlok Self-Extractor'),
    'Tarlok Self-Extractor deinstallieren.lnk': ('tkbuild.exe', '-uninstall',
                                                 'Tarlok Self-Extractor deinstallieren'),
    'Onlinehandbuch.lnk': ('tarlokse.hlp', '', 'Onlinehandbuch'),
    'ReadMe.txt.lnk': ('ReadMe.txt', '', 'ReadMe.txt'),
}
QUESTION = 'den Tarlok Self-Extractor wirklich deinstallieren?'
CONFIRM = 'zu deinstallieren.'
DONE = 'Deinstallation abgeschlossen.'
BUILDER_RUNS = 'wird bereits ausgef'
MAIN_ARCHIVER_RUNS = 'Das Programm muss erst geschlossen werden'
PENDING = (r'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager', '/v',
           'PendingFileRenameOperations', '/f')


def clear_start_menu():
    shutil.rmtree(GROUP, ignore_errors=True)
    for link in (USER_LINK, COMMON_LINK):
        if os.path.lexists(link):
            os.remove(link)


def fresh():
    st.forget_installations()
    clear_start_menu()
    st.wine('reg', 'delete', *PENDING)


def xdg(b):
    """XDG folders of the case for a run, empty; (environment, folder)."""
    folder = os.path.join(b.folder, 'xdg')
    os.makedirs(os.path.join(folder, 'data'))
    os.makedirs(os.path.join(folder, 'config'))
    return {'XDG_DATA_HOME': os.path.join(folder, 'data'),
            'XDG_CONFIG_HOME': os.path.join(folder, 'config')}, folder


def files_below(folder):
    return [os.path.join(top, name) for top, _, names in os.walk(folder) for name in names]


def set_up_start_menu(b):
    run = b.run('-setupSM')
    return run.finish(30)


def installed(b):
    """What a removal would take, present."""
    return (os.path.exists(COMMON_LINK) and os.path.isdir(GROUP) and
            st.key_exists('HKCU\\' + st.BUILDER_KEY) and st.key_exists(st.UNINSTALL_ENTRY) and
            st.key_exists(st.APP_PATHS + r'\TKBUILD.EXE') and
            os.path.exists(os.path.join(b.folder, 'CUSTOM.TXT')))


def install(name):
    """A builder with its Start-menu entries, uninstall entry, application
    path and settings, and a CUSTOM.TXT of the program's date."""
    fresh()
    b = st.Builder(name)
    stamp = os.stat(b.exe).st_mtime
    with open(os.path.join(b.folder, 'CUSTOM.TXT'), 'w') as f:
        f.write('custom')
    os.utime(os.path.join(b.folder, 'CUSTOM.TXT'), (stamp, stamp))
    set_up_start_menu(b)
    st.reg_add(st.UNINSTALL_ENTRY, 'DisplayName', 'Tarlok Self-Extractor')
    st.reg_add(st.APP_PATHS + r'\TKBUILD.EXE', None, b.win_folder + r'\TKBUILD.EXE')
    return b


# "-setupSM": the user's shortcut deleted, the common one made, the group
# emptied and made again with its four shortcuts; nothing in XDG folders.
fresh()
b = st.Builder('setupsm')
os.makedirs(GROUP)
with open(os.path.join(GROUP, 'stale.txt'), 'w') as f:
    f.write('from before')
os.makedirs(os.path.dirname(USER_LINK), exist_ok=True)
with open(USER_LINK, 'w') as f:
    f.write('the user\'s old shortcut')
env, xdg_folder = xdg(b)
run = b.run('-setupSM', env=env)
code = run.finish(30)
check('-setupSM: exit 0, no box', code == 0, 'exit %s' % code)
check('-setupSM: the user\'s Start-menu shortcut deleted', not os.path.exists(USER_LINK))
link = st.read_link(COMMON_LINK) if os.path.exists(COMMON_LINK) else None
check('-setupSM: the common Start-menu shortcut to the program',
      link is not None and st.same_path(link['long'], b.win) and link['description'] == '',
      repr(link))
names = sorted(os.listdir(GROUP)) if os.path.isdir(GROUP) else []
check('-setupSM: the group emptied and made again with four shortcuts',
      names == sorted(GROUP_LINKS), repr(names))
for name, (target, arguments, description) in GROUP_LINKS.items():
    link = st.read_link(os.path.join(GROUP, name)) if name in names else None
    icon = '%s 1' % (b.win_folder + '\\tkbuild.exe') if arguments else ' 0'
    check('-setupSM: %s read back' % name,
          link is not None and st.same_path(link['long'], b.win_folder + '\\' + target) and
          link['arguments'] == arguments and link['description'] == description and
          (st.same_path(link['icon'], icon) if arguments else link['icon'] in (' 0', '')) and
          link['show'] in ('0', '1') and link['hotkey'] == '0' and link['workdir'] == '',
          repr(link))
check('-setupSM: nothing in the XDG folders', files_below(xdg_folder) == [],
      repr(files_below(xdg_folder)))

# An Explorer window showing the group delays its new creation until it
# closes, 5 s at most. Timed from the moment the group is gone (the builder
# deletes it before it waits), so that Wine's start-up is not in the figure.
for name, close_after in (('closed after 2 s', 2.0), ('left open', None)):
    window = st.Window('CabinetWClass', 'Tarlok Self-Extractor')
    run = b.run('-setupSM')
    deleted = winauto.wait_until(lambda: not os.path.isdir(GROUP), 30, 0.05)
    start = time.monotonic()
    if close_after:
        time.sleep(close_after)
        waiting = run.proc.poll() is None and not os.path.isdir(GROUP)
        window.close()
    code = run.finish(30)
    seconds = time.monotonic() - start
    window_open = window.proc.poll() is None
    window.close()
    made_again = os.path.isdir(GROUP) and len(os.listdir(GROUP)) == 4
    if close_after:
        check('-setupSM, an Explorer window of the group %s: no group while it is open, made '
              'again once it closed, exit 0' % name,
              deleted and waiting and made_again and code == 0,
              'group deleted %s, waiting at 2 s %s, exit %s' % (deleted, waiting, code))
    else:
        check('-setupSM, an Explorer window of the group %s: about 5 s (%.1f), the group made '
              'again, exit 0' % (name, seconds),
              deleted and window_open and 4.0 <= seconds <= 15 and made_again and code == 0,
              'group deleted %s, exit %s' % (deleted, code))

# "-uninstall": No at either question removes nothing; a running builder
# (4790) or a registered main archiver that runs (4760) refuse with exit 2.
b = install('removeno')
check('installed for the questions', installed(b))
for name, answers in (('No at 4010', [(QUESTION, cases.IDNO)]),
                      ('No at 4810', [(QUESTION, cases.IDYES), (CONFIRM, cases.IDNO)])):
    run = b.run('-uninstall')
    boxes = [st.answer(run, text, 'uninstall-%s-%d' % (name[-4:], i), button)
             for i, (text, button) in enumerate(answers)]
    code = run.finish(30)
    check('-uninstall, %s: nothing removed, exit 0' % name,
          None not in boxes and code == 0 and installed(b), 'exit %s' % code)

frame = st.Window('TkWizardFrame', 'Tarlok Self-Extractor', prop=1)
run = b.run('-uninstall')
st.answer(run, QUESTION, 'uninstall-question', cases.IDYES)
refused = st.answer(run, BUILDER_RUNS, 'uninstall-4790')
code = run.finish(30)
frame.close()
check('-uninstall while a builder runs: 4790, nothing removed, exit 2',
      refused is not None and code == 2 and installed(b), 'exit %s' % code)

st.reg_add('HKCU\\' + st.MAIN_ARCHIVER_KEY + r'\programs', 'zip2exe', b.win)
main = st.Window('TarlokWClass', 'Tarlok')
run = b.run('-uninstall')
st.answer(run, QUESTION, 'uninstall-question-2', cases.IDYES)
refused = st.answer(run, MAIN_ARCHIVER_RUNS, 'uninstall-4760', owner=main)
code = run.finish(30)
main.close()
check('-uninstall while the registered main archiver runs: 4760 over it, nothing removed, '
      'exit 2', refused is not None and code == 2 and installed(b), 'exit %s' % code)

# A program file that cannot be read at the second question: the fixed
# English box, exit 2.
run = b.run('-uninstall')
st.answer(run, QUESTION, 'uninstall-question-3', cases.IDYES)
confirm = winauto.wait_dialog(CONFIRM, 15000, image=run.image)
os.rename(b.exe, b.exe + '.away')
if confirm:
    confirm.click(cases.IDYES)
error = st.answer(run, 'Error Uninstalling, file', 'uninstall-error')
code = run.finish(30)
os.rename(b.exe + '.away', b.exe)
check('-uninstall, the program file gone: "Error Uninstalling", exit 2',
      error is not None and code == 2 and
      'is in use by another process, or corrupted.' in error.text(), 'exit %s' % code)

# A full removal.
b = install('remove')
program_time = os.stat(b.exe).st_mtime
other_time = program_time - 86400
files = {'README.TXT': other_time, 'LICENSE.TXT': program_time, 'ORDER.TXT': other_time,
         'TARLOKSE.TXT': other_time, 'tarlokse.gid': other_time}
for name, when in files.items():
    path = os.path.join(b.folder, name)
    with open(path, 'w') as f:
        f.write(name)
    os.utime(path, (when, when))
os.chmod(os.path.join(b.folder, 'tarlokse.gid'), 0o444)
for name in ('TKARC.DLL', 'tarlokse.hlp'):
    os.utime(os.path.join(b.folder, name), (program_time, program_time))
outside = os.path.join(b.folder, 'outside')
os.makedirs(outside)
with open(os.path.join(outside, 'keep.txt'), 'w') as f:
    f.write('keep')
os.symlink(outside, os.path.join(GROUP, 'outside-link'))
st.reg_add('HKCU\\' + st.MAIN_ARCHIVER_KEY + r'\programs', 'zip2exe', b.win)
st.reg_add(st.APP_PATHS + r'\TARLOKSE.EXE', None, r'C:\Other\TARLOKSE.EXE')
st.reg_add('HKLM\\' + st.BUILDER_KEY, 'machine', '1')
env, xdg_folder = xdg(b)
run = b.run('-uninstall', env=env)
boxes = [st.answer(run, QUESTION, 'remove-4010', cases.IDYES),
         st.answer(run, CONFIRM, 'remove-4810', cases.IDYES)]
done = st.answer(run, DONE, 'remove-480')
code = run.finish(30)
check('-uninstall: 4010, 4810, 480, exit 0', None not in boxes and done is not None and code == 0,
      'exit %s' % code)
check('-uninstall: 480 names the folder and tkbuild.exe',
      done is not None and (b.win_folder + '\\tkbuild.exe') in done.text(),
      done and done.text())
left = sorted(os.listdir(b.folder))
check('-uninstall: files of the program\'s date and the builder\'s data deleted, others kept',
      left == ['ORDER.TXT', 'README.TXT', 'TKARC.DLL', 'TKBUILD.exe', 'outside', 'xdg'],
      repr(left))
group_left = os.listdir(GROUP) if os.path.isdir(GROUP) else []
check('-uninstall: shortcuts and group gone (a folder link stays under Wine)',
      not os.path.exists(COMMON_LINK) and not os.path.exists(USER_LINK) and
      all(not n.endswith('.lnk') for n in group_left), repr(group_left))
check('-uninstall: the folder link\'s target untouched',
      os.path.exists(os.path.join(outside, 'keep.txt')))
check('-uninstall: uninstall entry gone', not st.key_exists(st.UNINSTALL_ENTRY))
check('-uninstall: App Paths of this folder gone, another folder\'s kept',
      not st.key_exists(st.APP_PATHS + r'\TKBUILD.EXE') and
      st.reg_value(st.APP_PATHS + r'\TARLOKSE.EXE', None) == r'C:\Other\TARLOKSE.EXE')
check('-uninstall: builder keys gone, "SOFTWARE\\Korvane" only where empty',
      not st.key_exists('HKCU\\' + st.BUILDER_KEY) and
      not st.key_exists(r'HKLM\SOFTWARE\Korvane') and st.key_exists(r'HKCU\SOFTWARE\Korvane'))
tool = st.reg_value('HKCU\\' + st.MAIN_ARCHIVER_KEY + r'\programs', 'zip2exe')
check('-uninstall: zip2exe naming this builder emptied', tool == '', repr(tool))
folder = st.short_path(b.win_folder)
expected = []
for name in (st.short_path(b.win)[len(folder) + 1:], 'tkarc.dll', 'tkcrypto32.dll'):
    expected += [('\\??\\' + folder + '\\' + name, ''), ('\\??\\' + folder, '')]
pairs = st.pending()
check('-uninstall: the program and its libraries, each with its folder, at the next start',
      [(s.lower(), t) for s, t in pairs] == [(s.lower(), t) for s, t in expected], repr(pairs))
check('-uninstall: nothing in the XDG folders', files_below(xdg_folder) == [],
      repr(files_below(xdg_folder)))
st.wine('wineboot', '-r')
check('wineboot -r: the program and its library deleted',
      not os.path.exists(b.exe) and not os.path.exists(os.path.join(b.folder, 'TKARC.DLL')) and
      os.path.exists(os.path.join(b.folder, 'README.TXT')), repr(os.listdir(b.folder)))
check('wineboot -r: nothing pending', st.pending() == [])

# The Windows 95 family: "nul=" lines in the Windows folder's
# "wininit.ini", which "wineboot -r" carries out; a "zip2exe" entry of
# another builder stays.
wininit = os.path.join(st.drive_c(), 'windows', 'wininit.ini')
wininit_done = os.path.join(st.drive_c(), 'windows', 'wininit.bak')
for path in (wininit, wininit_done):
    if os.path.exists(path):
        os.remove(path)
b = install('win98')
st.reg_add('HKCU\\' + st.MAIN_ARCHIVER_KEY + r'\programs', 'zip2exe', r'C:\Other\tkbuild.exe')
cases.set_windows_version('TKBUILD.exe', 'win98')
try:
    run = b.run('-uninstall')
    st.answer(run, QUESTION, 'win98-4010', cases.IDYES)
    st.answer(run, CONFIRM, 'win98-4810', cases.IDYES)
    done = st.answer(run, DONE, 'win98-480')
    code = run.finish(30)
finally:
    cases.set_windows_version('TKBUILD.exe', None)
check('win98 -uninstall: exit 0', done is not None and code == 0, 'exit %s' % code)
folder = st.short_path(b.win_folder)
lines = open(wininit, 'rb').read().decode('latin-1').split('\r\n') if os.path.exists(wininit) else []
expected = ['[rename]']
for name in ('tkcrypto32.dll', 'tkarc.dll', st.short_path(b.win)[len(folder) + 1:]):
    expected += ['nul=' + folder + '\\' + name, 'nul=' + folder]
check('win98 -uninstall: wininit.ini, latest first, the folder after every file',
      [l.lower() for l in lines] == [l.lower() for l in expected + ['']], repr(lines))
check('win98 -uninstall: no pending operations of NT', st.pending() == [])
check('win98 -uninstall: another builder\'s zip2exe kept',
      st.reg_value('HKCU\\' + st.MAIN_ARCHIVER_KEY + r'\programs', 'zip2exe') ==
      r'C:\Other\tkbuild.exe')
st.wine('wineboot', '-r')
check('wineboot -r: the program deleted, wininit.ini carried out',
      not os.path.exists(b.exe) and not os.path.exists(wininit) and os.path.exists(wininit_done),
      repr(os.listdir(b.folder)))
if os.path.exists(wininit_done):
    os.remove(wininit_done)

fresh()
st.reg_add(r'HKLM' + '\\' + st.BUILDER_KEY + r'\Ver.', None, '3.0')
finish()

#!/usr/bin/env python3
"""The dialog driver itself: finds Wine's About dialog, reads it, sees it
drawn on the screen, sends it a message, presses OK; keeps to the windows
of one program file and ends its processes; reads its focus and a window
property, posts a typed key (Esc ends it), and hands it an archive by atom
and by WM_COPYDATA, which it does not take. And the session's
fonts: title bars draw their buttons with Marlett (Wine's own font, from
fonts-wine); without it they show letters, an "r" for the close button."""
import sys
import winauto

face = winauto.run([winauto.tool("sfxdrive.exe"), "face", "Marlett"]).stdout.strip()
assert face == "Marlett", "the Wine session has no Marlett font (a request gets %r)" % face
proc = winauto.start(["winver"])
try:
    winver = "C:\\windows\\system32\\winver.exe"
    dlg = winauto.wait_dialog("About Wine", image=winver.upper())
    assert dlg is not None, "the About dialog did not appear"
    assert not winauto.dialogs(image="C:\\windows\\notepad.exe"), "another program's windows"
    assert dlg.controls[1]["text"] == "OK", dlg.controls
    assert dlg.controls[1]["enabled"]
    problem = winauto.painted(dlg)
    assert problem is None, problem
    assert dlg.send(1, 0x000E) == 2, "WM_GETTEXTLENGTH of OK"
    dlg.click(1)
    assert dlg.wait_gone(10000), "the dialog stayed after OK"
    proc.wait(timeout=30)
    proc = winauto.start(["winver"])
    dlg = winauto.wait_dialog("About Wine", image=winver)
    assert dlg is not None, "the second About dialog did not appear"
    winauto.end_processes(winver)
    assert dlg.wait_gone(10000), "the process outlived sfxdrive kill"
    proc.wait(timeout=30)
    proc = winauto.start(["winver"])
    dlg = winauto.wait_dialog("About Wine", image=winver)
    assert dlg is not None, "the third About dialog did not appear"
    assert dlg.focus() == 1, "the focus is on OK: %d" % dlg.focus()
    assert dlg.prop("Tarlok Self-Extractor") == 0, "a property the dialog does not carry"
    atom = dlg.handover(1, "C:\\archiv.zip")
    assert winauto.atom_exists(atom), "the atom of a hand-over nobody took"
    assert dlg.copydata("C:\\archiv.zip") == 0, "WM_COPYDATA taken by the About dialog"
    dlg.key(0x1B)
    assert dlg.wait_gone(10000), "Esc did not end the About dialog"
    proc.wait(timeout=30)
finally:
    if proc.poll() is None:
        proc.kill()
print("1 passed, 0 failed")
sys.exit(0)

#!/usr/bin/env python3
"""The dialog driver itself: finds Wine's About dialog, reads it, sends it a
message, presses OK."""
import sys
import winauto

proc = winauto.start(["winver"])
try:
    dlg = winauto.wait_dialog("About Wine")
    assert dlg is not None, "the About dialog did not appear"
    assert dlg.controls[1]["text"] == "OK", dlg.controls
    assert dlg.controls[1]["enabled"]
    assert dlg.send(1, 0x000E) == 2, "WM_GETTEXTLENGTH of OK"
    dlg.click(1)
    assert dlg.wait_gone(10000), "the dialog stayed after OK"
    proc.wait(timeout=30)
finally:
    if proc.poll() is None:
        proc.kill()
print("1 passed, 0 failed")
sys.exit(0)

"""Helpers for tests that run Windows programs under Wine and drive their dialogs.

Scripts registered with tk_add_script_test get TK_SCRIPTS and TK_BINARY_DIR in
their environment; the programs run through scripts/wine-run, which shares
one prefix, display and wineserver between all tests.
"""
import os
import subprocess
import tempfile
import time

SCRIPTS = os.environ.get("TK_SCRIPTS") or os.path.join(os.path.dirname(__file__), "..", "..", "scripts")
BINARY_DIR = os.environ.get("TK_BINARY_DIR", "")
WINE_RUN = os.path.join(SCRIPTS, "wine-run")


def tool(name):
    """Path of a helper program built into <build>/tests."""
    return os.path.join(BINARY_DIR, "tests", name)


def run(args, timeout=120, **kw):
    """Runs a Windows program to its end; returns CompletedProcess with text output, CRs removed.

    Output goes through temporary files, not pipes: a Wine process started on
    the way (the desktop, a program the tested one starts) may inherit the
    handles and keep a pipe open long after the program itself has ended.
    """
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.run([WINE_RUN] + list(args), stdout=out, stderr=err, timeout=timeout, **kw)
        out.seek(0)
        err.seek(0)
        p.stdout = out.read().decode("utf-8", "replace").replace("\r", "")
        p.stderr = err.read().decode("utf-8", "replace").replace("\r", "")
    return p


def start(args, **kw):
    """Starts a Windows program and returns its Popen; its output is discarded."""
    return subprocess.Popen([WINE_RUN] + list(args), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, **kw)


def full_exit_code(args, timeout=120, **kw):
    """Runs a program under tkexit.exe and returns its whole exit code (Linux sees it modulo 256)."""
    p = run([tool("tkexit.exe")] + list(args), timeout=timeout, **kw)
    for line in p.stdout.splitlines():
        if line.startswith("exit code "):
            return int(line.split()[2])
    raise RuntimeError("tkexit: " + p.stdout + p.stderr)


class Dialog:
    """A visible dialog found by sfxdrive: its handle, caption and controls."""

    def __init__(self, text):
        lines = text.splitlines()
        head = lines[0].split(" ", 2)
        self.hwnd = head[1]
        self.caption = head[2].strip('"')
        self.controls = {}
        for line in lines[1:]:
            parts = line.strip().split(" ", 5)
            # control ID CLASS enabled|disabled checked|- [hidden] "text"
            cid = int(parts[1])
            rest = line.strip().split('"', 1)
            self.controls[cid] = {
                "class": parts[2],
                "enabled": parts[3] == "enabled",
                "checked": parts[4] == "checked",
                "text": rest[1][:-1] if len(rest) > 1 else "",
            }

    def text(self):
        """Every text of the dialog, caption first, one per line."""
        return "\n".join([self.caption] + [c["text"] for c in self.controls.values()])

    def _drive(self, *args):
        p = run([tool("sfxdrive.exe")] + list(args))
        if p.returncode != 0:
            raise RuntimeError("sfxdrive %s: %s" % (" ".join(args), p.stderr))
        return p.stdout

    def click(self, cid):
        self._drive("click", self.hwnd, str(cid))

    def set(self, cid, value):
        self._drive("set", self.hwnd, str(cid), value)

    def check(self, cid, on):
        self._drive("check", self.hwnd, str(cid), "1" if on else "0")

    def control_text(self, cid):
        return self._drive("text", self.hwnd, str(cid)).rstrip("\n")

    def close(self):
        self._drive("close", self.hwnd)

    def send(self, cid, message, wparam=0):
        """The result of a message without pointers sent to control cid (0: the dialog)."""
        return int(self._drive("send", self.hwnd, str(cid), str(message), str(wparam)))

    def send_text(self, message, wparam, text):
        """The result of a message to the dialog whose LPARAM is the wide text."""
        return int(self._drive("sendtext", self.hwnd, str(message), str(wparam), text))

    def wait_gone(self, ms=20000):
        return run([tool("sfxdrive.exe"), "gone", self.hwnd, str(ms)]).returncode == 0


def wait_dialog(text, ms=20000, owner=None):
    """The first visible dialog whose caption or a control contains text (and
    that the dialog owner owns, when given), or None after ms."""
    args = [tool("sfxdrive.exe"), "wait", text, str(ms)] + ([owner.hwnd] if owner else [])
    p = run(args, timeout=ms / 1000 + 30)
    if p.returncode != 0:
        return None
    return Dialog(p.stdout)


def dialogs():
    """Every visible dialog (message boxes included)."""
    p = run([tool("sfxdrive.exe"), "list"])
    found = []
    block = []
    for line in p.stdout.splitlines():
        if line.startswith("dialog ") and block:
            found.append(Dialog("\n".join(block)))
            block = []
        block.append(line)
    if block:
        found.append(Dialog("\n".join(block)))
    return found


def screenshot(path):
    """Saves what a user would see on the test display as a PNG."""
    root = os.environ.get("TK_WINE_ROOT", "/tmp/tarlok-wine-%d" % os.getuid())
    with open(os.path.join(root, "display")) as f:
        display = ":" + f.read().strip()
    xwd = subprocess.run(["xwd", "-root", "-silent", "-display", display], capture_output=True, check=True)
    pnm = subprocess.run(["xwdtopnm"], input=xwd.stdout, capture_output=True, check=True)
    png = subprocess.run(["pnmtopng"], input=pnm.stdout, capture_output=True, check=True)
    with open(path, "wb") as f:
        f.write(png.stdout)


def wait_until(predicate, seconds=20, step=0.1):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(step)
    return predicate()

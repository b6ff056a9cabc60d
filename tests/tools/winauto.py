"""Helpers for tests that run Windows programs under Wine and drive their dialogs.

Scripts registered with tk_add_script_test get TK_SCRIPTS and TK_BINARY_DIR in
their environment; the programs run through scripts/wine-run, which shares
one prefix, display and wineserver between all tests of a checkout.
"""
import atexit
import collections
import ctypes
import functools
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SCRIPTS = os.environ.get("TK_SCRIPTS") or os.path.join(os.path.dirname(__file__), "..", "..", "scripts")
BINARY_DIR = os.environ.get("TK_BINARY_DIR", "")
WINE_RUN = os.path.join(SCRIPTS, "wine-run")


@functools.lru_cache(maxsize=None)
def wine_root():
    """The root folder of this checkout's Wine session (prefix, display,
    server), as scripts/wine-env derives it."""
    return os.environ.get("TK_WINE_ROOT") or subprocess.run(
        [os.path.join(SCRIPTS, "wine-session"), "root"], capture_output=True, text=True,
        check=True).stdout.strip()


def work_folder(name):
    """A new folder name in the running test's own folder (TK_WORK_DIR,
    apart from the build's programs)."""
    path = os.path.join(os.environ.get("TK_WORK_DIR") or os.path.join(BINARY_DIR, "work"), name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def tool(name):
    """Path of a helper program built into <build>/tests."""
    return os.path.join(BINARY_DIR, "tests", name)


def win_path(path):
    """The Windows form (drive Z:) of a Linux path; a path that names a
    drive already (A:\\SETUP.EXE) as it stands."""
    if path[1:3] == ":\\":
        return path
    return "Z:" + os.path.abspath(path).replace("/", "\\")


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


def floppy(*args):
    """scripts/wine-floppy with args: drive A: of the shared prefix mapped as
    a removable drive on a folder ("map FOLDER"), on a tmpfs of its own
    ("mount FOLDER KB"), or removed ("unmap [FOLDER]")."""
    subprocess.run([os.path.join(SCRIPTS, "wine-floppy")] + list(args), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120)


def start(args, **kw):
    """Starts a Windows program and returns its Popen; its output is discarded."""
    return subprocess.Popen([WINE_RUN] + list(args), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, **kw)


_server = None


def serve_driver():
    """Lets this script's sfxdrive commands go to one sfxdrive that stays
    (sfxdrive serve) instead of one Windows program per command: a test
    that drives a dialog step by step then pays Wine's start of a program
    once, not at every step."""
    global _server
    if _server is None or _server.poll() is not None:
        _server = subprocess.Popen([WINE_RUN, tool("sfxdrive.exe"), "serve"],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        atexit.register(_server.stdin.close)


def sfxdrive(args, timeout=120):
    """sfxdrive with args (its first argument the command), through the
    staying sfxdrive once serve_driver was called; CompletedProcess-like."""
    if _server is None or _server.poll() is not None:
        return run([tool("sfxdrive.exe")] + list(args), timeout=timeout)
    _server.stdin.write(("\t".join(args) + "\n").encode("utf-8"))
    _server.stdin.flush()
    lines = []
    while True:
        line = _server.stdout.readline().decode("utf-8", "replace").replace("\r", "")
        if not line:
            raise RuntimeError("sfxdrive serve ended")
        if line.startswith("\x1eEND "):
            return subprocess.CompletedProcess(args, int(line.split()[1]), "".join(lines), "")
        lines.append(line)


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

    def _drive(self, *args, again=False):
        """sfxdrive's output; again: a command that only reads may be tried
        a second time (once in a while, on a loaded machine, a Wine program
        ends at once without a word)."""
        for attempt in (1, 2):
            p = sfxdrive(args)
            if p.returncode == 0:
                return p.stdout
            note = "sfxdrive %s: exit %d %s" % (" ".join(args), p.returncode, p.stderr.strip())
            if not again or attempt == 2:
                raise RuntimeError(note)
            sys.stderr.write("winauto: %s; once more\n" % note)

    def click(self, cid):
        self._drive("click", self.hwnd, str(cid))

    def set(self, cid, value):
        self._drive("set", self.hwnd, str(cid), value)

    def check(self, cid, on):
        self._drive("check", self.hwnd, str(cid), "1" if on else "0")

    def control_text(self, cid):
        return self._drive("text", self.hwnd, str(cid), again=True).rstrip("\n")

    def control_lines(self, cid):
        """A control's text as its lines (the listing joins them with "|")."""
        return self._drive("lines", self.hwnd, str(cid), again=True).rstrip("\n").split("\n")

    def close(self):
        self._drive("close", self.hwnd)

    def rect(self):
        """(left, top, right, bottom) of the window on the screen."""
        return tuple(int(n) for n in self._drive("rect", self.hwnd, again=True).split())

    def send(self, cid, message, wparam=0):
        """The result of a message without pointers sent to control cid (0:
        the dialog); a message that only asks, as it may be sent twice."""
        return int(self._drive("send", self.hwnd, str(cid), str(message), str(wparam), again=True))

    def send_text(self, message, wparam, text):
        """The result of a message to the dialog whose LPARAM is the wide text."""
        return int(self._drive("sendtext", self.hwnd, str(message), str(wparam), text))

    def wait_gone(self, ms=20000):
        return sfxdrive(["gone", self.hwnd, str(ms)]).returncode == 0

    def prop(self, name):
        """The window property name's value (0: none)."""
        return int(self._drive("prop", self.hwnd, name, again=True))

    def key(self, vk):
        """Posts the virtual key vk (down and up) to the control that has the
        focus in the window's thread, as a typed key arrives."""
        self._drive("key", self.hwnd, str(vk))

    def focus(self):
        """The number of the control that has the focus (0: none)."""
        return int(self._drive("focus", self.hwnd, again=True))

    def items(self, cid):
        """The entries of list or combo box cid."""
        return self._drive("items", self.hwnd, str(cid), again=True).splitlines()

    def handover(self, wparam, text):
        """Posts message 2024 with wparam and a new global atom holding
        text, as a second builder hands over an archive; the atom."""
        return int(self._drive("handover", self.hwnd, str(wparam), text))

    def copydata(self, text):
        """Sends WM_COPYDATA (dwData 2024) with text and its NUL; the answer."""
        return int(self._drive("copydata", self.hwnd, text))


def atom_exists(number):
    """Whether global atom number still exists."""
    return sfxdrive(["atom", str(number)]).returncode == 0


def wait_dialog(text, ms=20000, owner=None, image=None):
    """The first visible dialog whose caption or a control contains text (and
    that the dialog owner owns, when given; that a process started from the
    program file image shows, when given), or None after ms."""
    deadline = time.monotonic() + ms / 1000
    while True:
        left = max(int((deadline - time.monotonic()) * 1000), 0)
        args = ["wait", text, str(left), owner.hwnd if owner else "0"]
        p = sfxdrive(args + ([image] if image else []), timeout=left / 1000 + 30)
        if p.returncode == 0:
            return Dialog(p.stdout)
        if deadline - time.monotonic() < 0.5:
            return None
        # sfxdrive waits out its time: ending early, it was lost on the way.
        sys.stderr.write("winauto: sfxdrive wait %r ended early, exit %d %s\n" %
                         (text, p.returncode, p.stderr.strip()))


def dialogs(image=None):
    """Every visible dialog (message boxes included); with image, those of
    the processes started from that program file."""
    args = ["list"] + ([image] if image else [])
    p = sfxdrive(args)
    if p.returncode != 0:
        sys.stderr.write("winauto: sfxdrive list: exit %d %s; once more\n" %
                         (p.returncode, p.stderr.strip()))
        p = sfxdrive(args)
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


_started = []


def end_at_exit(image):
    """Ends the processes started from the program file image, if any are
    left when the test script ends (a failed case must not leave a program
    whose boxes the next tests would meet)."""
    if not _started:
        atexit.register(lambda: run([tool("sfxdrive.exe"), "kill"] + _started))
    if image not in _started:
        _started.append(image)


def end_processes(image):
    """Ends every process started from the program file image now. (Ending
    Wine's launcher does not end the Windows program it started.)"""
    run([tool("sfxdrive.exe"), "kill", image])


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """What a user sees on the test display: width, height and RGB bytes.

    Read with one GetImage of the root window. (xwd composes its picture
    window by window when the display holds windows of several visuals, as
    Wine's does, and leaves a window that lies wholly inside another black:
    every box over the stub's dialog came out as a black rectangle.)
    """

    def __init__(self):
        with open(os.path.join(wine_root(), "display")) as f:
            display_name = (":" + f.read().strip()).encode()
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XDisplayWidth.argtypes = x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XGetImage.restype = ctypes.POINTER(_XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x.XOpenDisplay(display_name)
        if not display:
            raise RuntimeError("cannot open display " + display_name.decode())
        try:
            self.width, self.height = x.XDisplayWidth(display, 0), x.XDisplayHeight(display, 0)
            image = x.XGetImage(display, x.XDefaultRootWindow(display), 0, 0, self.width,
                                self.height, 0xFFFFFFFF, 2)  # all planes, ZPixmap
            if not image:
                raise RuntimeError("no image of the display")
            try:
                stride = image.contents.bytes_per_line
                if image.contents.bits_per_pixel != 32 or image.contents.byte_order != 0:
                    raise RuntimeError("display is not 32-bit little-endian")
                raw = ctypes.string_at(image.contents.data, stride * self.height)
            finally:
                x.XDestroyImage(image)
        finally:
            x.XCloseDisplay(display)
        rows = [raw[y * stride:y * stride + 4 * self.width] for y in range(self.height)]
        packed = b"".join(rows)
        rgb = bytearray(3 * self.width * self.height)
        rgb[0::3], rgb[1::3], rgb[2::3] = packed[2::4], packed[1::4], packed[0::4]
        self.rgb = bytes(rgb)

    def region(self, left, top, right, bottom):
        """The (r, g, b) tuples of a rectangle, cut to the screen, row by row."""
        left, top = max(left, 0), max(top, 0)
        right, bottom = min(right, self.width), min(bottom, self.height)
        pixels = []
        for y in range(top, bottom):
            row = self.rgb[3 * (y * self.width + left):3 * (y * self.width + right)]
            pixels += [tuple(row[i:i + 3]) for i in range(0, len(row), 3)]
        return pixels

    def save(self, path):
        """Writes the picture as a PNG."""
        stride = 3 * self.width
        lines = b"".join(b"\0" + self.rgb[y * stride:(y + 1) * stride] for y in range(self.height))

        def chunk(kind, data):
            return (struct.pack(">I", len(data)) + kind + data +
                    struct.pack(">I", zlib.crc32(kind + data)))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" +
                    chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)) +
                    chunk(b"IDAT", zlib.compress(lines, 6)) + chunk(b"IEND", b""))


def screenshot(path):
    """Saves what a user would see on the test display as a PNG."""
    Screen().save(path)


def painted(dialog, seconds=5, picture=None):
    """None once the window shows drawn on the screen (within seconds), else
    what is wrong with its picture, which is then saved as picture (a PNG
    path) when one is given.

    Drawn: its rectangle is not mostly one colour, and below its title bar it
    holds at least a dark pixel per character of its texts (the text's own
    pixels; a frame and an OK button alone have fewer).
    """
    left, top, right, bottom = dialog.rect()
    characters = sum(1 for c in dialog.text() if not c.isspace())
    end = time.time() + seconds
    while True:
        screen = Screen()
        pixels = screen.region(left, top, right, bottom)
        body = screen.region(left + 4, top + 24, right - 4, bottom - 4)
        dark = sum(1 for p in body if max(p) < 100)
        colour, count = collections.Counter(pixels).most_common(1)[0] if pixels else (None, 0)
        if not pixels:
            problem = "off the screen"
        elif count > 0.97 * len(pixels):
            problem = "%d%% of it one colour, #%02x%02x%02x" % (100 * count // len(pixels), *colour)
        elif dark < characters:
            problem = "%d text pixels for %d characters" % (dark, characters)
        else:
            return None
        if time.time() > end:
            if picture:
                screen.save(picture)
            return "%r at %s: %s" % (dialog.caption, (left, top, right, bottom), problem)
        time.sleep(0.2)


def wait_until(predicate, seconds=20, step=0.1):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(step)
    return predicate()

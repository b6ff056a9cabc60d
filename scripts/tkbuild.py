#!/usr/bin/env python3
"""Runs the builder TKBUILD.exe on this machine as a user runs it on
Windows, with what it shows printed on the terminal:

    scripts/tkbuild [--x86_64] [--answer TEXT=BUTTON]... ARGUMENTS...

ARGUMENTS are the builder's own (the README lists them). The Linux paths
among them (the archive, the files of -t, -a, -i, -z, -m, -f and an
@response file) reach it as Windows paths (drive Z:); the values meant for
the recipient's machine (-d, -c) and the title stay as written.

- The kit: TKBUILD.exe with TKARC.DLL, tarlokse.hlp and tarlokse.ini beside
  it, as they are delivered, laid out from the build in kit-i686 or
  kit-x86_64 of this checkout's Wine root. When the build lacks one of them,
  the targets the kit takes are built first (TK_JOBS jobs, when set); after
  a change to the sources, scripts/build brings them up to date. By
  default its builder carries the i686
  stubs: the files it writes are the deliverable's 32-bit ones, which this
  machine cannot run. --x86_64 takes the x86_64 builder, whose files run
  here under Wine.
- Every box the builder shows is printed as it appears: caption, text and
  buttons. It is answered by the first --answer whose TEXT is part of its
  caption or texts and whose BUTTON (a button's text, or its number) it has
  (an empty TEXT fits every box); else the answer is asked on the terminal,
  and without a terminal the builder is ended.
- Ends with the file the builder wrote (beside the archive, under its name
  with ".exe") and the kind of program it is.

Exit code: the builder's (0 built, 2 refused or failed, 1 an internal
failure); 124 when a box got no answer; 125 when the builder could not be
run. The checkout's Wine session is started when it is not up and then
stopped at the end (TK_KEEP_WINE=1 keeps it).
"""
import fcntl
import os
import re
import shutil
import struct
import subprocess
import sys
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPTS = os.path.join(TOP, "scripts")
BUILD = os.path.join(TOP, "build")
X64 = os.path.join(BUILD, "x86_64")
sys.path.insert(0, os.path.join(TOP, "tests", "tools"))
os.environ.setdefault("TK_BINARY_DIR", X64)
os.environ.setdefault("TK_SCRIPTS", SCRIPTS)
import winauto  # noqa: E402

NO_ANSWER = 124
NOT_RUN = 125

# The builder programs by the stubs they carry, and what runs beside them:
# the engine, the help file, and the session's and the boxes' helpers.
PROGRAMS = {"i686": ("tkbuild-i686-stubs", os.path.join(X64, "tests", "tkbuild-i686-stubs.exe")),
            "x86_64": ("TKBUILD", os.path.join(X64, "builder", "TKBUILD.exe"))}
KIT_TARGETS = ["TKARC", "builder_help", "sfxdrive", "keepdesk"]
KIT_FILES = {"TKARC.DLL": os.path.join(X64, "engine", "TKARC.dll"),
             "tarlokse.hlp": os.path.join(X64, "builder", "tarlokse.hlp"),
             "tarlokse.ini": os.path.join(X64, "builder", "tarlokse.ini")}
HELPERS = [os.path.join(X64, "tests", name) for name in ("sfxdrive.exe", "keepdesk.exe")]


class Failed(Exception):
    """The builder could not be run: said in one line."""


def note(text):
    """A line of this script's own (the boxes and the result go to stdout)."""
    print("tkbuild: " + text, file=sys.stderr, flush=True)


# ---------------------------------------------------------------------------
# The build

def ninja(arch, targets):
    """Builds targets of build/ARCH (configured on its first run); ninja's
    lines go to stderr, but for those of a build with nothing to do."""
    jobs = ["-j", os.environ["TK_JOBS"]] if os.environ.get("TK_JOBS") else []
    proc = subprocess.Popen([os.path.join(SCRIPTS, "build"), arch] + jobs + targets,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    for line in proc.stdout:
        if not line.startswith(("ninja: Entering directory", "ninja: no work to do",
                                "[0/2] Re-checking globbed directories")):
            sys.stderr.write(line)
    if proc.wait() != 0:
        raise Failed("the %s build failed (its errors are above)" % arch)


def has_target(arch, target):
    return subprocess.run(["ninja", "-C", os.path.join(BUILD, arch), "-t", "query", target],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def build(archs):
    """Builds what the kits of the stubs' archs take: the builders, the
    engine, the help file and the helpers, no test programs. The builder
    with the i686 stubs needs them before build/x86_64 is configured (it
    is left out of a configuration that found none, which is then made
    again)."""
    if "i686" in archs:
        ninja("i686", ["stubs"])
        if os.path.exists(os.path.join(X64, "build.ninja")) and \
                not has_target("x86_64", PROGRAMS["i686"][0]):
            subprocess.run(["cmake", "-S", TOP, "-B", X64], stdout=subprocess.DEVNULL, check=True)
    ninja("x86_64", [PROGRAMS[a][0] for a in archs] + KIT_TARGETS)


def built(arch):
    """Whether the build has every file of the kit and its helpers."""
    return all(os.path.exists(f) for f in [PROGRAMS[arch][1]] + list(KIT_FILES.values()) + HELPERS)


def stamp(path):
    info = os.stat(path)
    return info.st_size, info.st_mtime_ns


class Kit:
    """The builder with the files delivered beside it, in a folder of the
    Wine root: kit-i686 (the i686 stubs) or kit-x86_64."""

    def __init__(self, arch):
        self.arch = arch
        self.folder = os.path.join(winauto.wine_root(), "kit-" + arch)
        self.exe = os.path.join(self.folder, "TKBUILD.exe")

    def lay_out(self):
        """Copies what the build has anew; a run of the builder that is
        going on keeps the file it started from."""
        os.makedirs(self.folder, exist_ok=True)
        files = dict(KIT_FILES, **{"TKBUILD.exe": PROGRAMS[self.arch][1]})
        with open(os.path.join(self.folder, ".lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            for name, source in files.items():
                target = os.path.join(self.folder, name)
                if os.path.exists(target) and stamp(target) == stamp(source):
                    continue
                shutil.copy2(source, target + ".new")
                os.replace(target + ".new", target)


class Session:
    """This checkout's Wine session: started when it is not up, and then
    stopped by end() (TK_KEEP_WINE=1 keeps it)."""

    def __init__(self):
        self.script = os.path.join(SCRIPTS, "wine-session")
        self.ours = subprocess.run([self.script, "running"]).returncode != 0
        self.starting = subprocess.Popen([self.script, "start", winauto.tool("keepdesk.exe")],
                                         stdout=subprocess.DEVNULL) if self.ours else None

    def ready(self):
        if self.starting and self.starting.wait() != 0:
            raise Failed("the Wine session did not start")

    def end(self):
        if self.starting:
            self.starting.wait()
        if self.ours and os.environ.get("TK_KEEP_WINE") != "1":
            subprocess.run([self.script, "stop"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)


# ---------------------------------------------------------------------------
# The builder's command line

# Options that are whole words, before the letter options that share their
# first letters (as the builder tries them).
WORDS = {"oem", "wipedisk", "noabout", "argv0", "dump", "standard", "compact", "dos", "win32",
         "nocrc", "silent", "auto", "setup", "noac", "nooverwrite", "overwrite", "ishield3",
         "manual_wait"}
# Options whose value, given apart, is no Linux path: the title, the wait
# name, the spanning drive.
KEPT_VALUES = ("spanexe", "spanzip", "sta", "st", "wait")
FILE_OPTIONS = ("myesno", "mokcancel", "mok", "m", "t", "a", "i", "z", "f")


def is_windows_path(path):
    return re.match(r"^([A-Za-z]:|\\\\)", path) is not None


def windows_path(path):
    """A Linux path as the builder sees it; a Windows path as it stands."""
    return path if is_windows_path(path) else winauto.win_path(path)


def is_option(arg):
    """"/" starts an option too: a Linux path is one that exists, or that
    has a folder."""
    if arg.startswith("/"):
        return not (os.path.exists(arg) or "/" in arg[1:])
    return arg.startswith("-")


def convert(args):
    """The arguments with their Linux paths as Windows paths, and the
    archive's Linux path (None when none is named, or by a Windows path)."""
    out = []
    archive = None
    named = False
    rest = iter(args)
    for arg in rest:
        name = arg[1:].lower()
        if arg.startswith("@"):
            out.append("@" + windows_path(arg[1:]))
        elif not is_option(arg):
            if not named and not is_windows_path(arg):
                archive = os.path.abspath(arg)
            named = True
            out.append(windows_path(arg))
        elif name in WORDS or name.startswith(("spanexe", "spanzip", "st", "wait", "nor")):
            out.append(arg)
            if name in KEPT_VALUES:
                out.append(next(rest, None))
        elif name.startswith("c"):
            # The command and everything behind it belong to the recipient.
            out += [arg] + list(rest)
        elif name.startswith("d"):
            out.append(arg)
            if name == "d":
                out.append(next(rest, None))
        elif name.startswith(FILE_OPTIONS):
            option = next(o for o in FILE_OPTIONS if name.startswith(o))
            if name != option:
                out.append(arg[:1 + len(option)] + windows_path(arg[1 + len(option):]))
                continue
            out.append(arg)
            value = next(rest, None)
            if value is not None:
                out.append(value if value.startswith("-") else windows_path(value))
        else:
            out.append(arg)
    return [a for a in out if a is not None], archive


# ---------------------------------------------------------------------------
# The run and its boxes

TEXT_CONTROL = 65535  # a message box's text


def label(control):
    return control["text"].replace("&", "")


def buttons(box):
    return {cid: label(c) for cid, c in box.controls.items() if c["class"] == "Button"}


def box_lines(box):
    """A box as printed: its caption, then its text (a message box's text,
    or every text of another dialog), then its buttons."""
    if TEXT_CONTROL in box.controls:
        texts = box.control_lines(TEXT_CONTROL)
    else:
        texts = [line for c in box.controls.values() if c["class"] != "Button" and c["text"]
                 for line in c["text"].split("|")]
    lines = ['box "%s"' % box.caption] + ["  " + line for line in texts]
    lines.append("  [%s]" % "] [".join(buttons(box).values()))
    return lines


def button_of(box, name):
    """The box's button of that text or number, or None."""
    for cid, text in buttons(box).items():
        if name.lower() in (text.lower(), str(cid)):
            return cid
    return None


def chosen(box, answers):
    """The button of the first answer that fits the box, or None."""
    for text, name in answers:
        if text.lower() in box.text().lower():
            cid = button_of(box, name)
            if cid is not None:
                return cid
    return None


def ask(box):
    """The button typed on the terminal, or None without one."""
    if not sys.stdin.isatty():
        return None
    while True:
        print("answer with %s: " % " or ".join(buttons(box).values()), end="", flush=True)
        line = sys.stdin.readline()
        if not line:
            return None
        cid = button_of(box, line.strip())
        if cid is not None:
            return cid


class Unanswered(Exception):
    pass


def show(box):
    print("\n".join(box_lines(box)), flush=True)


def run(kit, args, answers, on_box=show, asking=ask, cwd=None, seconds=None):
    """Runs the kit's builder with args (Windows form) to its end: each new
    box is handed to on_box, then answered by the answers or, when it is a
    message box (it holds the program up), by asking. The exit code and
    the boxes; Unanswered, after ending the builder, when a message box
    got no answer; Failed when it runs longer than seconds."""
    image = winauto.win_path(kit.exe)
    proc = subprocess.Popen([winauto.WINE_RUN, kit.exe] + args, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=cwd)
    deadline = time.time() + seconds if seconds else None
    seen = set()
    shown = []
    try:
        while proc.poll() is None:
            if deadline and time.time() > deadline:
                raise Failed("the builder did not end within %d s" % seconds)
            for box in winauto.dialogs(image):
                if box.hwnd in seen:
                    continue
                seen.add(box.hwnd)
                shown.append(box)
                on_box(box)
                cid = chosen(box, answers)
                if cid is None and TEXT_CONTROL in box.controls:
                    cid = asking(box)
                    if cid is None:
                        raise Unanswered()
                if cid is not None:
                    box.click(cid)
                    box.wait_gone(10000)
                    # Its handle may come again with the next box.
                    seen.discard(box.hwnd)
            time.sleep(0.1)
        return proc.returncode, shown
    finally:
        if proc.poll() is None:
            # Ending Wine's launcher does not end the Windows program.
            winauto.end_processes(image)
            proc.kill()
            proc.wait()


def program_kind(path):
    """What kind of Windows program the file is, from its PE header."""
    with open(path, "rb") as f:
        head = f.read(4096)
    if len(head) < 64 or head[:2] != b"MZ":
        return "no Windows program"
    offset = struct.unpack_from("<I", head, 0x3C)[0]
    if head[offset:offset + 4] != b"PE\0\0":
        return "no Windows program"
    machine = struct.unpack_from("<H", head, offset + 4)[0]
    return {0x14C: "PE32, a 32-bit Windows program",
            0x8664: "PE32+, a 64-bit Windows program"}.get(machine, "machine 0x%x" % machine)


def parse(argv):
    """This script's options (anywhere, until "--") and the builder's
    arguments."""
    arch, answers, args = "i686", [], []
    items = iter(argv)
    for arg in items:
        if arg == "--":
            args += list(items)
        elif arg == "--x86_64":
            arch = "x86_64"
        elif arg == "--answer" or arg.startswith("--answer="):
            answer = arg[len("--answer="):] if "=" in arg[:9] else next(items, "")
            if "=" not in answer:
                raise SystemExit("tkbuild: --answer needs TEXT=BUTTON")
            answers.append(tuple(answer.rsplit("=", 1)))
        elif arg == "--help":
            print(__doc__.strip())
            raise SystemExit(0)
        else:
            args.append(arg)
    return arch, answers, args


def report(code, archive, args, started):
    """Where the file went, or why none came."""
    exe = os.path.splitext(archive)[0] + ".exe" if archive else None
    spanning = any(a.lower()[1:].startswith(("spanexe", "spanzip")) for a in args if is_option(a))
    if code == 0 and exe and os.path.exists(exe) and os.path.getmtime(exe) >= started:
        print("tkbuild: wrote %s (%d bytes, %s)" % (exe, os.path.getsize(exe), program_kind(exe)))
    elif code == 0 and archive and not spanning:
        hint = "" if any(a.lower() in ("-y", "/y") for a in args) else \
            " (-y asks for the build without the wizard)"
        print("tkbuild: the builder wrote no file%s" % hint)
    elif code != 0:
        print("tkbuild: the builder ended with exit code %d" % code)


def main(argv):
    arch, answers, given = parse(argv)
    args, archive = convert(given)
    try:
        if not built(arch):
            note("building what the kit takes (the first time: see the README for its cost)")
            if os.getuid() == 0:
                subprocess.run([os.path.join(SCRIPTS, "setup.sh")], stdout=sys.stderr, check=True)
            build([arch])
        kit = Kit(arch)
        kit.lay_out()
        session = Session()
        try:
            session.ready()
            started = time.time() - 2  # file times have whole seconds on some drives
            code, _ = run(kit, args, answers)
        finally:
            session.end()
    except Unanswered:
        print("tkbuild: the box got no answer (give one with --answer TEXT=BUTTON); "
              "the builder was ended")
        return NO_ANSWER
    except (Failed, subprocess.CalledProcessError, OSError) as e:
        note(str(e))
        return NOT_RUN
    except KeyboardInterrupt:
        return 130
    report(code, archive, given, started)
    return code


if __name__ == "__main__":
    sys.stdout.reconfigure(errors="replace")
    sys.exit(main(sys.argv[1:]))

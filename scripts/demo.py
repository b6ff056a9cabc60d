#!/usr/bin/env python3
"""The main job, shown end to end: a Zip archive becomes a self-extracting
file, which is then run under Wine the way a recipient would run it.

    demo.py [ARCHIVE.zip]

Without an archive a sample one is made from this checkout's texts. Builds
both targets (scripts/build, with ninja's progress), then writes out/demo/:
the self-extracting file for 32-bit Windows (the deliverable stub), the same
for x86_64 (which this machine can run), screenshots of the opening message,
the dialog and every box the stub shows, and the extracted tree, checked
against `unzip`.

Exit codes: 0 when the recipient's files equal unzip's; 2 on bad input (a
missing file, a file that is no Zip archive or is cut short, an entry the
stub reports damaged), said in one line; 1 when the demo itself fails.
out/demo/ keeps the previous run's files until this run has its own.
"""
import os
import shutil
import subprocess
import sys
import time
import zipfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPTS = os.path.join(TOP, "scripts")
BUILD = os.path.join(TOP, "build")
OUT = os.path.join(TOP, "out", "demo")
STAGING = os.path.join(TOP, "out", ".demo-new")
STARTED = float(os.environ.get("TK_DEMO_START") or time.time())
sys.path.insert(0, os.path.join(TOP, "tests", "tools"))
os.environ["TK_BINARY_DIR"] = os.path.join(BUILD, "x86_64")
os.environ["TK_SCRIPTS"] = SCRIPTS
import winauto  # noqa: E402

CAPTION = "Tarlok demo"
SAMPLE = ["README.md", "methods/README.md", "common/README.md", "sfxstub/README.md",
          "methods/crc32.cpp", "methods/inflate.cpp"]
IDOK, IDCANCEL, IDYES = 1, 2, 6
STATUS = 109
# The first run's cost, as measured (see the README).
FIRST_RUN = ("first run: building both targets takes about 10 minutes on 2 cores "
             "(6 on 4), making the Wine prefix about 15 s")


class Refused(Exception):
    """Bad input: said in one line, exit code 2."""


class Failed(Exception):
    """The demo itself failed: said in one line, exit code 1."""


def say(text):
    print("demo: " + text, flush=True)


def check_archive(path):
    """Refuses what the recipient's run cannot show: no file, no Zip archive
    (or one cut short: its end record is missing), encrypted entries (the
    demo types no password)."""
    if not os.path.isfile(path):
        raise Refused("%s: no such file" % path)
    try:
        with zipfile.ZipFile(path) as z:
            entries = z.infolist()
    except zipfile.BadZipFile as e:
        raise Refused("%s: no Zip archive, or one cut short (%s)" % (path, e))
    except (OSError, ValueError) as e:
        raise Refused("%s: cannot be read as a Zip archive (%s)" % (path, e))
    if any(e.flag_bits & 1 for e in entries):
        raise Refused("%s: holds encrypted entries, and the demo types no password" % path)


def build():
    if not all(os.path.exists(os.path.join(BUILD, a, "build.ninja")) for a in ("i686", "x86_64")):
        say(FIRST_RUN)
    for arch in ("i686", "x86_64"):
        say("building %s" % arch)
        if subprocess.run([os.path.join(SCRIPTS, "build"), arch]).returncode != 0:
            raise Failed("the %s build failed (its errors are above)" % arch)


def sample_zip(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for rel in SAMPLE:
            z.write(os.path.join(TOP, rel), rel)


def make_sfx(archive, name):
    made = {}
    for arch in ("i686", "x86_64"):
        stub = os.path.join(BUILD, arch, "sfxstub", "sfxstub-std-en.exe")
        target = os.path.join(STAGING, "%s-%s.exe" % (name, arch))
        p = subprocess.run([sys.executable, os.path.join(TOP, "tests", "tools", "mksfx.py"),
                            "--stub", stub, "--zip", archive, "--out", target,
                            "--folder", "C:\\tarlok-demo\\" + name, "--title", CAPTION,
                            "--message", "This self-extracting file unpacks %s."
                            % os.path.basename(archive)], capture_output=True, text=True)
        if p.returncode != 0:
            lines = (p.stderr or p.stdout).strip().splitlines() or ["no reason given"]
            raise Refused("no self-extracting file can be made of %s: %s" % (archive, lines[-1]))
        made[arch] = target
        say("made %s (%d bytes)" % (os.path.relpath(target, STAGING), os.path.getsize(target)))
    return made


def box_text(box):
    """A box's message (its longest text), lines joined."""
    texts = [c["text"] for c in box.controls.values()]
    return " / ".join(t for t in max(texts, key=len).split("|") if t)


def recipient(exe):
    """Runs the self-extracting file as a recipient would: the opening
    message, the dialog, Unzip, then every box the stub shows is answered
    (OK, or Yes) after its screenshot, and the dialog closed once its status
    line says the files are unzipped. The stub's exit code and the texts of
    its boxes."""
    proc = winauto.start([exe])
    boxes = []
    try:
        opening = winauto.wait_dialog(CAPTION, 30000)
        if opening is None:
            raise Failed("the self-extracting file showed no opening message")
        winauto.screenshot(os.path.join(STAGING, "1-opening.png"))
        opening.click(IDOK)
        main = winauto.wait_dialog("To unzip all files", 30000)
        if main is None:
            raise Failed("the self-extracting file showed no dialog")
        say("the recipient's dialog is up %.1f s after the demo started" % (time.time() - STARTED))
        winauto.screenshot(os.path.join(STAGING, "2-dialog.png"))
        main.click(IDOK)
        closing = False
        deadline = time.time() + 600
        while proc.poll() is None:
            if time.time() > deadline:
                raise Failed("the self-extracting file did not end within 10 minutes")
            open_boxes = [d for d in winauto.dialogs() if d.hwnd != main.hwnd]
            for box in open_boxes:
                boxes.append(box_text(box))
                say("the stub says: %s" % boxes[-1])
                winauto.screenshot(os.path.join(STAGING, "%d-box.png" % (len(boxes) + 2)))
                box.click(IDOK if IDOK in box.controls else IDYES)
                box.wait_gone(10000)
            if not open_boxes and not closing and boxes and not main.wait_gone(0):
                try:
                    status = main.control_text(STATUS)
                except RuntimeError:  # the stub ended its dialog meanwhile
                    status = ""
                if "unzipped" in status:
                    say("status line: %s" % status)
                    main.click(IDCANCEL)
                    closing = True
            time.sleep(0.2)
        return proc.wait(), boxes
    finally:
        if proc.poll() is None:
            proc.kill()


def compare(archive, target_dir):
    """The recipient's files against what unzip extracts from the same archive."""
    reference = os.path.join(STAGING, "unzip-reference")
    subprocess.run(["unzip", "-q", "-o", archive, "-d", reference], check=True)
    extracted = os.path.join(STAGING, "extracted")
    shutil.copytree(target_dir, extracted)
    diff = subprocess.run(["diff", "-r", reference, extracted], capture_output=True, text=True)
    say("extracted tree in %s:" % os.path.relpath(OUT, TOP))
    for root, _, files in sorted(os.walk(extracted)):
        for f in sorted(files):
            p = os.path.join(root, f)
            print("  %-50s %8d bytes" % (os.path.relpath(p, extracted), os.path.getsize(p)))
    if diff.returncode != 0:
        raise Failed("the extracted files differ from unzip's:\n" + diff.stdout)


class Session:
    """This checkout's Wine session, started beside the making of the files
    when it is not up, and stopped at the end when this run started it
    (TK_KEEP_WINE=1 keeps it)."""

    def __init__(self):
        self.script = os.path.join(SCRIPTS, "wine-session")
        self.ours = subprocess.run([self.script, "running"]).returncode != 0
        self.starting = subprocess.Popen([self.script, "start", winauto.tool("keepdesk.exe")],
                                         stdout=subprocess.DEVNULL)

    def ready(self):
        if self.starting.wait() != 0:
            raise Failed("the Wine session did not start")
        others = winauto.dialogs()
        if others:
            raise Failed("the Wine session in %s shows other windows (%s): are tests running?"
                         % (winauto.wine_root(), ", ".join(repr(d.caption) for d in others)))

    def end(self):
        self.starting.wait()
        if self.ours and os.environ.get("TK_KEEP_WINE") != "1":
            subprocess.run([self.script, "stop"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)


def run(archive):
    if archive:
        check_archive(archive)
        archive = os.path.abspath(archive)
    build()
    session = Session()
    shutil.rmtree(STAGING, ignore_errors=True)
    os.makedirs(STAGING)
    try:
        if not archive:
            archive = os.path.join(STAGING, "sample.zip")
            sample_zip(archive)
        show(archive, session)
    finally:
        session.end()
        publish()


def show(archive, session):
    name = os.path.splitext(os.path.basename(archive))[0]
    made = make_sfx(archive, name)
    session.ready()
    target_dir = os.path.join(winauto.wine_root(), "prefix", "drive_c", "tarlok-demo", name)
    shutil.rmtree(target_dir, ignore_errors=True)
    code, boxes = recipient(made["x86_64"])
    if code != 0:
        tested = subprocess.run(["unzip", "-tq", archive], capture_output=True, text=True)
        say("unzip -t says: %s" % (tested.stdout + tested.stderr).strip().replace("\n", " / "))
        raise Refused("the self-extracting file ended with exit code %d after: %s"
                      % (code, " // ".join(boxes) or "no message"))
    compare(archive, target_dir)
    say("identical to unzip's extraction; screenshots in %s" % os.path.relpath(OUT, TOP))


def publish():
    """The run's files replace the previous run's, once it has made some."""
    if any(n.endswith(".exe") for n in os.listdir(STAGING)):
        shutil.rmtree(OUT, ignore_errors=True)
        os.rename(STAGING, OUT)
    else:
        shutil.rmtree(STAGING, ignore_errors=True)


def main():
    if len(sys.argv) > 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    try:
        run(sys.argv[1] if len(sys.argv) > 1 else None)
        return 0
    except Refused as e:
        say(str(e))
        return 2
    except (Failed, RuntimeError, subprocess.CalledProcessError, OSError) as e:
        say(str(e))
        return 1
    except KeyboardInterrupt:
        return 130


if __name__ == "__main__":
    sys.exit(main())

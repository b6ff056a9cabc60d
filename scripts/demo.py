#!/usr/bin/env python3
"""The main job, shown end to end: a Zip archive becomes a self-extracting
file, which is then run under Wine the way a recipient would run it.

    demo.py [ARCHIVE.zip]

Without an archive a sample one is made from this checkout's texts. Builds
what it runs (with ninja's progress; TK_JOBS jobs, when set): the i686
stubs, and of the x86_64 build the builders, the engine, the help file and
the dialog driver, no test program. Then the builder TKBUILD.exe (an x86_64
one, under Wine, in its kit of scripts/tkbuild) writes out/demo/:

- NAME-x86_64.exe: `TKBUILD ARCHIVE -y -auto -d C:\\tarlok-demo\\NAME`,
  which this machine can run: it is run, and the tree it extracts is checked
  against `unzip`'s;
- NAME-i686.exe: the same build for 32-bit Windows, by the x86_64 builder
  that carries the deliverable's i686 stubs (scripts/tkbuild's default kit;
  this machine cannot run it: `unzip -t` checks it);
- NAME-dialog-x86_64.exe: a second build without "-auto", with an opening
  message, run up to the recipient's dialog for the screenshots;

and the opening message's text, the screenshots, the extracted tree and
unzip's.

Exit codes: 0 when the recipient's files equal unzip's; 2 on bad input (a
missing file, a file that is no Zip archive or is cut short, an archive the
builder refuses, an entry the stub reports damaged), said in one line; 1
when the demo itself fails. out/demo/ keeps the previous run's files until
this run has its own.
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
os.environ["TK_BINARY_DIR"] = os.path.join(BUILD, "x86_64")
os.environ["TK_SCRIPTS"] = SCRIPTS
import tkbuild  # noqa: E402
import winauto  # noqa: E402

CAPTION = "Tarlok demo"
SAMPLE = ["README.md", "methods/README.md", "common/README.md", "sfxstub/README.md",
          "methods/crc32.cpp", "methods/inflate.cpp"]
IDOK, IDCANCEL, IDYES = 1, 2, 6
# The first run's cost, as measured (see the README).
FIRST_RUN = ("first run: building what the demo runs takes about 10 minutes at 3 jobs "
             "on a busy machine, making the Wine prefix about 15 s")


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
    say("building the i686 stubs and the builders' kits")
    try:
        tkbuild.build(["i686", "x86_64"])
    except tkbuild.Failed as e:
        raise Failed(str(e))


def sample_zip(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for rel in SAMPLE:
            z.write(os.path.join(TOP, rel), rel)


def box_text(box):
    """A box's message (its longest text), lines joined."""
    texts = [c["text"] for c in box.controls.values()]
    return " / ".join(t for t in max(texts, key=len).split("|") if t)


def make(kit, archive, target, options):
    """Builds `target` from a copy of the archive under its name (the file
    goes beside its archive); a box the builder shows is answered (OK, else
    Cancel) and its text ends the demo (exit code 2: the builder refused
    the archive)."""
    source = os.path.splitext(target)[0] + ".zip"
    shutil.copy(archive, source)
    try:
        code, boxes = tkbuild.run(kit, [winauto.win_path(source), "-y"] + options,
                                  [("", "OK"), ("", "Cancel")], on_box=lambda box: None,
                                  seconds=600)
    except tkbuild.Failed as e:
        raise Failed(str(e))
    finally:
        os.remove(source)
    if code != 0 or not os.path.exists(target):
        raise Refused("the builder makes no self-extracting file of %s: %s"
                      % (archive, " // ".join(box_text(b) for b in boxes) or
                         "exit code %d" % code))
    shown_options = ['"%s"' % o if " " in o else o for o in options]
    say("made %s (%d bytes): TKBUILD %s -y %s" % (os.path.basename(target),
        os.path.getsize(target), os.path.basename(archive), " ".join(shown_options)))


def make_sfx(archive, name):
    """The three files: the one run here, the deliverable's and the one
    whose dialog is shown."""
    folder = "C:\\tarlok-demo\\" + name
    auto = ["-auto", "-le", "-d", folder, "-st", CAPTION]
    message = os.path.join(STAGING, "opening-message.txt")
    with open(message, "w") as f:
        f.write("This self-extracting file unpacks %s." % os.path.basename(archive))
    kits = {arch: tkbuild.Kit(arch) for arch in ("x86_64", "i686")}
    for kit in kits.values():
        kit.lay_out()
    made = {key: os.path.join(STAGING, "%s-%s.exe" % (name, key))
            for key in ("x86_64", "dialog-x86_64", "i686")}
    make(kits["x86_64"], archive, made["x86_64"], auto)
    make(kits["x86_64"], archive, made["dialog-x86_64"],
         ["-le", "-d", folder, "-st", CAPTION, "-m", winauto.win_path(message)])
    make(kits["i686"], archive, made["i686"], auto)
    tested = subprocess.run(["unzip", "-tq", made["i686"]], capture_output=True, text=True)
    if tested.returncode != 0:
        raise Failed("unzip -t fails on %s: %s" % (os.path.basename(made["i686"]),
                                                   (tested.stdout + tested.stderr).strip()))
    return made


def answer_boxes(boxes):
    """Screenshots and answers (OK, or Yes) every message box the stub
    shows; the texts go to `boxes`. (Its dialog, listed while it closes,
    may have lost some of its controls already.)"""
    for box in [d for d in winauto.dialogs() if tkbuild.TEXT_CONTROL in d.controls]:
        boxes.append(box_text(box))
        say("the stub says: %s" % boxes[-1])
        winauto.screenshot(os.path.join(STAGING, "box-%d.png" % len(boxes)))
        box.click(IDOK if IDOK in box.controls else IDYES)
        box.wait_gone(10000)


def run_auto(exe):
    """Runs the "-auto" file as a recipient would: it unzips without
    waiting for a click. Its exit code and the texts of the boxes it
    showed (each answered after its screenshot)."""
    proc = winauto.start([exe])
    boxes = []
    try:
        deadline = time.time() + 600
        while proc.poll() is None:
            if time.time() > deadline:
                raise Failed("the self-extracting file did not end within 10 minutes")
            answer_boxes(boxes)
            time.sleep(0.2)
        return proc.wait(), boxes
    finally:
        if proc.poll() is None:
            proc.kill()


def show_dialog(exe):
    """Runs the file built without "-auto" up to the recipient's dialog:
    the opening message and the dialog are screenshot, then it is closed
    with Cancel before it unzips anything."""
    proc = winauto.start([exe])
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
        main.click(IDCANCEL)
        proc.wait(30)
    except subprocess.TimeoutExpired:
        raise Failed("the self-extracting file did not end after Cancel in its dialog")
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


def run(archive):
    if archive:
        check_archive(archive)
        archive = os.path.abspath(archive)
    build()
    session = tkbuild.Session()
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
    try:
        session.ready()
    except tkbuild.Failed as e:
        raise Failed(str(e))
    others = winauto.dialogs()
    if others:
        raise Failed("the Wine session in %s shows other windows (%s): are tests running?"
                     % (winauto.wine_root(), ", ".join(repr(d.caption) for d in others)))
    made = make_sfx(archive, name)
    target_dir = os.path.join(winauto.wine_root(), "prefix", "drive_c", "tarlok-demo", name)
    shutil.rmtree(target_dir, ignore_errors=True)
    code, boxes = run_auto(made["x86_64"])
    if code != 0:
        tested = subprocess.run(["unzip", "-tq", archive], capture_output=True, text=True)
        say("unzip -t says: %s" % (tested.stdout + tested.stderr).strip().replace("\n", " / "))
        raise Refused("the self-extracting file ended with exit code %d after: %s"
                      % (code, " // ".join(boxes) or "no message"))
    compare(archive, target_dir)
    say("identical to unzip's extraction")
    show_dialog(made["dialog-x86_64"])
    say("screenshots in %s" % os.path.relpath(OUT, TOP))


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

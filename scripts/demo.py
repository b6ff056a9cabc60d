#!/usr/bin/env python3
"""The main job, shown end to end: a Zip archive becomes a self-extracting
file, which is then run under Wine the way a recipient would run it.

    demo.py BUILD_ROOT [ARCHIVE.zip]

Without an archive a sample one is made from this checkout's texts. Writes
out/demo/: the self-extracting file for 32-bit Windows (the deliverable
stub), the same for x86_64 (which this machine can run), screenshots of the
dialog before and after unzipping, and the extracted tree, checked against
`unzip`.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(top, "tests", "tools"))
build_root = os.path.abspath(sys.argv[1])
os.environ["TK_BINARY_DIR"] = os.path.join(build_root, "x86_64")
# A Wine session of its own, so that the screenshots show only the demo.
os.environ.setdefault("TK_WINE_ROOT", os.path.join(tempfile.gettempdir(), "tarlok-demo-wine-%d" % os.getuid()))
import winauto  # noqa: E402

out = os.path.join(top, "out", "demo")
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)

if len(sys.argv) > 2:
    archive = os.path.abspath(sys.argv[2])
else:
    archive = os.path.join(out, "sample.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for rel in ["README.md", "methods/README.md", "common/README.md", "sfxstub/README.md",
                    "methods/crc32.cpp", "methods/inflate.cpp"]:
            z.write(os.path.join(top, rel), rel.replace("/", "/"))
name = os.path.splitext(os.path.basename(archive))[0]

mksfx = os.path.join(top, "tests", "tools", "mksfx.py")
made = {}
for arch in ("i686", "x86_64"):
    stub = os.path.join(build_root, arch, "sfxstub", "sfxstub-std-en.exe")
    target = os.path.join(out, "%s-%s.exe" % (name, arch))
    subprocess.run([sys.executable, mksfx, "--stub", stub, "--zip", archive, "--out", target,
                    "--folder", "C:\\tarlok-demo\\" + name,
                    "--title", "Tarlok demo",
                    "--message", "This self-extracting file unpacks %s." % os.path.basename(archive)],
                   check=True)
    made[arch] = target
    print("made %s (%d bytes)" % (target, os.path.getsize(target)))

subprocess.run([os.path.join(top, "scripts", "wine-session"), "start",
                os.path.join(build_root, "x86_64", "tests", "keepdesk.exe")], check=True,
               stdout=subprocess.DEVNULL)
prefix = os.path.join(os.environ["TK_WINE_ROOT"], "prefix")
target_dir = os.path.join(prefix, "drive_c", "tarlok-demo", name)
shutil.rmtree(target_dir, ignore_errors=True)

proc = winauto.start([made["x86_64"]])
try:
    opening = winauto.wait_dialog("Tarlok demo", 30000)
    if opening is None:
        sys.exit("demo: the self-extracting file showed no opening message")
    winauto.screenshot(os.path.join(out, "1-opening.png"))
    opening.click(1)
    main = winauto.wait_dialog("To unzip all files", 30000)
    if main is None:
        sys.exit("demo: the main dialog did not appear")
    winauto.screenshot(os.path.join(out, "2-dialog.png"))
    main.click(1)
    winauto.wait_until(lambda: "unzipped" in main.control_text(109), 60)
    print("status line: %s" % main.control_text(109))
    # The stub reports the result in a message box as well; let it paint.
    time.sleep(1)
    winauto.screenshot(os.path.join(out, "3-done.png"))
    for box in winauto.dialogs():
        if box.hwnd != main.hwnd and 1 in box.controls:
            print("message box: %s" % " / ".join(t for t in box.text().splitlines() if t))
            box.click(1)
    time.sleep(0.5)
    main.click(2)
    proc.wait(timeout=30)
finally:
    if proc.poll() is None:
        proc.kill()
    subprocess.run([os.path.join(top, "scripts", "wine-session"), "stop"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

# The recipient's files against what unzip extracts from the same archive.
reference = os.path.join(out, "unzip-reference")
subprocess.run(["unzip", "-q", "-o", archive, "-d", reference], check=True)
extracted = os.path.join(out, "extracted")
shutil.copytree(target_dir, extracted)
diff = subprocess.run(["diff", "-r", reference, extracted], capture_output=True, text=True)
print("extracted tree in %s:" % extracted)
for root, dirs, files in sorted(os.walk(extracted)):
    for f in sorted(files):
        p = os.path.join(root, f)
        print("  %-50s %8d bytes" % (os.path.relpath(p, extracted), os.path.getsize(p)))
if diff.returncode != 0:
    sys.exit("demo: the extracted files differ from unzip's:\n" + diff.stdout)
print("identical to unzip's extraction; screenshots in %s" % out)

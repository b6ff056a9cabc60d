#!/usr/bin/env python3
"""Lists every Windows image of a build: format, size by section, imports.

Fails when an image imports anything but a Windows system DLL (the programs
are linked statically against the C++ runtime, so a libstdc++/libgcc/
winpthread import means a broken link line) or when the format does not
match the build's architecture.
"""
import argparse
import os
import re
import subprocess
import sys

SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll",
    "ole32.dll", "oleaut32.dll", "comctl32.dll", "comdlg32.dll", "msvcrt.dll",
    "version.dll", "shlwapi.dll", "mpr.dll", "lz32.dll", "urlmon.dll",
    "winmm.dll", "ntdll.dll", "crypt32.dll", "bcrypt.dll", "mapi32.dll",
    "hhctrl.ocx", "imagehlp.dll", "psapi.dll", "winspool.drv", "uxtheme.dll",
}


def images(root):
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if d != "CMakeFiles"]
        for name in sorted(filenames):
            if name.lower().endswith((".exe", ".dll")):
                yield os.path.join(dirpath, name)


def inspect(objdump, path):
    headers = subprocess.run([objdump, "-h", path], capture_output=True, text=True, check=True).stdout
    private = subprocess.run([objdump, "-p", path], capture_output=True, text=True, check=True).stdout
    fmt = re.search(r"file format (\S+)", headers).group(1)
    sections = {}
    for m in re.finditer(r"^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s", headers, re.M):
        sections[m.group(1)] = int(m.group(2), 16)
    imports = sorted({m.group(1).lower() for m in re.finditer(r"DLL Name: (\S+)", private)})
    return fmt, sections, imports


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--objdump", required=True)
    ap.add_argument("root")
    args = ap.parse_args()

    expected = "pei-i386" if "i686" in os.path.basename(args.objdump) else "pei-x86-64"
    failures = 0
    count = 0
    for path in images(args.root):
        count += 1
        fmt, sections, imports = inspect(args.objdump, path)
        rel = os.path.relpath(path, args.root)
        size = os.path.getsize(path)
        main_sections = " ".join(f"{k}={v}" for k, v in sections.items()
                                 if k in (".text", ".data", ".rdata", ".bss", ".rsrc", ".idata"))
        print(f"{rel}: {fmt}, {size} bytes; {main_sections}")
        print(f"    imports: {', '.join(imports)}")
        if fmt != expected:
            print(f"    FAIL: format {fmt}, expected {expected}")
            failures += 1
        bad = [d for d in imports if d not in SYSTEM_DLLS and not d.startswith("api-ms-win-")]
        if bad:
            print(f"    FAIL: non-system imports: {', '.join(bad)}")
            failures += 1
    if count == 0:
        print("no images found")
        return 1
    print(f"{count} images, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

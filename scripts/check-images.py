#!/usr/bin/env python3
"""Lists every Windows image of a build: format, size by section, imports.

    check-images.py --objdump OBJDUMP IMAGES.txt

IMAGES.txt (written by CMake) names the images, one path a line. Fails when
an image is missing, imports anything but a Windows system DLL (the programs
are linked statically against the C++ runtime, so a libstdc++/libgcc/
winpthread import means a broken link line), when the format does not
match the build's architecture, or when the builder TKBUILD.exe or the
engine TKARC.dll imports a function that Windows XP does not export: both
need XP or later, and a loader refuses a whole image for one missing
import (a newer function is bound at run time with a fallback instead).
TKARC.dll must export exactly the names of its .def file, undecorated.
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


# Functions that Windows XP exports, per DLL: the allow-list of TKBUILD.exe's
# and TKARC.dll's imports by name (both builds; the x86_64 build's run-time
# adds a few of XP x64's). A function joins the list knowingly, once it is
# checked against XP's export table; one that XP lacks is bound at run time
# with a fallback (see common/tick_count_import.cpp).
XP_IMAGES = {"tkbuild.exe", "tkarc.dll"}
XP_EXPORTS = {
    "advapi32.dll": {
        "RegCloseKey", "RegCreateKeyExA", "RegDeleteKeyA", "RegDeleteValueA", "RegEnumKeyExA",
        "RegEnumValueA", "RegOpenKeyExA", "RegQueryValueExA", "RegSetValueExA",
        "RegQueryInfoKeyA", "RegQueryValueExW", "RegSetValueExW",
    },
    "comctl32.dll": {"InitCommonControls", "InitCommonControlsEx"},
    "comdlg32.dll": {"GetOpenFileNameA", "GetSaveFileNameA", "ChooseFontA", "CommDlgExtendedError"},
    "gdi32.dll": {
        "CreateFontA", "CreateFontIndirectA", "CreateSolidBrush", "DeleteObject", "GetDeviceCaps",
        "GetObjectA", "GetStockObject", "GetTextExtentPoint32A", "GetTextMetricsA", "SelectObject",
        "SetBkColor", "SetBkMode", "SetTextColor", "TextOutA",
        "ExtTextOutA", "SetTextAlign",
        "BitBlt", "CreateCompatibleDC", "CreateDIBitmap", "CreatePalette", "DPtoLP", "DeleteDC",
        "RealizePalette", "SelectPalette",
    },
    "kernel32.dll": {
        "AddVectoredExceptionHandler", "CloseHandle", "CompareStringA", "CopyFileA",
        "CreateDirectoryA", "CreateDirectoryW", "CreateEventA", "CreateFileA", "CreateFileW",
        "CreateProcessA", "CreateSemaphoreA", "CreateThread", "DeleteCriticalSection",
        "DeleteFileA", "DeleteFileW", "DeviceIoControl", "DosDateTimeToFileTime",
        "DuplicateHandle", "EnterCriticalSection", "ExitProcess", "ExpandEnvironmentStringsA",
        "FileTimeToDosDateTime", "FileTimeToLocalFileTime", "FileTimeToSystemTime", "FindClose",
        "FindFirstFileA", "FindFirstFileW", "FindNextFileA", "FindNextFileW", "FindResourceA",
        "FlushFileBuffers", "FormatMessageA", "FreeLibrary", "GetCommandLineA", "GetCommandLineW",
        "GetCurrentDirectoryA", "GetCurrentProcess", "GetCurrentProcessId", "GetCurrentThread",
        "GetCurrentThreadId", "GetDateFormatA", "GetDiskFreeSpaceExA", "GetDriveTypeA",
        "GetDriveTypeW", "GetEnvironmentVariableA", "GetExitCodeProcess", "GetFileAttributesA",
        "GetFileAttributesExW", "GetFileAttributesW", "GetFileSize", "GetFileSizeEx",
        "GetFileTime", "GetFileType", "GetFullPathNameA",
        "GetFullPathNameW", "GetHandleInformation", "GetLastError", "GetLocalTime",
        "GetLogicalDrives", "GetModuleFileNameA", "GetModuleFileNameW", "GetModuleHandleA",
        "GetModuleHandleW",
        "GetPrivateProfileIntA", "GetPrivateProfileStringA", "GetProcAddress",
        "GetProcessAffinityMask", "GetProcessHeap", "GetShortPathNameA", "GetShortPathNameW",
        "GetStartupInfoA", "GetSystemDirectoryA", "GetSystemInfo", "GetSystemTime",
        "GetSystemTimeAsFileTime", "GetTempFileNameA", "GetTempPathA", "GetThreadContext",
        "GetThreadPriority", "GetTickCount", "GetTimeFormatA", "GetTimeZoneInformation",
        "GetVersion", "GetVersionExA", "GetVolumeInformationA", "GetVolumeInformationW",
        "GetWindowsDirectoryA", "GlobalAlloc", "GlobalFree", "GlobalHandle", "GlobalLock",
        "GlobalMemoryStatus", "GlobalUnlock", "HeapAlloc", "HeapFree",
        "InitializeCriticalSection", "IsBadReadPtr", "IsBadWritePtr", "IsDBCSLeadByteEx",
        "IsDebuggerPresent", "LeaveCriticalSection", "LoadLibraryA", "LoadLibraryW",
        "LocalFileTimeToFileTime", "LocalFree", "MoveFileA", "MoveFileExA", "MoveFileExW",
        "MoveFileW", "MulDiv", "MultiByteToWideChar", "OpenProcess", "OutputDebugStringA",
        "QueryPerformanceCounter", "QueryPerformanceFrequency", "RaiseException", "ReadFile",
        "ReleaseSemaphore", "RemoveDirectoryA", "RemoveDirectoryW",
        "RemoveVectoredExceptionHandler", "ResetEvent", "ResumeThread", "RtlCaptureContext",
        "RtlCaptureStackBackTrace", "RtlLookupFunctionEntry", "RtlUnwindEx", "RtlVirtualUnwind",
        "SetCurrentDirectoryA", "SetEndOfFile", "SetErrorMode", "SetEvent", "SetFileAttributesA",
        "SetFileAttributesW", "SetFilePointer", "SetFilePointerEx", "SetFileTime", "SetLastError",
        "SetProcessAffinityMask", "SetThreadContext", "SetThreadPriority",
        "SetUnhandledExceptionFilter", "SetVolumeLabelA", "SetVolumeLabelW", "SizeofResource",
        "LoadResource", "LockResource", "Sleep", "SuspendThread", "SystemTimeToFileTime",
        "TlsAlloc", "TlsFree", "TlsGetValue", "TlsSetValue", "TryEnterCriticalSection",
        "UpdateResourceA", "BeginUpdateResourceA", "EndUpdateResourceA", "VirtualProtect",
        "VirtualQuery", "WaitForMultipleObjects", "WaitForSingleObject", "WideCharToMultiByte",
        "WriteFile", "WritePrivateProfileStringA", "__C_specific_handler",
        "CreateEventW", "DisableThreadLibraryCalls", "GetDiskFreeSpaceExW", "LockFile", "UnlockFile",
        "GetCurrentDirectoryW", "GetDiskFreeSpaceW", "SetCurrentDirectoryW",
        "FindResourceExA", "GetACP", "GetTempFileNameW", "GlobalSize", "HeapReAlloc", "LoadLibraryExW",
        "GetProfileStringA", "GlobalDeleteAtom", "GlobalGetAtomNameA", "WinExec", "GlobalReAlloc",
        "GlobalAddAtomA", "GlobalFindAtomA", "WriteProfileStringA", "lstrcmpiA", "lstrcpynA", "lstrlenA",
    },
    "msvcrt.dll": {
        "___lc_codepage_func", "___mb_cur_max_func", "__getmainargs", "__initenv", "__iob_func",
        "__mb_cur_max", "__p__acmdln", "__p__commode", "__p__fmode", "__set_app_type",
        "__setusermatherr", "_acmdln", "_amsg_exit", "_beginthreadex", "_cexit", "_close",
        "_commode", "_endthreadex", "_errno", "_filelengthi64", "_fileno", "_fmode", "_getcwd",
        "_getdcwd", "_heapmin", "_initterm", "_iob", "_localtime64", "_lock", "_mktime64",
        "_onexit", "_read", "_setjmp", "_setjmp3", "_strdup", "_stricmp", "_ultoa", "_unlock",
        "_vsnprintf", "_wcsicmp", "abort", "atoi", "calloc", "exit", "fclose", "fflush",
        "fgetpos", "fopen", "fprintf", "fputc", "fputs", "fread", "free", "fseek", "fsetpos",
        "ftell", "fwrite", "isalpha", "islower", "isspace", "isupper", "iswalnum", "iswalpha",
        "iswdigit", "iswlower", "iswupper", "localeconv", "localtime", "longjmp", "malloc", "memchr",
        "memcmp", "memcpy", "memmove", "memset", "mktime", "printf", "realloc", "remove",
        "setlocale", "setvbuf", "signal", "strchr", "strcmp", "strerror", "strlen", "strncmp",
        "strrchr", "strtol", "strtoul", "tolower", "toupper", "towlower", "towupper", "vfprintf",
        "wcschr", "wcscmp", "wcslen", "wcsstr",
        "strpbrk", "wcscat", "wcscpy", "wcspbrk", "wcsrchr",
        "_wfopen", "asctime", "iswspace", "time", "_time64",
        "_strnicmp", "ferror", "fgets", "strstr",
    },
    "ole32.dll": {"CoCreateInstance", "CoInitialize", "CoTaskMemFree", "CoUninitialize"},
    "shell32.dll": {
        "SHBrowseForFolderA", "SHChangeNotify", "SHFileOperationA", "SHGetFolderPathA",
        "SHGetMalloc", "SHGetPathFromIDListA", "SHGetSpecialFolderLocation",
        "SHGetSpecialFolderPathA", "ShellExecuteA", "ShellExecuteExA",
    },
    "user32.dll": {
        "BeginPaint", "CallWindowProcA", "CharToOemA", "CheckDlgButton", "CreateDialogParamA",
        "CreateWindowExA", "DefWindowProcA", "DestroyIcon", "DestroyWindow", "DialogBoxParamA",
        "DispatchMessageA", "DrawTextA", "EnableWindow", "EndDialog", "EndPaint",
        "EnumChildWindows", "FillRect", "FindWindowA", "GetClientRect", "GetCursorPos", "GetDC",
        "GetDesktopWindow", "GetDlgItem", "GetDlgItemTextA", "GetLastActivePopup", "GetParent",
        "GetPropA", "GetSysColor", "GetSystemMetrics", "GetWindowLongA", "GetWindowLongPtrA",
        "GetWindowRect", "GetWindowTextA", "InvalidateRect", "IsCharAlphaNumericA",
        "IsDialogMessageA",
        "IsDlgButtonChecked", "IsIconic", "IsWindow", "IsWindowVisible", "LoadCursorA",
        "LoadIconA", "LoadImageA", "LoadStringA", "MessageBoxA", "MoveWindow", "OemToCharA",
        "OemToCharBuffA", "PeekMessageA", "PostMessageA", "RegisterClassA", "RegisterClassExA",
        "RegisterWindowMessageA", "ReleaseDC", "RemovePropA", "ScreenToClient",
        "SendDlgItemMessageA", "SendMessageA", "SetCursor", "SetCursorPos", "SetDlgItemTextA",
        "SetFocus", "SetForegroundWindow", "SetPropA", "SetTimer", "KillTimer", "SetWindowLongA",
        "SetWindowLongPtrA", "SetWindowPos", "SetWindowTextA", "ShowWindow",
        "SystemParametersInfoA", "TranslateMessage", "UpdateWindow", "WinHelpA",
        "DispatchMessageW", "PeekMessageW", "GetActiveWindow",
        "CreateDialogIndirectParamA", "DialogBoxIndirectParamA", "GetWindowWord", "MapWindowPoints",
        "RedrawWindow", "SetWindowWord",
        "CallNextHookEx", "CheckRadioButton", "GetDlgCtrlID", "GetFocus", "GetKeyState",
        "GetSysColorBrush", "GetWindow", "GetWindowTextLengthA", "IntersectRect", "MapDialogRect",
        "MsgWaitForMultipleObjects", "OffsetRect", "SetWindowsHookExA", "ValidateRect",
        "IsWindowEnabled",
        "BringWindowToTop", "EnumWindows", "SendMessageTimeoutA", "SetActiveWindow",
    },
    "version.dll": {
        "GetFileVersionInfoA", "GetFileVersionInfoSizeA", "VerQueryValueA",
        "GetFileVersionInfoSizeW", "GetFileVersionInfoW", "VerQueryValueW",
    },
}


SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The images whose exports a .def file of the tree names.
DEF_FILES = {"tkarc.dll": os.path.join(SOURCE, "engine", "tkarc.def")}


def def_exports(path):
    """The names after EXPORTS in a .def file."""
    names = []
    listing = False
    for line in open(path):
        line = line.split(";")[0].strip()
        if line.upper() == "EXPORTS":
            listing = True
        elif listing and line:
            names.append(line.split()[0])
    return sorted(names)


def export_names(private):
    """The names of objdump's export name table."""
    table = private.split("[Ordinal/Name Pointer] Table", 1)
    if len(table) < 2:
        return []
    return sorted(re.findall(r"^\t\[\s*\d+\] (\S+)$", table[1].split("\n\n")[0], re.M))


def inspect(objdump, path):
    headers = subprocess.run([objdump, "-h", path], capture_output=True, text=True, check=True).stdout
    private = subprocess.run([objdump, "-p", path], capture_output=True, text=True, check=True).stdout
    fmt = re.search(r"file format (\S+)", headers).group(1)
    sections = {}
    for m in re.finditer(r"^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s", headers, re.M):
        sections[m.group(1)] = int(m.group(2), 16)
    imports = sorted({m.group(1).lower() for m in re.finditer(r"DLL Name: (\S+)", private)})
    by_name = {}
    dll = None
    for line in private.splitlines():
        m = re.match(r"\s*DLL Name: (\S+)", line)
        if m:
            dll = m.group(1).lower()
            continue
        m = re.match(r"\s+[0-9a-f]+\s+\d+\s+(\S+)$", line)
        if dll and m:
            by_name.setdefault(dll, set()).add(m.group(1))
    return fmt, sections, imports, by_name, export_names(private)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--objdump", required=True)
    ap.add_argument("list")
    args = ap.parse_args()

    root = os.path.dirname(os.path.abspath(args.list))
    with open(args.list) as f:
        paths = sorted(line.strip() for line in f if line.strip())
    expected = "pei-i386" if "i686" in os.path.basename(args.objdump) else "pei-x86-64"
    failures = 0
    count = 0
    for path in paths:
        count += 1
        rel = os.path.relpath(path, root)
        if not os.path.exists(path):
            print(f"{rel}: FAIL: missing (not built?)")
            failures += 1
            continue
        fmt, sections, imports, by_name, exports = inspect(args.objdump, path)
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
        # (The tests' fake engines carry the name too.)
        if os.path.basename(path).lower() in XP_IMAGES and not rel.startswith("tests" + os.sep):
            beyond_xp = sorted(f"{dll}!{name}" for dll, names in by_name.items()
                               for name in names - XP_EXPORTS.get(dll, set()))
            if beyond_xp:
                print(f"    FAIL: imports that Windows XP does not export: {', '.join(beyond_xp)}")
                failures += 1
        wanted = DEF_FILES.get(os.path.basename(path).lower())
        if wanted and not rel.startswith("tests" + os.sep):
            print(f"    exports: {', '.join(exports)}")
            if exports != def_exports(wanted):
                print(f"    FAIL: exports differ from {os.path.relpath(wanted, SOURCE)}")
                failures += 1
    if count == 0:
        print("no images found")
        return 1
    print(f"{count} images, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

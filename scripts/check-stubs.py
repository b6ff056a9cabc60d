#!/usr/bin/env python3
"""Checks every stub image of a build and prints its size by section.

    check-stubs.py BUILD_DIR [--before EARLIER_BUILD_DIR]

For each of the sixteen configurations (BUILD_DIR/sfxstub/*.exe and
BUILD_DIR/sfxstub/builder-only/*.exe):
- the configuration record's eye-catcher occurs exactly once, inside an
  initialised, writable data section (the running stub reads the record the
  builder patched into its file);
- the record as delivered: header_version 8, every other byte 0 apart from
  the eye-catcher;
- the image imports Windows system DLLs only, and carries no C++ exception
  run-time (its type names and messages would show in the data);
- every function it imports by name is on the allow-list of its DLL: the
  stub must load on Windows 95 and NT 4, and a loader refuses an image that
  imports a single function the system lacks (a new import is added to the
  list knowingly, after checking both systems export it);
- the image holds no Zip record signature whole: a tool that looks for Zip
  records by scanning a self-extracting file from its start would take the
  stub for archive data (the stub compares signatures by their tails);
- the image is stripped (an unstripped image breaks after UpdateResource);
- an image without relocation records is marked so (relocations stripped,
  no dynamic base): a loader that moved it would have nothing to fix it with;
- the header has room for one more section header, the one the builder
  adds for the section "_tarlok_";
- icon group 1 in language 0x409 holds nine images, identifiers 1 to 9, of
  25,064 bytes together, each a DIB whose header accounts for its size: the
  builder refuses replacement icons larger than the stub's images.
Then the size table (also each image's size apart from its icon images,
which the builder replaces), with the size goals of the i686 deliverables.
With --before, the table also gives each configuration's size in an earlier
build of the same target (only sized, not checked) and the change, so that
a change's cost in every configuration shows at once.
"""
import os
import struct
import sys

EYE_CATCHER = b'QVX\x01sfx\x02'
RECORD_SIZE = 58
SYSTEM_DLLS = {
    'kernel32.dll', 'user32.dll', 'gdi32.dll', 'advapi32.dll', 'shell32.dll', 'ole32.dll',
    'comctl32.dll', 'comdlg32.dll', 'msvcrt.dll', 'shlwapi.dll',
}
# The functions the stub may import, per DLL; each exists on Windows 95 and
# NT 4. The wide kernel32 calls are exported there too (Windows 95 fails
# most of them at run time, but they do not stop the image from loading).
# Not here: GetFileSizeEx, SetFilePointerEx (Windows 2000), GetAncestor.
ALLOWED_IMPORTS = {
    'advapi32.dll': {'RegQueryValueA'},
    'comctl32.dll': {'InitCommonControls'},
    'gdi32.dll': {'CreateFontA', 'DeleteObject', 'ExtTextOutA', 'GetDeviceCaps',
                  'GetTextExtentPoint32A', 'SelectObject', 'SetBkColor', 'SetTextAlign',
                  'SetTextColor'},
    'kernel32.dll': {
        'CloseHandle', 'CreateDirectoryA', 'CreateDirectoryW', 'CreateFileA',
        'CreateFileMappingA', 'CreateFileW', 'CreateProcessA', 'DeleteFileA', 'DeleteFileW',
        'DosDateTimeToFileTime', 'ExitProcess', 'FindClose', 'FindFirstFileA', 'FindNextFileA',
        'FormatMessageA', 'GetCommandLineA', 'GetCurrentDirectoryA', 'GetDriveTypeA',
        'GetDriveTypeW',
        'GetEnvironmentVariableA', 'GetFileAttributesA', 'GetFileAttributesW', 'GetFileSize',
        'GetLastError', 'GetModuleFileNameA', 'GetModuleHandleA', 'GetProcAddress',
        'GetSystemTime', 'GetTickCount', 'GetVersion', 'GetVolumeInformationA',
        'GetWindowsDirectoryA', 'GlobalAlloc', 'GlobalFree', 'GlobalLock', 'GlobalMemoryStatus',
        'GlobalUnlock', 'LocalAlloc', 'LocalFileTimeToFileTime', 'LocalFree', 'lstrcatW',
        'lstrcmpA', 'lstrcmpiA', 'lstrcmpW', 'lstrcpyW', 'lstrlenA', 'lstrlenW',
        'MapViewOfFile', 'MoveFileA', 'MoveFileExA', 'MoveFileExW', 'MultiByteToWideChar',
        'ReadFile',
        'RemoveDirectoryA', 'SearchPathA', 'SetCurrentDirectoryA', 'SetEndOfFile',
        'SetErrorMode', 'SetFileAttributesA', 'SetFilePointer', 'SetFileTime', 'SetLastError',
        'UnmapViewOfFile', 'WideCharToMultiByte', 'WriteFile'},
    'msvcrt.dll': {'_vsnprintf', 'calloc', 'free', 'memcmp', 'memmove', 'strlen', 'wcsncmp'},
    'ole32.dll': {'CoTaskMemFree'},
    'shell32.dll': {'FindExecutableA', 'SHBrowseForFolderA', 'ShellExecuteA', 'ShellExecuteExA',
                    'SHGetPathFromIDListA'},
    'user32.dll': {
        'BeginPaint', 'CheckDlgButton', 'DefWindowProcA', 'DialogBoxIndirectParamA',
        'DispatchMessageA', 'EnableWindow', 'EndDialog', 'EndPaint', 'GetClientRect', 'GetDC',
        'GetDlgItem', 'GetDlgItemTextA', 'GetKeyState', 'GetLastActivePopup', 'GetMessageA',
        'GetParent', 'GetSysColor', 'GetSystemMetrics', 'GetWindowLongA', 'GetWindowRect',
        'GetWindowWord', 'InvalidateRect', 'IsDialogMessageA', 'IsDlgButtonChecked',
        'IsWindowVisible', 'KillTimer', 'LoadCursorA', 'LoadIconA', 'MessageBoxA',
        'MsgWaitForMultipleObjects', 'OemToCharBuffA', 'PeekMessageA', 'PostMessageA',
        'PostQuitMessage', 'RegisterClassA', 'ReleaseDC', 'SendDlgItemMessageA', 'SendMessageA',
        'SetCursor', 'SetDlgItemTextA', 'SetForegroundWindow', 'SetTimer', 'SetWindowLongA',
        'SetWindowPos', 'SetWindowTextA', 'SetWindowWord', 'ShowWindow', 'TranslateMessage',
        'UpdateWindow'},
}
# The 64-bit images call the pointer-sized forms, which the 32-bit headers
# map to GetWindowLongA and SetWindowLongA.
ALLOWED_IMPORTS_64 = {'user32.dll': {'GetWindowLongPtrA', 'SetWindowLongPtrA'}}
# Left behind in the data of any image that links the C++ exception run-time.
ZIP_SIGNATURES = [b'PK\x03\x04', b'PK\x01\x02', b'PK\x07\x08', b'PK\x05\x06', b'PK\x06\x06',
                  b'PK\x06\x07', b'PK\x05\x05', b'PK00']
EXCEPTION_RUNTIME_MARKS = [b'St9exception', b'__cxxabiv1', b'terminate called',
                           b'__gxx_personality', b'St9bad_alloc']
IMAGE_SCN_CNT_INITIALIZED_DATA = 0x40
IMAGE_FILE_RELOCS_STRIPPED = 0x1
IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE = 0x40
SECTION_HEADER_SIZE = 40
IMAGE_SCN_MEM_WRITE = 0x80000000
KIB = 1024
RT_ICON, RT_GROUP_ICON = 3, 14
ICON_GROUP, ICON_LANGUAGE, ICON_COUNT, ICON_BYTES = 1, 0x409, 9, 25064


def parse_pe(data):
    lfanew = struct.unpack_from('<I', data, 60)[0]
    machine, count = struct.unpack_from('<HH', data, lfanew + 4)
    optional_size = struct.unpack_from('<H', data, lfanew + 20)[0]
    opt = lfanew + 24
    magic = struct.unpack_from('<H', data, opt)[0]
    directories = opt + (96 if magic == 0x10B else 112)
    sections = []
    for i in range(count):
        s = opt + optional_size + 40 * i
        name = data[s:s + 8].rstrip(b'\0').decode('latin-1')
        vsize, vaddr, rawsize, rawptr = struct.unpack_from('<IIII', data, s + 8)
        flags = struct.unpack_from('<I', data, s + 36)[0]
        sections.append((name, vsize, vaddr, rawsize, rawptr, flags))
    return magic, directories, sections


def rva_to_offset(sections, rva):
    for name, vsize, vaddr, rawsize, rawptr, flags in sections:
        if vaddr <= rva < vaddr + max(vsize, rawsize):
            return rawptr + rva - vaddr
    return None


def imports(data, magic, directories, sections):
    """{dll: [function names, or '#ordinal']} of the import directory."""
    rva = struct.unpack_from('<I', data, directories + 8)[0]
    found = {}
    at = rva_to_offset(sections, rva) if rva else None
    thunk_format, ordinal_flag = ('<I', 1 << 31) if magic == 0x10B else ('<Q', 1 << 63)
    while at is not None:
        lookup_rva, name_rva, first_thunk = struct.unpack_from('<I8xII', data, at)
        if name_rva == 0:
            break
        off = rva_to_offset(sections, name_rva)
        functions = found.setdefault(data[off:data.index(b'\0', off)].decode('latin-1').lower(), [])
        entry = rva_to_offset(sections, lookup_rva or first_thunk)
        while entry is not None:
            thunk = struct.unpack_from(thunk_format, data, entry)[0]
            if thunk == 0:
                break
            if thunk & ordinal_flag:
                functions.append(f'#{thunk & 0xFFFF}')
            else:
                hint_name = rva_to_offset(sections, thunk & 0x7FFFFFFF)
                functions.append(data[hint_name + 2:data.index(b'\0', hint_name + 2)]
                                 .decode('latin-1'))
            entry += struct.calcsize(thunk_format)
        at += 20
    return found


def import_problems(found, magic):
    problems = []
    for dll, functions in sorted(found.items()):
        allowed = ALLOWED_IMPORTS.get(dll, set())
        if magic != 0x10B:
            allowed = allowed | ALLOWED_IMPORTS_64.get(dll, set())
        unknown = sorted(set(functions) - allowed)
        if unknown:
            problems.append(f'imports from {dll} what is not on its allow-list: '
                            + ', '.join(unknown))
    return problems


def layout_problems(data, magic, directories, sections):
    problems = []
    lfanew = struct.unpack_from('<I', data, 60)[0]
    characteristics = struct.unpack_from('<H', data, lfanew + 22)[0]
    optional_size = struct.unpack_from('<H', data, lfanew + 20)[0]
    opt = lfanew + 24
    dll_characteristics = struct.unpack_from('<H', data, opt + 70)[0]
    header_size = struct.unpack_from('<I', data, opt + 60)[0]
    reloc_rva, reloc_size = struct.unpack_from('<II', data, directories + 5 * 8)
    if not reloc_rva or not reloc_size:
        if not characteristics & IMAGE_FILE_RELOCS_STRIPPED:
            problems.append('no relocation records, but not marked as stripped')
        if dll_characteristics & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE:
            problems.append('no relocation records, but a dynamic base')
    table_end = opt + optional_size + SECTION_HEADER_SIZE * len(sections)
    first_raw = min([s[4] for s in sections if s[3]] + [header_size])
    if table_end + SECTION_HEADER_SIZE > first_raw:
        problems.append(f'no room for one more section header ({first_raw - table_end} bytes)')
    return problems


def resources(data, directories, sections):
    """{(type, name, language): data} of the resources with numeric names."""
    rva, size = struct.unpack_from('<II', data, directories + 2 * 8)
    root = rva_to_offset(sections, rva) if rva and size else None
    found = {}
    if root is None:
        return found

    def entries(at):
        named, ids = struct.unpack_from('<HH', data, at + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from('<II', data, at + 16 + 8 * i)
            if not name & 0x80000000:
                yield name, target

    for rtype, t in entries(root):
        for name, n in entries(root + (t & 0x7FFFFFFF)):
            for lang, leaf in entries(root + (n & 0x7FFFFFFF)):
                if leaf & 0x80000000:
                    continue
                data_rva, data_size = struct.unpack_from('<II', data, root + leaf)
                at = rva_to_offset(sections, data_rva)
                found[(rtype, name, lang)] = data[at:at + data_size] if at is not None else b''
    return found


def dib_size(header):
    """Bytes that a BITMAPINFOHEADER icon image must have: header, palette,
    colour bits and the 1-bit AND mask, rows padded to 32 bits."""
    size, width, height, planes, bpp, compression, _, _, _, used, _ = \
        struct.unpack_from('<IiiHHIIiiII', header)
    colours = (used or 1 << bpp) if bpp <= 8 else 0
    return size + 4 * colours + ((width * bpp + 31) // 32 * 4 + (width + 31) // 32 * 4) * width


def icon_problems(found):
    """Problems of icon group 1 and the number of bytes of its images."""
    group = found.get((RT_GROUP_ICON, ICON_GROUP, ICON_LANGUAGE))
    if group is None:
        others = [k for k in found if k[0] == RT_GROUP_ICON]
        return [f'no icon group {ICON_GROUP} in language {ICON_LANGUAGE:#x} '
                f'(groups: {others})'], 0
    problems = []
    reserved, kind, count = struct.unpack_from('<HHH', group)
    if reserved != 0 or kind != 1 or len(group) < 6 + 14 * count:
        return [f'icon group header {reserved}, {kind}, {count} in {len(group)} bytes'], 0
    if count != ICON_COUNT:
        problems.append(f'icon group has {count} images, expected {ICON_COUNT}')
    total = 0
    ids = []
    formats = []
    for i in range(count):
        w, h, colours, _, planes, bpp, size, ident = struct.unpack_from('<BBBBHHIH', group,
                                                                       6 + 14 * i)
        ids.append(ident)
        total += size
        image = found.get((RT_ICON, ident, ICON_LANGUAGE))
        if image is None:
            problems.append(f'icon image {ident} missing in language {ICON_LANGUAGE:#x}')
            continue
        if len(image) != size:
            problems.append(f'icon image {ident}: {len(image)} bytes, group says {size}')
        if len(image) < 40 or struct.unpack_from('<I', image)[0] != 40:
            problems.append(f'icon image {ident}: no BITMAPINFOHEADER')
            continue
        _, width, height, dib_planes, dib_bpp, compression = struct.unpack_from('<IiiHHI', image)
        formats.append((width, dib_bpp))
        expected = dib_size(image)
        if (height != 2 * width or dib_planes != 1 or compression != 0 or
                dib_bpp != bpp or width != (w or 256) or h != w or expected != len(image)):
            problems.append(f'icon image {ident}: {width} x {height} at {dib_bpp} bits, '
                            f'{dib_planes} planes, compression {compression}, '
                            f'{len(image)} bytes (header accounts for {expected}); '
                            f'group entry {w} x {h} at {bpp} bits')
    if sorted(ids) != list(range(1, ICON_COUNT + 1)):
        problems.append(f'icon image identifiers {ids}, expected 1 to {ICON_COUNT}')
    if sorted(formats) != sorted((n, b) for n in (16, 32, 48) for b in (4, 8, 32)):
        problems.append(f'icon image formats {formats}, expected 16, 32 and 48 pixels '
                        'at 4, 8 and 32 bits')
    if total != ICON_BYTES:
        problems.append(f'icon images have {total} bytes together, expected {ICON_BYTES}')
    return problems, total


def check(path):
    data = open(path, 'rb').read()
    problems = []
    magic, directories, sections = parse_pe(data)
    found = []
    at = data.find(EYE_CATCHER)
    while at >= 0:
        found.append(at)
        at = data.find(EYE_CATCHER, at + 1)
    if len(found) != 1:
        problems.append(f'eye-catcher occurs {len(found)} times')
    else:
        at = found[0]
        home = [s for s in sections if s[4] <= at and at + RECORD_SIZE <= s[4] + s[3]]
        if not home or not (home[0][5] & IMAGE_SCN_CNT_INITIALIZED_DATA) or \
                not (home[0][5] & IMAGE_SCN_MEM_WRITE):
            problems.append('record not in initialised writable data '
                            f'({home[0][0] if home else "outside every section"})')
        record = data[at:at + RECORD_SIZE]
        version = struct.unpack_from('<H', record, 44)[0]
        if version != 8:
            problems.append(f'header_version {version}')
        rest = record[8:44] + record[46:]
        if any(rest):
            problems.append('record has bytes other than the eye-catcher and the version set')
    dlls = imports(data, magic, directories, sections)
    bad = [d for d in dlls if d not in SYSTEM_DLLS]
    if bad:
        problems.append('imports ' + ', '.join(bad))
    # Every stub calls kernel32: none found means the import directory is lost.
    if 'kernel32.dll' not in dlls:
        problems.append('no import directory (kernel32.dll not imported)')
    problems += import_problems(dlls, magic)
    problems += layout_problems(data, magic, directories, sections)
    signatures = [repr(z) for z in ZIP_SIGNATURES if z in data]
    if signatures:
        problems.append('Zip signatures in the image: ' + ', '.join(signatures))
    marks = [m.decode() for m in EXCEPTION_RUNTIME_MARKS if m in data]
    if marks:
        problems.append('C++ exception run-time linked (' + ', '.join(marks) + ')')
    if any(s[0].startswith('.debug') for s in sections) or struct.unpack_from(
            '<I', data, struct.unpack_from('<I', data, 60)[0] + 12)[0]:
        problems.append('not stripped')
    icon, icon_bytes = icon_problems(resources(data, directories, sections))
    problems += icon
    return data, magic, sections, problems, icon_bytes


def stub_paths(build):
    root = os.path.join(build, 'sfxstub')
    paths = []
    for sub in ('', 'builder-only'):
        folder = os.path.join(root, sub)
        if os.path.isdir(folder):
            paths += [os.path.join(folder, n) for n in sorted(os.listdir(folder))
                      if n.endswith('.exe')]
    return paths


def main():
    args = sys.argv[1:]
    before = {}
    if len(args) == 3 and args[1] == '--before':
        before = {os.path.basename(p)[:-4]: os.path.getsize(p) for p in stub_paths(args[2])}
    elif len(args) != 1:
        print(__doc__)
        return 2
    paths = stub_paths(args[0])
    if len(paths) != 16:
        print(f'FAIL: {len(paths)} stub images found, expected 16')
        return 1
    failures = 0
    sizes = {}
    bare = {}
    earlier = f'{"before":>8}{"change":>8}' if before else ''
    print(f'{"stub":<22}{"bytes":>8}{"KiB":>7}{"no icon":>9}{"KiB":>7}{earlier}'
          f'  sections (raw bytes)')
    for path in paths:
        data, magic, sections, problems, icon_bytes = check(path)
        name = os.path.basename(path)[:-4]
        sizes[name] = len(data)
        bare[name] = len(data) - icon_bytes
        cols = ' '.join(f'{s[0]}={s[3]}' for s in sections)
        earlier = ''
        if before:
            old = before.get(name)
            earlier = f'{old:>8}{len(data) - old:>+8}' if old else f'{"-":>8}{"":>8}'
        print(f'{name:<22}{len(data):>8}{len(data) / KIB:>7.1f}{bare[name]:>9}'
              f'{bare[name] / KIB:>7.1f}{earlier}  {cols}')
        for p in problems:
            print(f'    FAIL: {p}')
            failures += 1
    if magic == 0x10B:
        goals = [(f'sfxstub-std-en under 40 KiB apart from its icon images '
                  f'({ICON_BYTES:,} bytes, replaced by the builder)',
                  bare['sfxstub-std-en'] < 40 * KIB)]
        for lang in ('en', 'de'):
            plain = sizes[f'sfxstub-std-{lang}']
            goals.append((f'AES adds at most 12 KiB ({lang})',
                          sizes[f'sfxstub-std-a-{lang}'] - plain <= 12 * KIB))
            goals.append((f'PPMd adds at most 16 KiB ({lang})',
                          sizes[f'sfxstub-std-p-{lang}'] - plain <= 16 * KIB))
        goals.append(('no configuration over 96 KiB', max(sizes.values()) <= 96 * KIB))
        # The standard stub was 63,488 bytes before Inflate's fast loop came
        # to the engine too and both grew fast, which was allowed 2 KiB.
        goals.append(('sfxstub-std-en at most 63,488 + 2,048 bytes',
                      sizes['sfxstub-std-en'] <= 63488 + 2 * KIB))
        for text, met in goals:
            print(f'size goal: {text}: {"met" if met else "MISSED"}')
    failed_images = len({p for p in paths if check(p)[3]})
    print(f'{len(paths) - failed_images} passed, {failed_images} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

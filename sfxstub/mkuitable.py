#!/usr/bin/env python3
"""Builds the compressed UI block of one stub configuration.

    mkuitable.py --edition std|inst --aes 0|1 --ppmd 0|1 --lang en|de OUTDIR

Writes OUTDIR/sfx_ui.h (message numbers, sizes, fixed texts) and
OUTDIR/sfx_ui_data.h (the offset table and the two raw Deflate streams,
included by one source file only).

The UI block inflates to the configuration's messages, each ending in a zero
byte (English in ASCII, German in code page 850), followed by the edition's
main dialog template. The stub inflates it into a zeroed buffer whose last
two bytes are guard values, and hands exactly 1024 bytes from the template's
start to the dialog manager, so the buffer is at least the text part plus
1024 bytes plus the guards. The password dialog template is a second stream.
"""
import argparse
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uitexts  # noqa: E402

# Window and control styles of the templates.
WS_POPUP, WS_VISIBLE, WS_CHILD = 0x80000000, 0x10000000, 0x40000000
WS_CAPTION, WS_SYSMENU, WS_BORDER, WS_TABSTOP = 0x00C00000, 0x00080000, 0x00800000, 0x00010000
DS_SETFONT, DS_MODALFRAME = 0x40, 0x80
BS_PUSHBUTTON, BS_DEFPUSHBUTTON, BS_AUTOCHECKBOX = 0, 1, 3
ES_PASSWORD, ES_AUTOHSCROLL = 0x20, 0x80
SS_LEFT, SS_CENTER, SS_RIGHT, SS_ICON, SS_NOPREFIX = 0, 1, 2, 3, 0x80
BUTTON, EDIT, STATIC = 0x80, 0x81, 0x82

KINDS = {
    'defbutton': (BUTTON, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON),
    'button': (BUTTON, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON),
    'check': (BUTTON, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX),
    'edit': (EDIT, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL),
    'password': (EDIT, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD),
    'label': (STATIC, WS_VISIBLE | SS_LEFT),
    'text': (STATIC, WS_VISIBLE | SS_LEFT | SS_NOPREFIX),
    'text_center': (STATIC, WS_VISIBLE | SS_CENTER | SS_NOPREFIX),
    'text_right': (STATIC, WS_VISIBLE | SS_RIGHT | SS_NOPREFIX),
    'icon': (STATIC, WS_VISIBLE | SS_ICON),
    # The flows show the meter when an extraction is long enough for it.
    'meter': ('meter', WS_BORDER),
}

TEMPLATE_HANDED_OVER = 1024   # bytes the stub copies out for the dialog manager
PASSWORD_BUFFER = 600         # zeroed buffer the password template inflates into
GUARD_BYTES = 2


def utf16z(text):
    return (text or '').encode('utf-16-le') + b'\0\0'


def align4(blob):
    return blob + b'\0' * (-len(blob) % 4)


def dialog_template(spec, lang, caption=''):
    x, y, cx, cy = spec['rect'][lang]
    controls = spec['controls']
    style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT
    blob = struct.pack('<IIHhhhh', style, 0, len(controls), x, y, cx, cy)
    blob += b'\0\0' + b'\0\0' + utf16z(caption)          # no menu, default class
    blob += struct.pack('<H', 8) + utf16z('MS Shell Dlg')
    for cid, kind, en, de, rect_en, rect_de in controls:
        cls, cstyle = KINDS[kind]
        label = de if lang == 'de' else en
        rect = rect_de if (lang == 'de' and rect_de) else rect_en
        blob = align4(blob)
        blob += struct.pack('<IIhhhhH', WS_CHILD | cstyle, 0, *rect, cid)
        blob += struct.pack('<HH', 0xFFFF, cls) if isinstance(cls, int) else utf16z(cls)
        blob += utf16z(label)
        blob += b'\0\0'                                    # no creation data
    return blob


def deflate_raw(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15, 9)
    return c.compress(data) + c.flush()


def c_bytes(name, data):
    lines = []
    for i in range(0, len(data), 16):
        lines.append('  ' + ', '.join(f'0x{b:02x}' for b in data[i:i + 16]) + ',')
    return f'static const uint8_t {name}[{len(data)}] = {{\n' + '\n'.join(lines) + '\n};\n'


def c_string(text):
    raw = text.encode('cp1252')
    out = ''
    for b in raw:
        ch = chr(b)
        if b < 0x20 or b >= 0x7F or ch in '"\\?':
            out += f'\\{b:03o}'
        else:
            out += ch
    return f'"{out}"'


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--edition', choices=('std', 'inst'), required=True)
    ap.add_argument('--aes', type=int, choices=(0, 1), required=True)
    ap.add_argument('--ppmd', type=int, choices=(0, 1), required=True)
    ap.add_argument('--lang', choices=('en', 'de'), required=True)
    ap.add_argument('outdir')
    a = ap.parse_args()

    features = {None, *(['aes'] if a.aes else []), *(['ppmd'] if a.ppmd else [])}
    messages = [m for m in uitexts.MESSAGES
                if m[1] in ('both', a.edition) and m[2] in features]
    oem = 'cp850' if a.lang == 'de' else 'ascii'
    text = b''
    offsets = []
    for key, _, _, en, de in messages:
        offsets.append(len(text))
        text += (de if a.lang == 'de' else en).encode(oem) + b'\0'
    offsets.append(len(text))

    template = dialog_template(uitexts.MAIN_DIALOGS[a.edition], a.lang)
    if len(template) > TEMPLATE_HANDED_OVER:
        sys.exit(f'main dialog template of {len(template)} bytes exceeds {TEMPLATE_HANDED_OVER}')
    inflated = text + template
    buffer_size = max(len(inflated), len(text) + TEMPLATE_HANDED_OVER) + GUARD_BYTES
    compressed = deflate_raw(inflated)

    password = dialog_template(uitexts.PASSWORD_DIALOG, a.lang, uitexts.PASSWORD_DIALOG['caption'][a.lang])
    if len(password) > PASSWORD_BUFFER:
        sys.exit(f'password dialog template of {len(password)} bytes exceeds {PASSWORD_BUFFER}')
    password_compressed = deflate_raw(password)

    config = f'{a.edition}, AES {a.aes}, PPMd {a.ppmd}, {a.lang}'
    os.makedirs(a.outdir, exist_ok=True)
    ids = [f'// Generated by sfxstub/mkuitable.py ({config}); do not edit.',
           '#pragma once', '', '#include <stdint.h>', '',
           'enum SfxMessage : uint32_t {']
    ids += [f'  MSG_{m[0]},' for m in messages]
    ids += ['  kUiMessageCount', '};', '',
            f'constexpr uint32_t kUiTextLength = {len(text)};',
            f'constexpr uint32_t kUiInflatedLength = {len(inflated)};',
            f'constexpr uint32_t kUiBufferSize = {buffer_size};',
            f'constexpr uint32_t kUiCompressedLength = {len(compressed)};',
            f'constexpr uint32_t kPasswordTemplateLength = {len(password)};',
            f'constexpr uint32_t kPasswordBufferSize = {PASSWORD_BUFFER};',
            f'constexpr uint32_t kPasswordCompressedLength = {len(password_compressed)};',
            '']
    lang = 1 if a.lang == 'de' else 0
    for name, texts in uitexts.FIXED_TEXTS.items():
        ids.append(f'inline constexpr char {name}[] = {c_string(texts[lang])};')
    data = [f'// Generated by sfxstub/mkuitable.py ({config}); do not edit.',
            '// Included by sfxui.cpp only.', '#pragma once', '',
            '#include "sfx_ui.h"', '',
            f'static const uint32_t ui_offsets[{len(offsets)}] = {{',
            '  ' + ', '.join(str(o) for o in offsets), '};', '',
            c_bytes('ui_compressed', compressed),
            c_bytes('password_compressed', password_compressed)]
    write_if_changed(os.path.join(a.outdir, 'sfx_ui.h'), '\n'.join(ids) + '\n')
    write_if_changed(os.path.join(a.outdir, 'sfx_ui_data.h'), '\n'.join(data) + '\n')


def write_if_changed(path, content):
    try:
        with open(path, encoding='ascii') as f:
            if f.read() == content:
                return
    except FileNotFoundError:
        pass
    with open(path, 'w', encoding='ascii') as f:
        f.write(content)


if __name__ == '__main__':
    main()

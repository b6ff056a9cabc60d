#!/usr/bin/env python3
"""Writes a self-extracting file the way the builder lays it out, and the
faulty variants the stub's tests need.

    mksfx.py --stub STUB.exe --zip ARCHIVE.zip --out FILE.exe [options]

Layout: the stub image with its configuration record filled in place, the
text block (eight NUL-terminated ANSI strings as one raw Deflate stream at
level 9, or a stream given whole with --text-block), the Zip archive with
every offset in its records moved to count from the start of the new file,
optionally the archive comment, and, with --section, a section header
"_tarlok_" covering the appended data plus the zero padding up to its raw
size. The check value is computed last.

The PE offsets are derived from the headers (PE32 and PE32+ alike), so the
x86_64 test stubs and the i686 deliverables are handled the same way.
"""
import argparse
import struct
import sys
import zlib

EYE_CATCHER = b'QVX\x01sfx\x02'
RECORD_SIZE = 58
FIELDS = {  # name: (offset, struct format)
    'crc': (8, '<I'), 'archive_offset': (12, '<I'), 'text_block_offset': (16, '<I'),
    'end_record_offset': (20, '<I'), 'total_size': (24, '<I'), 'flags': (28, '<I'),
    'filled': (42, '<H'), 'header_version': (44, '<H'), 'comment_offset': (46, '<I'),
    'comment_width': (50, '<B'), 'comment_lines': (51, '<B'), 'entry_point': (54, '<I'),
}
FLAGS = {
    'SFX_OPTION_3': 0x1, 'SFX_OVERWRITE': 0x2, 'SFX_WAIT_FOR_PROGRAM': 0x4,
    'SFX_LONG_NAMES': 0x8, 'SFX_TITLE': 0x10, 'SFX_MANUAL_WAIT': 0x40, 'SFX_OEM': 0x80,
    'SFX_ENCRYPTED': 0x100, 'SFX_AUTO': 0x200, 'SFX_OPTION_K': 0x400,
    'SFX_SECTION_ADDED': 0x800, 'SFX_SPANNED': 0x1000, 'SFX_NO_ABOUT': 0x2000,
    'SFX_SPAN_EXE': 0x8000, 'SFX_SHELL_EXECUTE': 0x10000, 'SFX_INSTALL_VERB': 0x20000,
    'SFX_WINDOW_TITLE': 0x40000, 'SFX_MESSAGE_BUTTONS': 0x80000,
    'SFX_MESSAGE_OKCANCEL': 0x100000, 'SFX_ARGV0': 0x200000, 'SFX_SILENT': 0x400000,
}
# Slot order of the eight strings per edition (names of the options below).
SLOTS = {
    'inst': ['about', 'command', 'parameters', 'reserved', 'dialog_text', 'title', 'message',
             'options'],
    'std': ['folder', 'command', 'parameters', 'reserved', 'message', 'title', 'about',
            'options'],
}
SECTION_CHARACTERISTICS = 0x42000040


def u16(b, o):
    return struct.unpack_from('<H', b, o)[0]


def u32(b, o):
    return struct.unpack_from('<I', b, o)[0]


def crc32(data):
    return zlib.crc32(data) & 0xFFFFFFFF


class Pe:
    """The header facts of a PE32 or PE32+ image that the layout needs."""

    def __init__(self, image):
        self.lfanew = u32(image, 60)
        if image[self.lfanew:self.lfanew + 4] != b'PE\0\0':
            sys.exit('mksfx: the stub is not a PE image')
        fh = self.lfanew + 4
        self.sections_count_at = fh + 2
        self.sections = u16(image, fh + 2)
        self.optional_size = u16(image, fh + 16)
        self.opt = fh + 20
        self.entry_point = u32(image, self.opt + 16)
        self.section_alignment = u32(image, self.opt + 32)
        self.file_alignment = u32(image, self.opt + 36)
        self.size_of_image_at = self.opt + 56
        self.size_of_headers = u32(image, self.opt + 60)
        self.checksum_at = self.opt + 64
        self.section_table = self.opt + self.optional_size
        self.virtual_end = 0
        self.first_raw = len(image)
        for i in range(self.sections):
            s = self.section_table + 40 * i
            vsize, vaddr, rawsize, rawptr = struct.unpack_from('<IIII', image, s + 8)
            self.virtual_end = max(self.virtual_end, vaddr + vsize)
            if rawsize:
                self.first_raw = min(self.first_raw, rawptr)


def round_up(n, a):
    return (n + a - 1) // a * a


def find_end_record(z):
    """Offset of the end-of-central-directory record, searched from the end."""
    at = z.rfind(b'PK\x05\x06', max(0, len(z) - 22 - 65535))
    if at < 0:
        sys.exit('mksfx: no end record in the archive')
    return at


def local_size(z, local, csize, usize):
    """The uncompressed size as the builder's scan counts it: from the local
    header, or from the data descriptor behind the data when the header
    defers to one (bit 3); the central directory's size when neither can
    be read (Zip64)."""
    if local == 0xFFFFFFFF or z[local:local + 4] != b'PK\x03\x04':
        return usize
    flags, local_usize = u16(z, local + 6), u32(z, local + 22)
    if not flags & 8:
        return local_usize
    descriptor = local + 30 + u16(z, local + 26) + u16(z, local + 28) + csize
    if z[descriptor:descriptor + 4] == b'PK\x07\x08':
        descriptor += 4
    return u32(z, descriptor + 8) if descriptor + 12 <= len(z) else usize


def shift_archive(z, shift):
    """Moves every offset of the archive's records by `shift`; returns the new
    bytes, the end record's position and the sum of the uncompressed sizes
    (local_size)."""
    z = bytearray(z)
    end = find_end_record(z)
    entries = u16(z, end + 10)
    cd_offset = end_cd_offset = u32(z, end + 16)
    zip64_locator = end - 20
    zip64 = zip64_locator >= 0 and z[zip64_locator:zip64_locator + 4] == b'PK\x06\x07'
    if zip64:
        z64 = struct.unpack_from('<Q', z, zip64_locator + 8)[0]
        entries = struct.unpack_from('<Q', z, z64 + 32)[0]
        cd_offset = struct.unpack_from('<Q', z, z64 + 48)[0]
        struct.pack_into('<Q', z, z64 + 48, cd_offset + shift)
        struct.pack_into('<Q', z, zip64_locator + 8, z64 + shift)
    # A marked field stays marked: its value is the Zip64 record's.
    if end_cd_offset != 0xFFFFFFFF:
        struct.pack_into('<I', z, end + 16, cd_offset + shift)
    total = 0
    at = cd_offset
    for _ in range(entries):
        if z[at:at + 4] != b'PK\x01\x02':
            sys.exit('mksfx: broken central directory')
        csize, usize = u32(z, at + 20), u32(z, at + 24)
        name_len, extra_len, comment_len = u16(z, at + 28), u16(z, at + 30), u16(z, at + 32)
        local = u32(z, at + 42)
        extra = at + 46 + name_len
        if local == 0xFFFFFFFF or usize == 0xFFFFFFFF:
            e = extra
            while e + 4 <= extra + extra_len:
                tag, size = u16(z, e), u16(z, e + 2)
                if tag == 1:
                    p = e + 4
                    if usize == 0xFFFFFFFF:
                        usize = struct.unpack_from('<Q', z, p)[0]
                        p += 8
                    if csize == 0xFFFFFFFF:
                        p += 8
                    if local == 0xFFFFFFFF:
                        local = struct.unpack_from('<Q', z, p)[0]
                        struct.pack_into('<Q', z, p, local + shift)
                e += 4 + size
        if u32(z, at + 42) != 0xFFFFFFFF:
            struct.pack_into('<I', z, at + 42, local + shift)
        total += local_size(z, local, csize, usize)
        at = extra + extra_len + comment_len
    return bytes(z), end, total


def text_block(args, edition):
    values = {
        'about': args.about, 'command': args.command, 'parameters': args.parameters,
        'reserved': args.reserved, 'dialog_text': args.dialog_text, 'title': args.title,
        'message': args.message, 'options': args.options, 'folder': args.folder,
    }
    if args.strings is not None:
        strings = [s.encode('cp1252') for s in args.strings]
    else:
        strings = [(values[k] or '').encode('cp1252') for k in SLOTS[edition]]
    raw = b''.join(s + b'\0' for s in strings)
    c = zlib.compressobj(args.text_level, zlib.DEFLATED, -15, 9)
    return c.compress(raw) + c.flush()


def set_field(record, offset, name, value):
    off, fmt = FIELDS[name]
    struct.pack_into(fmt, record, offset + off, value)


def build(args):
    image = bytearray(open(args.stub, 'rb').read())
    pe = Pe(image)
    record = image.find(EYE_CATCHER)
    if record < 0:
        sys.exit('mksfx: no configuration record in the stub')
    if u16(image, record + 44) < 8:
        sys.exit('mksfx: the stub\'s record is older than version 8')
    edition = args.edition

    flags = 0
    for name in args.flag:
        flags |= FLAGS[name]
    if args.title is not None and args.strings is None:
        flags |= FLAGS['SFX_TITLE']
    if args.section:
        flags |= FLAGS['SFX_SECTION_ADDED']
    if args.wait:
        flags |= FLAGS['SFX_WAIT_FOR_PROGRAM']
    if args.raw_flags is not None:
        flags = int(args.raw_flags, 0)

    stub_size = len(image)
    if args.no_text_block:
        block = b''
    elif args.text_block is not None:
        block = open(args.text_block, 'rb').read()
    else:
        block = text_block(args, edition)
    text_offset = 0 if args.no_text_block else stub_size
    archive_offset = stub_size + len(block)
    z = open(args.zip, 'rb').read()
    z, end, total = shift_archive(z, archive_offset)
    comment_offset = width = lines = 0
    if args.comment is not None:
        comment = args.comment.encode('cp1252')
        z = z[:end + 20] + struct.pack('<H', len(comment)) + comment
        comment_offset = archive_offset + end + 22
        lines = comment.count(b'\n')
        width = max([len(l) for l in comment.split(b'\n')[:-1]] or [0])
    end_record = archive_offset + end

    rec = image  # the record is patched in place
    set_field(rec, record, 'archive_offset', archive_offset)
    set_field(rec, record, 'text_block_offset', text_offset)
    set_field(rec, record, 'end_record_offset', end_record)
    set_field(rec, record, 'total_size', total & 0xFFFFFFFF)
    set_field(rec, record, 'flags', flags)
    wait = (args.wait or '').encode('cp1252')[:8]
    image[record + 32:record + 41] = wait.ljust(9, b'\0')
    set_field(rec, record, 'filled', 0xFFFF)
    set_field(rec, record, 'comment_offset', comment_offset)
    set_field(rec, record, 'comment_width', width & 0xFF)
    set_field(rec, record, 'comment_lines', lines & 0xFF)
    set_field(rec, record, 'entry_point', pe.entry_point)

    appended = block + z
    if args.section:
        # The new header goes behind the section table; the headers' raw size
        # must leave room for it.
        at = pe.section_table + 40 * pe.sections
        if at + 40 > min(pe.size_of_headers, pe.first_raw):
            sys.exit('mksfx: no room for another section header')
        raw_ptr = round_up(text_offset or stub_size, pe.file_alignment)
        if raw_ptr != stub_size:
            sys.exit('mksfx: the stub image does not end on a file-alignment boundary')
        vaddr = round_up(pe.virtual_end, pe.section_alignment)
        raw_size = round_up(len(appended), pe.file_alignment)
        image[at:at + 40] = (b'_tarlok_' + struct.pack(
            '<IIIIIIHHI', round_up(len(appended), pe.section_alignment), vaddr, raw_size,
            raw_ptr, 0, 0, 0, 0, SECTION_CHARACTERISTICS))
        struct.pack_into('<H', image, pe.sections_count_at, pe.sections + 1)
        struct.pack_into('<I', image, pe.checksum_at, 0)
        size_of_image = pe.section_alignment * (
            -(-pe.virtual_end // pe.section_alignment) - (-len(appended) // pe.section_alignment))
        struct.pack_into('<I', image, pe.size_of_image_at, size_of_image)
        appended += b'\0' * (raw_size - len(appended))

    for assignment in args.set:
        name, value = assignment.split('=', 1)
        set_field(rec, record, name, int(value, 0))
    if args.bad_entry_point:
        set_field(rec, record, 'entry_point', pe.entry_point ^ 0x10)
    if args.unfilled:
        set_field(rec, record, 'filled', 0)

    out = bytes(image) + appended
    start = pe.section_table if flags & FLAGS['SFX_SECTION_ADDED'] else 0
    end_of_range = u32(image, record + 12)
    check = bytearray(out[:end_of_range])
    check[record + 8:record + 12] = b'\0\0\0\0'
    crc = crc32(bytes(check[start:]))
    if args.crc_zero:
        crc = 0
    elif args.bad_crc:
        crc ^= 0x01000000
    out = bytearray(out)
    set_field(out, record, 'crc', crc)
    for patch in args.patch:
        offset, value = patch.split('=', 1)
        out[int(offset, 0)] = int(value, 0)
    open(args.out, 'wb').write(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--stub', required=True)
    ap.add_argument('--zip', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--edition', choices=('std', 'inst'), default='std',
                    help='slot order of the text block')
    for name in ('about', 'command', 'parameters', 'reserved', 'title', 'message', 'options',
                 'folder'):
        ap.add_argument('--' + name)
    ap.add_argument('--dialog-text', dest='dialog_text')
    ap.add_argument('--strings', nargs=8, metavar='S', help='the eight strings as they stand')
    ap.add_argument('--text-block', metavar='FILE',
                    help='a raw Deflate stream taken as the text block as it stands')
    ap.add_argument('--text-level', type=int, default=9,
                    help='compression level of the text block (0: stored blocks)')
    ap.add_argument('--wait', help='wait_name (sets SFX_WAIT_FOR_PROGRAM)')
    ap.add_argument('--comment', help='archive comment behind the end record')
    ap.add_argument('--flag', action='append', default=[], choices=sorted(FLAGS))
    ap.add_argument('--raw-flags', help='the flag word as it stands (replaces --flag)')
    ap.add_argument('--section', action='store_true', help='add the section "_tarlok_"')
    ap.add_argument('--no-text-block', action='store_true', help='text_block_offset 0')
    # Faults.
    ap.add_argument('--bad-crc', action='store_true', help='a wrong check value')
    ap.add_argument('--crc-zero', action='store_true', help='check value 0 (no check)')
    ap.add_argument('--unfilled', action='store_true', help='filled 0')
    ap.add_argument('--bad-entry-point', action='store_true')
    ap.add_argument('--set', action='append', default=[], metavar='FIELD=VALUE',
                    help='a record field overridden before the check value is taken')
    ap.add_argument('--patch', action='append', default=[], metavar='OFFSET=BYTE',
                    help='a byte of the finished file changed after the check value')
    build(ap.parse_args())


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Cuts an archive into the disks of a spanned set, laid out the way the
engine's spanning writes them, for the stub's tests.

    mkspan.py SOURCE OUTDIR --disk-size N [--name NAME] [--exe FILE]

SOURCE is a self-extracting file made by mksfx.py (disk 1 then holds the
self-extracting file itself: stub image, text block and the first piece of
the archive, the SFX_SPAN_EXE kind) or a plain .zip (every disk holds a
NAME.ZIP; --exe FILE puts the self-extracting file that start-up reads
beside it on disk 1 as NAME.EXE).

The archive is one byte stream that begins with the spanning signature
PK 07 08; every header and trailer record is kept whole on one disk, entry
data is cut wherever a disk is full. Offsets in the records count from the
start of the piece that holds them (on disk 1 of the SFX_SPAN_EXE kind,
from the start of the self-extracting file), the central headers and the
end record name their disks. A set that fits on one disk carries "PK00" in
place of the signature and no label, as the writer leaves it; otherwise
disk N is labelled "PKBACK# %.3d".

Each disk is a folder OUTDIR/diskN. The label goes into the file
".windows-label" at the folder's root, where Wine reads a drive's volume
label from. --disk-size is the largest file on a disk, in bytes (on disk 1
of the SFX_SPAN_EXE kind the stub image and text block count into it).
The layout is printed as JSON: one object per disk with its file, size,
label and the pieces of entry data that start or end on it.
"""
import argparse
import json
import os
import shutil
import struct
import sys

EYE_CATCHER = b'QVX\x01sfx\x02'
SPANNING = b'PK\x07\x08'
ONE_PIECE = b'PK00'
LABEL_FILE = '.windows-label'


def u16(b, o):
    return struct.unpack_from('<H', b, o)[0]


def u32(b, o):
    return struct.unpack_from('<I', b, o)[0]


def split_source(data):
    """(prefix, archive bytes, shift): the self-extracting file's stub image
    and text block, and its archive with the offset its records count from."""
    at = data.find(EYE_CATCHER)
    if data[:2] == b'MZ' and at >= 0:
        archive_offset = u32(data, at + 12)
        return data[:archive_offset], data[archive_offset:], archive_offset
    return b'', data, 0


def records(archive, shift):
    """The archive as a list of ('keep', bytes) records and ('data', bytes,
    name) runs, in the order the writer puts them out."""
    end = archive.rfind(b'PK\x05\x06', max(0, len(archive) - 22 - 65535))
    if end < 0:
        sys.exit('mkspan: no end record')
    if u16(archive, end + 4) or u16(archive, end + 6):
        sys.exit('mkspan: the source is spanned already')
    entries = u16(archive, end + 10)
    cd = u32(archive, end + 16) - shift
    out = [('keep', SPANNING)]
    centrals = []
    at = cd
    for _ in range(entries):
        if archive[at:at + 4] != b'PK\x01\x02':
            sys.exit('mkspan: broken central directory')
        name_len, extra_len, comment_len = u16(archive, at + 28), u16(archive, at + 30), \
            u16(archive, at + 32)
        size = 46 + name_len + extra_len + comment_len
        central = bytearray(archive[at:at + size])
        centrals.append(central)
        at += size
        local = u32(central, 42) - shift
        if archive[local:local + 4] != b'PK\x03\x04':
            sys.exit('mkspan: broken local header')
        flags = u16(archive, local + 6)
        csize = u32(central, 20)
        if csize == 0xFFFFFFFF or local + shift == 0xFFFFFFFF:
            sys.exit('mkspan: Zip64 archives are not spanned by the builder')
        head = 30 + u16(archive, local + 26) + u16(archive, local + 28)
        name = central[46:46 + name_len].decode('cp437')
        out.append(('keep', archive[local:local + head], central))
        data = archive[local + head:local + head + csize]
        if data:
            out.append(('data', data, name))
        if flags & 8:
            after = local + head + csize
            length = 16 if archive[after:after + 4] == SPANNING else 12
            out.append(('keep', archive[after:after + length]))
    for central in centrals:
        out.append(('keep', central, 'central'))
    end_record = bytearray(archive[end:end + 22 + u16(archive, end + 20)])
    out.append(('keep', end_record, 'end'))
    return out


def lay_out(stream, disk_size, prefix):
    """Places the records on disks; returns the disks' bytes."""
    if len(prefix) + len(SPANNING) > disk_size:
        sys.exit('mkspan: the self-extracting file\'s stub does not fit disk 1')
    disks = [bytearray(prefix)]
    pieces = [[]]
    cd_disk = cd_offset = None
    cd_count = {}

    def room():
        return disk_size - len(disks[-1])

    def next_disk():
        disks.append(bytearray())
        pieces.append([])

    for item in stream:
        kind, data = item[0], item[1]
        if kind == 'data':
            name, rest, part = item[2], data, 0
            while rest:
                if room() == 0:
                    next_disk()
                n = min(room(), len(rest))
                pieces[-1].append('%s[%d]' % (name, part))
                disks[-1] += rest[:n]
                rest = rest[n:]
                part += 1
            continue
        if len(data) > room():
            next_disk()
            if len(data) > room():
                sys.exit('mkspan: a record of %d bytes does not fit a disk' % len(data))
        tag = item[2] if len(item) > 2 else None
        if isinstance(tag, bytearray):
            # A local header: its central header learns where it stands.
            struct.pack_into('<H', tag, 34, len(disks) - 1)
            struct.pack_into('<I', tag, 42, len(disks[-1]))
        elif tag == 'central':
            if cd_disk is None:
                cd_disk, cd_offset = len(disks) - 1, len(disks[-1])
            cd_count[len(disks) - 1] = cd_count.get(len(disks) - 1, 0) + 1
        elif tag == 'end':
            last = len(disks) - 1
            if cd_disk is None:
                cd_disk, cd_offset = last, len(disks[-1])
            struct.pack_into('<HHH', data, 4, last, cd_disk, cd_count.get(last, 0))
            struct.pack_into('<I', data, 16, cd_offset)
        disks[-1] += data
    return disks, pieces


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('source')
    ap.add_argument('outdir')
    ap.add_argument('--disk-size', type=int, required=True)
    ap.add_argument('--name', help='base name of the files on the disks '
                    '(default: the source\'s name without its extension)')
    ap.add_argument('--exe', help='with a .zip source: the self-extracting file for disk 1')
    args = ap.parse_args()

    data = open(args.source, 'rb').read()
    prefix, archive, shift = split_source(data)
    exe_kind = bool(prefix)
    name = args.name or os.path.splitext(os.path.basename(args.source))[0]
    stream = records(archive, shift)
    # Each central header learns its entry's disk and offset when the entry's
    # local header is placed, before the central directory itself is.
    disks, pieces = lay_out(stream, args.disk_size, prefix)
    if len(disks) == 1:
        start = len(prefix)
        disks[0][start:start + 4] = ONE_PIECE

    if os.path.isdir(args.outdir):
        shutil.rmtree(args.outdir)
    layout = []
    for i, content in enumerate(disks):
        folder = os.path.join(args.outdir, 'disk%d' % (i + 1))
        os.makedirs(folder)
        part = name + ('.EXE' if exe_kind else '.ZIP')
        with open(os.path.join(folder, part), 'wb') as f:
            f.write(content)
        label = 'PKBACK# %.3d' % (i + 1) if len(disks) > 1 else None
        if label:
            with open(os.path.join(folder, LABEL_FILE), 'w') as f:
                f.write(label + '\n')
        if i == 0 and args.exe:
            shutil.copyfile(args.exe, os.path.join(folder, name + '.EXE'))
        layout.append({'disk': i + 1, 'file': part, 'size': len(content), 'label': label,
                       'pieces': pieces[i]})
    json.dump(layout, sys.stdout, indent=1)
    print()


if __name__ == '__main__':
    main()

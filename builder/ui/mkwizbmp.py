#!/usr/bin/env python3
"""Draws the wizard's side pictures: a box with a zipper and an arrow rising
out of it over a sky that fades from blue to white.

    mkwizbmp.py FOLDER

writes wiz256b.bmp (256 colours, the picture for a display of 8 bits per
pixel or more), wiz.bmp (256 colours, smaller: taken when the first does
not fit its control) and wiz16.bmp (16 colours, for displays of fewer
bits). Each carries its whole colour table (1 << bits entries), which the
builder turns into the picture's palette.
"""
import os
import struct
import sys

VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
       (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
       (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def shade(x, y, width, height):
    """The picture's colour at a pixel, as RGB."""
    box_top, box_left, box_right = height * 2 // 3, width // 6, width * 5 // 6
    if y >= box_top and box_left <= x < box_right:
        if abs(x - width // 2) <= 1:
            return (90, 90, 90)  # the zipper
        return (230, 180, 40)
    if abs(x - width // 2) <= width // 12 and height // 4 <= y < box_top:
        return (30, 160, 60)  # the arrow's shaft
    t = y / max(1, height - 1)
    return (int(60 + 195 * t), int(110 + 145 * t), 255)


def bmp(width, height, bits):
    colours = 1 << bits
    if bits == 8:
        palette = [(r * 255 // 7, g * 255 // 7, b * 255 // 3)
                   for r in range(8) for g in range(8) for b in range(4)]
    else:
        palette = VGA
    def index(rgb):
        return min(range(colours), key=lambda i: sum((a - b) ** 2 for a, b in zip(rgb, palette[i])))
    stride = (width * bits + 31) // 32 * 4
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up
        indices = [index(shade(x, y, width, height)) for x in range(width)]
        if bits == 4:
            indices += [0] * (len(indices) % 2)
            row = bytes(indices[i] << 4 | indices[i + 1] for i in range(0, len(indices), 2))
        else:
            row = bytes(indices)
        rows.append(row.ljust(stride, b'\0'))
    pixels = b''.join(rows)
    table = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in palette)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, 0, len(pixels), 2835, 2835,
                       0, 0)
    offset = 14 + len(info) + len(table)
    return struct.pack('<2sIHHI', b'BM', offset + len(pixels), 0, 0, offset) + info + table + pixels


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, width, height, bits in (('wiz256b.bmp', 120, 240, 8), ('wiz.bmp', 90, 180, 8),
                                      ('wiz16.bmp', 90, 180, 4)):
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(bmp(width, height, bits))


if __name__ == '__main__':
    main()

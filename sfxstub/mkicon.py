#!/usr/bin/env python3
"""Draws the stub's icon group 1: a closed box with a zipper and a green
arrow, in nine images (16, 32 and 48 pixels in 2, 16 and 256 colours).

    mkicon.py OUTPUT.ico

Every image is a bottom-up DIB with an AND mask, the form that every Windows
from 95 on reads. The 256-colour images carry only the colours they use
(biClrUsed), which keeps the resource small: the builder may replace it
anyway.
"""
import struct
import sys

# The 16 standard VGA colours (blue, green, red, reserved).
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
       (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
       (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
BLACK, DARK_YELLOW, GREEN, GREY, YELLOW, WHITE, TRANSPARENT = 0, 6, 2, 8, 14, 15, None
# VGA above is in RGB order; DIB palettes want BGR.
PALETTE = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in VGA)


def pixel(x, y, n):
    """Colour index at (x, y), y downwards, in an n x n image; None = transparent."""
    u, v = x / n, y / n
    if 0.12 <= u < 0.88 and 0.30 <= v < 0.92:           # the box
        if u < 0.12 + 1 / n or u >= 0.88 - 1 / n or v < 0.30 + 1 / n or v >= 0.92 - 1 / n:
            return BLACK
        if abs(u - 0.5) < 0.06:                          # the zipper
            return GREY if int(y) % 2 else WHITE
        return YELLOW if v < 0.6 else DARK_YELLOW
    if 0.40 <= u < 0.60 and 0.04 <= v < 0.30:            # arrow shaft
        return GREEN
    if 0.25 <= u < 0.75 and 0.16 <= v < 0.30 and abs(u - 0.5) < (0.30 - v) * 1.8:
        return GREEN                                     # arrow head (pointing up)
    return TRANSPARENT


def rows_bits(values, bpp, width):
    """Packs one row of values into DWORD-aligned bytes."""
    bits = ''.join(format(v, f'0{bpp}b') for v in values)
    raw = int(bits, 2).to_bytes(len(bits) // 8, 'big') if bits else b''
    return raw + b'\0' * (-len(raw) % 4)


def image(n, bpp):
    grid = [[pixel(x + 0.5, y + 0.5, n) for x in range(n)] for y in range(n)]
    if bpp == 1:
        palette = struct.pack('<BBBB', 0, 0, 0, 0) + struct.pack('<BBBB', 255, 255, 255, 0)
        colours = 2
        index = [[1 if (c is not None and c != BLACK and c not in (GREEN, DARK_YELLOW, GREY)) else 0
                  for c in row] for row in grid]
    elif bpp == 4:
        palette, colours = PALETTE, 16
        index = [[0 if c is None else c for c in row] for row in grid]
    else:
        # Only the colours drawn, in VGA order (a transparent pixel is black).
        used = sorted({BLACK} | {c for row in grid for c in row if c is not None})
        palette = b''.join(PALETTE[4 * c:4 * c + 4] for c in used)
        colours = len(used)
        index = [[0 if c is None else used.index(c) for c in row] for row in grid]
    mask = [[1 if c is None else 0 for c in row] for row in grid]
    xor = b''.join(rows_bits(r, bpp, n) for r in reversed(index))
    and_ = b''.join(rows_bits(r, 1, n) for r in reversed(mask))
    header = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, bpp, 0, len(xor) + len(and_), 0, 0,
                         colours if bpp == 8 else 0, 0)
    return header + palette + xor + and_, colours


def main():
    images = []
    for bpp in (1, 4, 8):
        for n in (16, 32, 48):
            data, colours = image(n, bpp)
            images.append((n, bpp, data, 0 if bpp == 8 else colours))
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, bpp, data, colours in images:
        out += struct.pack('<BBBBHHII', n, n, colours % 256, 0, 1, bpp, len(data), offset)
        offset += len(data)
    out += b''.join(d for _, _, d, _ in images)
    with open(sys.argv[1], 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Draws the stub's icon group 1: a closed box with a zipper and a green
arrow coming out of it, in nine images: 16, 32 and 48 pixels, each in 16
colours, 256 colours and 32-bit colour with alpha.

    mkicon.py OUTPUT.ico

Every image is a bottom-up DIB (BITMAPINFOHEADER, height doubled) with its
AND mask. The builder accepts a replacement icon only as long as its images
together are no larger than the stub's, so the stub carries the full classic
set: 16-entry palettes, full 256-entry palettes (biClrUsed 0) and 32-bit
images, 25,064 bytes in all. Smaller stub images would make the builder
refuse ordinary icons.
"""
import struct
import sys

SIZES = (16, 32, 48)
DEPTHS = (4, 8, 32)

# The 16 standard colours in the order of a 16-colour palette, as RGB.
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
       (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
       (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]

# The parts of the drawing: the colour of each in 16 colours (a palette
# index) and shaded (top and bottom colour of a vertical gradient).
PARTS = {
    'outline': (0, (40, 32, 8), (40, 32, 8)),
    'lid': (11, (255, 236, 120), (246, 200, 40)),
    'body': (3, (214, 160, 20), (150, 104, 8)),
    'tooth': (7, (208, 208, 208), (150, 150, 150)),
    'gap': (15, (255, 255, 255), (236, 236, 236)),
    'arrow': (10, (110, 230, 90), (20, 140, 30)),
    'arrow_edge': (2, (0, 90, 10), (0, 90, 10)),
}


def geometry(n):
    """Edges in pixels, snapped to the grid so that the palette images keep
    straight one-pixel outlines at every size."""
    def at(f):
        return round(f * n)
    return {
        'box': (at(0.09), at(0.42), at(0.91), at(0.97)),   # left, top, right, bottom
        'lid': at(0.62),                                    # lid / body seam
        'zip': (at(0.5) - max(1, at(0.06)), at(0.5) + max(1, at(0.06))),
        'shaft': (at(0.5) - max(1, at(0.09)), at(0.5) + max(1, at(0.09))),
        'head': (at(0.02), at(0.30), at(0.26)),             # apex, base, half-width
        'radius': n / 16,
    }


def part(x, y, n, g):
    """The part at (x, y) in pixels, y downwards; None where transparent."""
    one = 1.0                              # outline width: one pixel at every size
    left, top, right, bottom = g['box']
    if left <= x < right and top <= y < bottom:
        r = g['radius']                    # rounded corners
        cx = min(max(x, left + r), right - r)
        cy = min(max(y, top + r), bottom - r)
        d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
        if d <= r:
            edge = d > r - one
            if edge or x < left + one or x >= right - one or y < top + one or y >= bottom - one:
                return 'outline'
            if y >= g['lid'] and y < g['lid'] + one:
                return 'outline'
            z0, z1 = g['zip']
            if z0 <= x < z1:
                return 'tooth' if int(y) % 2 else 'gap'
            return 'lid' if y < g['lid'] else 'body'
    s0, s1 = g['shaft']
    apex, base, half = g['head']
    mid = n / 2
    if base <= y < top and s0 <= x < s1:              # shaft, down to the lid
        return 'arrow_edge' if x < s0 + one or x >= s1 - one else 'arrow'
    if apex <= y < base:                               # head, pointing up
        w = half * (y - apex) / (base - apex)
        if abs(x - mid) < w:
            inner = w - one * 1.4
            return 'arrow' if abs(x - mid) < inner and y < base - one else 'arrow_edge'
    return None


def shade(name, y, n):
    top, bottom = PARTS[name][1], PARTS[name][2]
    t = min(max(y / n, 0.0), 1.0)
    return tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))


def shadow(x, y, n, g):
    """Opacity of the soft shadow below and right of the box (32-bit only)."""
    left, top, right, bottom = g['box']
    dx = max(left + 1 - x, 0, x - (right + 1))
    dy = max(top + 1 - y, 0, y - (bottom + 1))
    d = (dx * dx + dy * dy) ** 0.5
    spread = max(1.0, n / 24)
    return 0.35 * max(0.0, 1 - d / spread)


def row_bytes(values, bpp):
    """Packs one row of palette indices (or 1-bit mask values) into DWORD-aligned bytes."""
    bits = ''.join(format(v, f'0{bpp}b') for v in values)
    raw = int(bits, 2).to_bytes(len(bits) // 8, 'big')
    return raw + b'\0' * (-len(raw) % 4)


def palette_image(n, bpp):
    """16 or 256 colours: one sample at each pixel's centre, hard edges, the
    mask marking every transparent pixel (whose colour is index 0, black)."""
    g = geometry(n)
    grid = [[part(x + 0.5, y + 0.5, n, g) for x in range(n)] for y in range(n)]
    if bpp == 4:
        colours = list(VGA)
        index = [[0 if p is None else PARTS[p][0] for p in row] for row in grid]
    else:
        # The standard 16 first, then every shade drawn; the rest stays black.
        colours = list(VGA)
        index = []
        for y, row in enumerate(grid):
            line = []
            for p in row:
                if p is None:
                    line.append(0)
                    continue
                c = shade(p, y + 0.5, n)
                if c not in colours:
                    colours.append(c)
                line.append(colours.index(c))
            index.append(line)
        assert len(colours) <= 256
        colours += [(0, 0, 0)] * (256 - len(colours))
    palette = b''.join(struct.pack('<BBBB', b, gr, r, 0) for r, gr, b in colours)
    mask = [[1 if p is None else 0 for p in row] for row in grid]
    xor = b''.join(row_bytes(r, bpp) for r in reversed(index))
    return palette, xor, mask


def alpha_image(n):
    """32-bit BGRA: each pixel averaged over 8 x 8 samples, so that diagonal
    and rounded edges are soft, with a soft shadow below the box."""
    g = geometry(n)
    k = 8
    rows = []
    mask = []
    for y in range(n):
        line = b''
        mline = []
        for x in range(n):
            r = gr = b = cover = 0.0
            shadow_cover = 0.0
            for j in range(k):
                for i in range(k):
                    sx, sy = x + (i + 0.5) / k, y + (j + 0.5) / k
                    p = part(sx, sy, n, g)
                    if p is None:
                        shadow_cover += shadow(sx, sy, n, g)
                        continue
                    c = shade(p, sy, n)
                    r, gr, b, cover = r + c[0], gr + c[1], b + c[2], cover + 1
            samples = k * k
            # Straight (not premultiplied) colour; the shadow is black.
            alpha = (cover + shadow_cover) / samples
            a = round(255 * alpha)
            if cover:
                colour = (r / (cover + shadow_cover), gr / (cover + shadow_cover),
                          b / (cover + shadow_cover))
            else:
                colour = (0, 0, 0)
            if a == 0:
                colour = (0, 0, 0)
            line += struct.pack('<BBBB', round(colour[2]), round(colour[1]), round(colour[0]), a)
            # For readers that ignore alpha: opaque where at least half covered.
            mline.append(0 if a >= 128 else 1)
        rows.append(line)
        mask.append(mline)
    return b'', b''.join(reversed(rows)), mask


def image(n, bpp):
    palette, xor, mask = palette_image(n, bpp) if bpp < 32 else alpha_image(n)
    and_ = b''.join(row_bytes(r, 1) for r in reversed(mask))
    header = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, bpp, 0, len(xor) + len(and_),
                         0, 0, 0, 0)
    return header + palette + xor + and_


def main():
    images = [(n, bpp, image(n, bpp)) for n in SIZES for bpp in DEPTHS]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, bpp, data in images:
        out += struct.pack('<BBBBHHII', n, n, 16 if bpp == 4 else 0, 0, 1, bpp, len(data), offset)
        offset += len(data)
    out += b''.join(d for _, _, d in images)
    with open(sys.argv[1], 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()

"""A Unix compress writer for the tests of the decoder: the classic LZW
encoder with the choices that ncompress does not offer in a form anything
decodes (9-bit codes, block mode off) and a clear code where the test
wants one.

Stream: 1F 9D, a flags byte (largest width, 0x80 block mode), then codes
packed from the least significant bit up. Codes come in groups of eight of
one width: when the width grows or the table is cleared, the group is
padded with zero bits to its full size (width bytes). Entries are made
while the next free code is below 2 ** max_bits; the width grows when the
next free code passes the largest code of the width (2 ** width - 1, and at
the largest width 2 ** max_bits), checked after each code is written."""

CLEAR = 256


class _Bits:
    def __init__(self):
        self.out = bytearray()
        self.value = 0
        self.count = 0
        self.group_start = 0  # bits written when the current group began
        self.written = 0

    def put(self, code, width):
        self.value |= code << self.count
        self.count += width
        self.written += width
        while self.count >= 8:
            self.out.append(self.value & 0xFF)
            self.value >>= 8
            self.count -= 8

    def pad_group(self, width):
        group = width * 8
        used = (self.written - self.group_start) % group
        if used:
            self.put(0, group - used)
        self.group_start = self.written

    def finish(self):
        if self.count:
            self.out.append(self.value & 0xFF)
        return bytes(self.out)


def compress(data, max_bits=16, block_mode=True, clear_after=()):
    """The stream of data; clear_after lists counts of input bytes after
    which (once the string under way is written) the table is cleared, in
    block mode only."""
    out = _Bits()
    head = bytes([0x1F, 0x9D, max_bits | (0x80 if block_mode else 0)])
    if not data:
        return head
    width = 9
    max_code = (1 << width) - 1
    first_free = 257 if block_mode else 256
    free = first_free
    table = {}
    clears = sorted(clear_after)
    ent = data[0]
    for i in range(1, len(data)):
        c = data[i]
        key = (ent, c)
        if key in table:
            ent = table[key]
            continue
        out.put(ent, width)
        if free > max_code:
            out.pad_group(width)
            width += 1
            max_code = (1 << max_bits) if width == max_bits else (1 << width) - 1
        ent = c
        if free < (1 << max_bits):
            table[key] = free
            free += 1
        if block_mode and clears and i >= clears[0]:
            clears.pop(0)
            out.put(CLEAR, width)
            out.pad_group(width)
            table = {}
            free = first_free
            width = 9
            max_code = (1 << width) - 1
    out.put(ent, width)
    return head + out.finish()

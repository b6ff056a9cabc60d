#!/usr/bin/env python3
"""Test-only encoders for the three oldest Zip methods, and the fixtures made
with them.

No tool on Debian writes Shrink (1), Reduce (2-5) or Implode (6), so these
encoders follow the format as the Zip application note defines it:

- shrink: LZW, codes of 9 to 13 bits, control code 256 followed by 1 (one
  bit wider) or 2 (partial clear: every code that is no code's parent is
  freed). The encoder mirrors the decoder's table: the string that a decoder
  adds when it reads a code (the previous string plus this one's first byte)
  is added here before that code is chosen, so the newest, not yet sent,
  code can be used (the "KwKwK" case).
- reduce: the bytes are first expanded into a stream where 144 (DLE) starts a
  copy (length in the low bits of the next byte, the distance's high bits in
  its upper bits, an extra length byte when the low bits are all ones, then
  the distance's low byte) and 144 0 is a literal 144; then each byte is
  coded against its predecessor's follower set.
- implode: greedy LZ77 over a 4 or 8 KiB dictionary; literals (through a
  Shannon-Fano tree, or 8 raw bits), lengths and distances' high parts
  through trees; a tree's codes are the complements of canonical codes.

`python3 old_methods.py DIR` writes the fixtures; `sources()` rebuilds the
files they hold, byte for byte.
"""
import heapq
import os
import random
import struct
import sys
import zlib


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def bits(self, value, n):
        self.acc |= (value & ((1 << n) - 1)) << self.n
        self.n += n
        while self.n >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.n -= 8

    def code_msb(self, value, n):
        for i in range(n - 1, -1, -1):
            self.bits((value >> i) & 1, 1)

    def finish(self):
        if self.n:
            self.out.append(self.acc & 0xFF)
            self.acc = self.n = 0
        return bytes(self.out)


# --- Shrink -----------------------------------------------------------------

def shrink(data, early_clear_at=None):
    """Shrinks data. early_clear_at: a code count at which one partial clear
    is sent before the table is full (the first clear of the entry, so no
    freed codes lie below the next free one yet)."""
    w = BitWriter()
    if not data:
        return b""
    UNUSED = -1
    parent = [UNUSED] * 8192
    value = [0] * 8192
    children = {}
    for c in range(256):
        parent[c] = 0
        value[c] = c
    free = 257
    size = 9
    cleared = False

    def emit(code):
        nonlocal size
        while code >= (1 << size):
            w.bits(256, size)
            w.bits(1, size)
            size += 1
        w.bits(code, size)

    def next_unused(c):
        while c < 8192 and parent[c] != UNUSED:
            c += 1
        return c

    def add(p, b):
        nonlocal free
        parent[free] = p
        value[free] = b
        children[(p, b)] = free
        free = next_unused(free + 1)

    def has_child(code):
        return any(parent[c] == code for c in range(257, 8192))

    def partial_clear():
        nonlocal free
        end = free
        parents = {parent[c] for c in range(257, end) if parent[c] != UNUSED}
        for c in range(257, end):
            if parent[c] != UNUSED and c not in parents:
                del children[(parent[c], value[c])]
                parent[c] = UNUSED
        free = next_unused(257)

    i = 0
    prev = None
    emitted = 0
    while i < len(data):
        if prev is not None and free < 8192:
            add(prev, data[i])
        code = data[i]
        k = 1
        while i + k < len(data) and (code, data[i + k]) in children:
            code = children[(code, data[i + k])]
            k += 1
        emit(code)
        emitted += 1
        prev = code
        i += k
        # A clear keeps the previous code defined (it is a literal or has a
        # child), so every reading of the format agrees on what follows.
        want = free >= 8192 or (early_clear_at is not None and not cleared
                                and emitted >= early_clear_at)
        if want and i < len(data) and (prev < 256 or has_child(prev)):
            w.bits(256, size)
            w.bits(2, size)
            partial_clear()
            cleared = True
    return w.finish()


# --- Reduce -----------------------------------------------------------------

def index_bits(n):
    for limit, bits in ((2, 1), (4, 2), (8, 3), (16, 4), (32, 5)):
        if n <= limit:
            return bits
    return 6


def reduce_(data, factor):
    f = factor
    length_mask = 0xFF >> f
    shift = 8 - f
    max_distance = 256 << f
    max_length = length_mask + 255 + 3
    DLE = 144
    inter = bytearray()
    table = {}
    i = 0
    while i < len(data):
        best_len = best_dist = 0
        if i + 3 <= len(data):
            for j in reversed(table.get(bytes(data[i:i + 3]), [])[-32:]):
                d = i - j
                if d > max_distance:
                    break
                n = 0
                while i + n < len(data) and n < max_length and data[j + n] == data[i + n]:
                    n += 1
                high = ((d - 1) >> 8)
                if n > best_len and not (n == 3 and high == 0):
                    best_len, best_dist = n, d
        if best_len >= 3:
            d = best_dist - 1
            ln = best_len - 3
            if ln < length_mask:
                inter += bytes([DLE, ((d >> 8) << shift) | ln, d & 0xFF])
            else:
                inter += bytes([DLE, ((d >> 8) << shift) | length_mask, ln - length_mask, d & 0xFF])
            step = best_len
        else:
            c = data[i]
            inter += bytes([DLE, 0]) if c == DLE else bytes([c])
            step = 1
        for k in range(i, min(i + step, len(data) - 2)):
            table.setdefault(bytes(data[k:k + 3]), []).append(k)
        i += step

    # Follower sets: the most frequent successors of each byte.
    freq = [dict() for _ in range(256)]
    last = 0
    for c in inter:
        freq[last][c] = freq[last].get(c, 0) + 1
        last = c
    sets = []
    for c in range(256):
        ranked = sorted(freq[c].items(), key=lambda kv: (-kv[1], kv[0]))
        sets.append([b for b, _ in ranked[:32]])
    w = BitWriter()
    for c in range(255, -1, -1):
        w.bits(len(sets[c]), 6)
        for b in sets[c]:
            w.bits(b, 8)
    last = 0
    for c in inter:
        s = sets[last]
        if not s:
            w.bits(c, 8)
        elif c in s:
            w.bits(0, 1)
            w.bits(s.index(c), index_bits(len(s)))
        else:
            w.bits(1, 1)
            w.bits(c, 8)
        last = c
    return w.finish()


# --- Implode ----------------------------------------------------------------

def huffman_lengths(freqs, limit=16):
    """Lengths of a complete code over every symbol (each gets a code)."""
    f = [x + 1 for x in freqs]
    while True:
        heap = [(x, i, [i]) for i, x in enumerate(f)]
        heapq.heapify(heap)
        lengths = [0] * len(f)
        uid = len(f)
        while len(heap) > 1:
            a = heapq.heappop(heap)
            b = heapq.heappop(heap)
            for s in a[2] + b[2]:
                lengths[s] += 1
            heapq.heappush(heap, (a[0] + b[0], uid, a[2] + b[2]))
            uid += 1
        if max(lengths) <= limit:
            return lengths
        f = [x // 2 + 1 for x in f]


def canonical(lengths):
    codes = [0] * len(lengths)
    code = 0
    for length in range(1, 17):
        for s, l in enumerate(lengths):
            if l == length:
                codes[s] = code
                code += 1
        code <<= 1
    return codes


def tree_description(lengths):
    out = bytearray()
    i = 0
    while i < len(lengths):
        run = 1
        while i + run < len(lengths) and run < 16 and lengths[i + run] == lengths[i]:
            run += 1
        out.append(((run - 1) << 4) | (lengths[i] - 1))
        i += run
    return bytes([len(out) - 1]) + bytes(out)


def implode(data, literal_tree, large_dictionary, before_start=None):
    """Implodes data. before_start: (length) encodes the first `length` bytes
    (zeros) as a match reaching before the start of the output."""
    low_bits = 7 if large_dictionary else 6
    dictionary = 8192 if large_dictionary else 4096
    min_len = 3 if literal_tree else 2
    max_len = min_len + 63 + 255
    tokens = []
    i = 0
    if before_start:
        assert data[:before_start] == bytes(before_start)
        tokens.append(("m", before_start, 1000))
        i = before_start
    table = {}
    while i < len(data):
        best_len = best_dist = 0
        key = bytes(data[i:i + min_len])
        if len(key) == min_len:
            for j in reversed(table.get(key, [])[-48:]):
                d = i - j
                if d > dictionary:
                    break
                n = 0
                while i + n < len(data) and n < max_len and data[j + n] == data[i + n]:
                    n += 1
                if n > best_len:
                    best_len, best_dist = n, d
        if best_len >= min_len:
            tokens.append(("m", best_len, best_dist))
            step = best_len
        else:
            tokens.append(("l", data[i]))
            step = 1
        for k in range(i, min(i + step, len(data) - min_len + 1)):
            table.setdefault(bytes(data[k:k + min_len]), []).append(k)
        i += step

    lit_f, len_f, dist_f = [0] * 256, [0] * 64, [0] * 64
    for t in tokens:
        if t[0] == "l":
            lit_f[t[1]] += 1
        else:
            len_f[min(t[1] - min_len, 63)] += 1
            dist_f[(t[2] - 1) >> low_bits] += 1
    lit_l, len_l, dist_l = huffman_lengths(lit_f), huffman_lengths(len_f), huffman_lengths(dist_f)
    lit_c, len_c, dist_c = canonical(lit_l), canonical(len_l), canonical(dist_l)

    def put(w, codes, lengths, s):
        w.code_msb(~codes[s] & ((1 << lengths[s]) - 1), lengths[s])

    out = bytearray()
    if literal_tree:
        out += tree_description(lit_l)
    out += tree_description(len_l)
    out += tree_description(dist_l)
    w = BitWriter()
    for t in tokens:
        if t[0] == "l":
            w.bits(1, 1)
            if literal_tree:
                put(w, lit_c, lit_l, t[1])
            else:
                w.bits(t[1], 8)
        else:
            _, length, dist = t
            w.bits(0, 1)
            w.bits((dist - 1) & ((1 << low_bits) - 1), low_bits)
            put(w, dist_c, dist_l, (dist - 1) >> low_bits)
            code = length - min_len
            if code >= 63:
                put(w, len_c, len_l, 63)
                w.bits(code - 63, 8)
            else:
                put(w, len_c, len_l, code)
    return bytes(out) + w.finish()


# --- Zip files ----------------------------------------------------------------

def write_zip(path, entries):
    """entries: (name, method, flags, compressed, plain)."""
    body = bytearray()
    central = bytearray()
    for name, method, flags, compressed, plain in entries:
        n = name.encode()
        crc = zlib.crc32(plain)
        offset = len(body)
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, flags, method, 0x6000, 0x5A21,
                            crc, len(compressed), len(plain), len(n), 0) + n + compressed
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 10, 10, flags, method, 0x6000,
                               0x5A21, crc, len(compressed), len(plain), len(n), 0, 0, 0, 0,
                               0x20, offset) + n
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central),
                      len(body), 0)
    with open(path, "wb") as f:
        f.write(body + central + end)


def sources():
    """The files of the fixtures, by name."""
    rnd = random.Random(1985)
    words = [bytes(rnd.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 8)))
             for _ in range(150)]
    def text(n):
        return b" ".join(rnd.choice(words) for _ in range(n))
    src = {}
    src["tiny.txt"] = b"hello, hello, hello world\n"
    src["kwkwk.txt"] = b"a" * 300 + b"ab" * 200
    src["text.txt"] = text(1500)
    src["large.txt"] = text(14000)
    dle = bytearray(text(800))
    for k in range(0, len(dle), 37):
        dle[k] = 144
    src["dle.bin"] = bytes(dle)
    src["runs.bin"] = b"".join(bytes([rnd.getrandbits(8)]) * rnd.randint(1, 400)
                               for _ in range(60)) + text(300)
    src["zeros.bin"] = bytes(40) + text(200)
    return src


def fixtures():
    """(zip name, entries) of every fixture."""
    s = sources()
    shrink_entries = [
        ("tiny.txt", 1, 0, shrink(s["tiny.txt"]), s["tiny.txt"]),
        ("kwkwk.txt", 1, 0, shrink(s["kwkwk.txt"]), s["kwkwk.txt"]),
        ("text.txt", 1, 0, shrink(s["text.txt"], early_clear_at=400), s["text.txt"]),
        ("large.txt", 1, 0, shrink(s["large.txt"]), s["large.txt"]),
    ]
    implode_entries = []
    for literal_tree in (False, True):
        for large in (False, True):
            for name in ("text.txt", "runs.bin"):
                flags = (4 if literal_tree else 0) | (2 if large else 0)
                label = f"{'lit' if literal_tree else 'nolit'}-{'8k' if large else '4k'}-{name}"
                implode_entries.append((label, 6, flags, implode(s[name], literal_tree, large), s[name]))
    zeros_entries = [("zeros.bin", 6, 2, implode(s["zeros.bin"], False, True, before_start=40),
                      s["zeros.bin"])]
    reduce_entries = []
    for factor in (1, 2, 3, 4):
        for name in ("dle.bin", "runs.bin"):
            reduce_entries.append((f"f{factor}-{name}", 1 + factor, 0, reduce_(s[name], factor), s[name]))
    return [("shrink.zip", shrink_entries), ("implode.zip", implode_entries),
            ("implode_zeros.zip", zeros_entries), ("reduce.zip", reduce_entries)]


if __name__ == "__main__":
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "fixtures")
    os.makedirs(out_dir, exist_ok=True)
    for name, entries in fixtures():
        write_zip(os.path.join(out_dir, name), entries)
        print(name, sum(len(e[3]) for e in entries), "compressed bytes")

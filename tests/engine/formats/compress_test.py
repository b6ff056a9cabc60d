#!/usr/bin/env python3
"""The Unix compress decoder through tkhost: ncompress's streams of 10 to
16 bits in block mode over an input of text and random bytes that makes it
clear its table; the streams ncompress does not write in a decodable form
(9 bits, block mode off) and clears where the test wants them, from the
test's own writer (lzw_writer.py, whose 16-bit output is ncompress's byte
for byte); every one equal to what gzip -dc makes of it. Then the refused
streams (boxes 784, 785, 787) and a source whose magic is not compress's."""
import os
import random
import subprocess

from checks import check, finish
from uncompress_host import files, fresh, uncompress

import lzw_writer

WORK = os.environ['TK_WORK_DIR']


def mixed(size, seed):
    """Text with stretches of random bytes: the ratio drops at each, which
    makes ncompress clear its table."""
    rng = random.Random(seed)
    words = [b'compress ', b'table ', b'clear ', b'code\n', b'width ', b'group ']
    out = bytearray()
    while len(out) < size:
        out += b''.join(rng.choice(words) for _ in range(rng.randrange(2000, 20000)))
        out += bytes(rng.getrandbits(8) for _ in range(rng.randrange(5000, 40000)))
    return bytes(out[:size])


def decode(blob, name='out.bin'):
    source = os.path.join(WORK, 'source.Z')
    with open(source, 'wb') as f:
        f.write(blob)
    target = fresh('out')
    run = uncompress('gz', source, target, '--member', name)
    return run, files(target)


def gzip_dc(blob):
    return subprocess.run(['gzip', '-dc'], input=blob, capture_output=True).stdout


def ncompress_streams():
    data = mixed(1 << 20, 1)
    for bits in range(10, 17):
        blob = subprocess.run(['compress', '-c', '-b%d' % bits], input=data, capture_output=True,
                              check=True).stdout
        run, got = decode(blob)
        check('ncompress -b %d' % bits,
              run.code == 0 and run.result == -1 and got == {'out.bin': data} and
              gzip_dc(blob) == data, run)


def written_streams():
    data = mixed(300000, 2)
    text = data[:40000]
    check('the writer\'s -b 16 stream is ncompress\'s, byte for byte',
          lzw_writer.compress(text, 16) == subprocess.run(
              ['compress', '-c', '-b16'], input=text, capture_output=True).stdout)
    cases = [
        ('9 bits in block mode', dict(max_bits=9)),
        ('9 bits, block mode off', dict(max_bits=9, block_mode=False)),
        ('12 bits, block mode off', dict(max_bits=12, block_mode=False)),
        ('16 bits, block mode off', dict(max_bits=16, block_mode=False)),
        ('16 bits, clears in the middle', dict(max_bits=16, clear_after=[1000, 70000, 200000])),
        ('12 bits, a clear at once', dict(max_bits=12, clear_after=[1])),
    ]
    for label, options in cases:
        blob = lzw_writer.compress(data, **options)
        run, got = decode(blob)
        check('written stream: %s' % label,
              run.code == 0 and got == {'out.bin': data} and gzip_dc(blob) == data, run)
    run, got = decode(lzw_writer.compress(b''))
    check('no codes: an empty output', run.code == 0 and got == {'out.bin': b''}, run)


def codes(width, values):
    bits = 0
    count = 0
    out = bytearray()
    for v in values:
        bits |= v << count
        count += width
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits)
    return bytes(out)


def refused():
    bad_input = 'fehlerhafte Eingabe.'
    cases = [
        ('first code 300', b'\x1f\x9d\x90' + codes(9, [300, 65]), bad_input),
        ('first code 256 in block mode', b'\x1f\x9d\x90' + codes(9, [256, 65]), bad_input),
        ('a code beyond the table', b'\x1f\x9d\x90' + codes(9, [65, 66, 400]) + bytes(8),
         bad_input),
        ('reserved bits', b'\x1f\x9d\xd0' + codes(9, [65]), 'unbekannte Parameter'),
        ('width 17', b'\x1f\x9d\x91' + codes(9, [65]), 'mit zu vielen Bit komprimiert'),
    ]
    for label, blob, message in cases:
        run, got = decode(blob)
        check('refused: %s: box "%s", code 2, no output' % (label, message),
              run.code == 2 and run.result == 2 and run.boxes() == [(message, 0)] and got == {},
              (run, got))


def other_magic():
    data = mixed(100000, 3)
    blob = subprocess.run(['compress', '-c'], input=data, capture_output=True).stdout
    run, got = decode(b'AB' + blob[2:])
    check('a source starting neither 1F 8B nor 1F 9D is decoded as compress',
          run.code == 0 and got == {'out.bin': data}, run)


ncompress_streams()
written_streams()
refused()
other_magic()
finish()

#!/usr/bin/env python3
"""Round trips of the encryption schemes against the oracles.

Entries written by Info-ZIP zip and 7-Zip are decrypted by our schemes
(through tests/crypt_tool.exe, which makes the engine's calls), and entries
that our schemes write are put into archives that unzip and 7-Zip extract.
Where no tool writes a format (AE-1, the CryptoAPI scheme, strong
encryption), small Python models made with the `cryptography` package write
the fixtures and read ours.
"""
import json
import os
import random
import struct
import subprocess
import sys
import tempfile
import zlib

from crypt_models import (DOS_TIME, ae_model_encrypt, aes_extra, build_zip, capi_extra,
                          capi_model_decrypt, capi_model_encrypt, raw_deflate, strong_entry,
                          traditional_check_byte)

BIN = os.environ["TK_BINARY_DIR"]
SCRIPTS = os.environ["TK_SCRIPTS"]
TOOL = os.path.join(BIN, "tests", "crypt_tool.exe")
PASSWORD = b"SECRET"
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def tool(*args):
    out = subprocess.run([os.path.join(SCRIPTS, "wine-run"), TOOL] + [str(a) for a in args],
                         capture_output=True, text=True)
    if out.returncode != 0 or not out.stdout.strip():
        raise RuntimeError("crypt_tool %s: %s %s" % (args[:1], out.returncode, out.stderr))
    return json.loads(out.stdout.strip().splitlines()[-1])


def text_content(seed, words=20000):
    rnd = random.Random(seed)
    vocab = ["alpha", "beta", "gamma", "delta", "tarlok", "cipher", "zip", "entry"]
    return " ".join(rnd.choice(vocab) for _ in range(words)).encode()


def inflate(data):
    return zlib.decompressobj(-15).decompress(data)


def entry_of(path):
    """(archive bytes, data offset, compressed size, flags, crc, usize, time) of entry 0."""
    raw = open(path, "rb").read()
    import zipfile
    info = zipfile.ZipFile(path).infolist()[0]
    lh = info.header_offset
    n, e = struct.unpack("<HH", raw[lh + 26:lh + 30])
    ltime = struct.unpack("<H", raw[lh + 10:lh + 12])[0]
    return raw, lh + 30 + n + e, info.compress_size, info.flag_bits, info.CRC, info.file_size, ltime


def write_tmp(data, suffix=".zip"):
    fd, path = tempfile.mkstemp(suffix=suffix, dir=WORK)
    os.write(fd, data)
    os.close(fd)
    return path


def decrypt(path, offset, size, flags, *passwords, **kw):
    args = ["decrypt", "archive=" + path, "offset=%d" % offset, "size=%d" % size,
            "flags=%d" % flags] + ["%s=%s" % kv for kv in kw.items()]
    args += ["pw=" + p.hex() if p is not None else "nopw" for p in passwords]
    return tool(*args)


def seven_extract(path, password=PASSWORD):
    out = subprocess.run(["7z", "x", "-so", "-p" + password.decode(), path], capture_output=True)
    return out.returncode, out.stdout


def unzip_extract(path, password=PASSWORD):
    out = subprocess.run(["unzip", "-p", "-P", password.decode(), path], capture_output=True)
    return out.returncode, out.stdout


# --- traditional --------------------------------------------------------------

def wrong_traditional_password(raw, off, expected):
    """A wrong password that the check byte refuses (1 in 256 would pass)."""
    for i in range(1000):
        pw = b"wrong%d" % i
        if traditional_check_byte(pw, raw[off:off + 12]) != expected:
            return pw

def test_traditional():
    content = text_content(1)
    src = os.path.join(WORK, "f.txt")
    open(src, "wb").write(content)
    # Info-ZIP writes a data descriptor (check byte from the DOS time),
    # 7-Zip does not (check byte from the CRC).
    zip_path = os.path.join(WORK, "infozip.zip")
    subprocess.run(["zip", "-q", "-j", "-P", PASSWORD.decode(), zip_path, src], check=True)
    seven_path = os.path.join(WORK, "7zcrypto.zip")
    subprocess.run(["7z", "a", "-tzip", "-mem=ZipCrypto", "-p" + PASSWORD.decode(), seven_path,
                    src], check=True, capture_output=True)
    for path, expect_descriptor in ((zip_path, True), (seven_path, False)):
        raw, off, csize, flags, crc, usize, ltime = entry_of(path)
        check(bool(flags & 8) == expect_descriptor, "traditional: descriptor flag of " + path)
        eflags = 1 | (2 if flags & 8 else 0)
        r = decrypt(path, off, csize, eflags, PASSWORD, crc=crc, time=ltime)
        check(r["setup"] == [0], "traditional: %s set-up %s" % (path, r["setup"]))
        check(inflate(bytes.fromhex(r["data"])) == content, "traditional: %s content" % path)
        # A wrong password, then the right one: the header is not read again.
        expected = (ltime >> 8) if flags & 8 else (crc >> 24)
        check(traditional_check_byte(PASSWORD, raw[off:off + 12]) == expected,
              "traditional: model of the check byte")
        wrong = wrong_traditional_password(raw, off, expected)
        r = decrypt(path, off, csize, eflags, wrong, PASSWORD, crc=crc, time=ltime)
        check(r["setup"] == [1, 0] and r["reads"][-1] == 0,
              "traditional: %s retry %s %s" % (path, r["setup"], r["reads"]))
        r = decrypt(path, off, csize, eflags, None, crc=crc, time=ltime)
        check(r["setup"] == [1], "traditional: no password gives 1")

    # Ours, with and without a data descriptor, extract with unzip and 7-Zip.
    stream = raw_deflate(content)
    crc = zlib.crc32(content)
    for descriptor in (False, True):
        check_value = (DOS_TIME << 16) if descriptor else crc
        r = tool("encrypt", "scheme=2", "pw=" + PASSWORD.hex(), "check=%d" % check_value,
                 "in=" + write_tmp(stream, ".bin"), "chunk=777")
        data = bytes.fromhex(r["data"])
        check(r["header_size"] == 12 and len(data) == 12 + len(stream), "traditional: sizes")
        archive, _ = build_zip("f.txt", data, 8, 1 | (8 if descriptor else 0), crc, len(content),
                               descriptor=descriptor)
        path = write_tmp(archive)
        for name, extract in (("unzip", unzip_extract), ("7z", seven_extract)):
            rc, out = extract(path)
            check(rc == 0 and out == content,
                  "traditional: %s reads ours (descriptor %s) rc %d" % (name, descriptor, rc))


def test_aes():
    content = text_content(2)
    src = os.path.join(WORK, "a.txt")
    open(src, "wb").write(content)
    for bits in (128, 192, 256):
        for store in (False, True):
            path = os.path.join(WORK, "7z-aes%d-%d.zip" % (bits, store))
            subprocess.run(["7z", "a", "-tzip", "-mem=AES%d" % bits, "-p" + PASSWORD.decode()]
                           + (["-mx0"] if store else []) + [path, src],
                           check=True, capture_output=True)
            raw, off, csize, flags, crc, usize, ltime = entry_of(path)
            r = decrypt(path, off, csize, 0x101, PASSWORD, bits=bits)
            data = bytes.fromhex(r["data"])
            plain = data if store else inflate(data)
            check(r["setup"] == [0] and r["mac"] == 1 and plain == content,
                  "aes: 7-Zip AES-%d stored=%s: %s mac %s" % (bits, store, r["setup"], r["mac"]))
            if store:
                continue
            r = decrypt(path, off, csize, 0x101, b"wrong!", PASSWORD, bits=bits)
            salt = 4 * (bits // 64 - 1) + 4
            check(r["setup"] == [1, 0] and r["mac"] == 1,
                  "aes: wrong then right password %s" % r["setup"])
            # The retry takes nothing but the data (no salt, verifier again).
            check(r["reads"][1] <= csize - salt - 2 + (len(raw) - off - csize),
                  "aes: retry reads %s" % r["reads"])
            flipped = bytearray(raw)
            flipped[off + salt + 2 + 100] ^= 0x01
            fpath = write_tmp(bytes(flipped))
            r = decrypt(fpath, off, csize, 0x101, PASSWORD, bits=bits)
            check(r["setup"] == [0] and r["mac"] == 0, "aes: flipped byte authenticates")

        # Ours (AE-2) extract with 7-Zip.
        stream = raw_deflate(content)
        r = tool("encrypt", "scheme=1", "bits=%d" % bits, "pw=" + PASSWORD.hex(),
                 "in=" + write_tmp(stream, ".bin"), "chunk=1000", "seed=%d" % bits)
        mode = bits // 64 - 1
        data = bytes.fromhex(r["data"])
        extra = bytes.fromhex(r["extra"])
        check(r["header_size"] == 4 * mode + 6 and r["added"] == 10, "aes: header sizes %s" % r)
        check(extra == aes_extra(2, mode, 8), "aes: extra record %s" % r["extra"])
        check(len(data) == 4 * mode + 6 + len(stream) + 10, "aes: entry size")
        # The same salt from the same seed: byte-exact against the model.
        salt = data[:4 * mode + 4]
        check(data == ae_model_encrypt(stream, PASSWORD, salt, mode), "aes: model of ours")
        archive, _ = build_zip("a.txt", data, 99, 1, 0, len(content), extra=extra, version=51)
        rc, out = seven_extract(write_tmp(archive))
        check(rc == 0 and out == content, "aes: 7-Zip reads our AES-%d (rc %d)" % (bits, rc))

    # AE-1 from the model: the CRC is checked by the reader of the data.
    for mode in (1, 3):
        stream = raw_deflate(content)
        data = ae_model_encrypt(stream, PASSWORD, os.urandom(4 * mode + 4), mode)
        crc = zlib.crc32(content)
        archive, off = build_zip("a.txt", data, 99, 1, crc, len(content),
                                 extra=aes_extra(1, mode, 8), version=51)
        path = write_tmp(archive)
        r = decrypt(path, off, len(data), 0x101, PASSWORD, bits=64 * mode + 64)
        plain = inflate(bytes.fromhex(r["data"]))
        check(r["mac"] == 1 and zlib.crc32(plain) == crc, "aes: AE-1 mode %d" % mode)
        rc, out = seven_extract(path)
        check(rc == 0 and out == content, "aes: 7-Zip agrees with the AE-1 model")

    # A 128-byte password works, 129 bytes are refused when writing.
    long_pw = b"p" * 128
    r = tool("encrypt", "scheme=1", "bits=256", "pw=" + long_pw.hex(),
             "in=" + write_tmp(b"x" * 100, ".bin"))
    check("data" in r, "aes: 128-byte password")
    r = tool("encrypt", "scheme=1", "bits=256", "pw=" + (long_pw + b"p").hex(),
             "in=" + write_tmp(b"x" * 100, ".bin"))
    check(r.get("failure") == "zip" and r.get("code") == 16, "aes: 129-byte password %s" % r)


def test_cryptoapi():
    content = text_content(3, 3000)
    for bits in (128, 256):
        for size in (len(content), 1024, 1025, 16, 0):
            plain = content[:size]
            r = tool("encrypt", "scheme=0", "bits=%d" % bits, "pw=" + PASSWORD.hex(),
                     "in=" + write_tmp(plain, ".bin"), "chunk=300", "usecryptoapi=1")
            data = bytes.fromhex(r["data"])
            pad_len = 16 - size % 16
            check(r["header_size"] == 288 and r["added"] == pad_len and
                  len(data) == 288 + size + pad_len, "capi: sizes %d/%d %s" % (bits, size, r))
            check(bytes.fromhex(r["extra"]) == capi_extra(bits), "capi: extra %s" % r["extra"])
            # The model reads ours.
            ok, out = capi_model_decrypt(data, PASSWORD, bits)
            check(ok and out == plain, "capi: model reads ours %d/%d" % (bits, size))
            # We read ours, and the model's.
            for name, entry in (("ours", data), ("model", capi_model_encrypt(plain, PASSWORD, bits))):
                archive, off = build_zip("c.bin", entry, 99, 1, zlib.crc32(plain), size,
                                         extra=capi_extra(bits, method=0))
                path = write_tmp(archive)
                r = decrypt(path, off, len(entry), 0x1001, PASSWORD, bits=bits, erd=144, v=128)
                check(r["setup"] == [0] and bytes.fromhex(r["data"]) == plain,
                      "capi: we read %s %d/%d: %s" % (name, bits, size, r["setup"]))
    # A wrong password, then the right one without reading the header again.
    entry = capi_model_encrypt(content, PASSWORD, 256)
    archive, off = build_zip("c.bin", entry, 99, 1, 0, len(content), extra=capi_extra(256))
    path = write_tmp(archive)
    r = decrypt(path, off, len(entry), 0x1001, b"wrong!", PASSWORD, bits=256, erd=144, v=128)
    check(r["setup"] == [1, 0] and bytes.fromhex(r["data"]) == content,
          "capi: retry %s" % r["setup"])
    # Entries outside the scheme's limits are refused before anything is read.
    for kw in (dict(bits=256, erd=145, v=128), dict(bits=192, erd=144, v=128),
               dict(bits=256, erd=144, v=145)):
        r = decrypt(path, off, len(entry), 0x1001, PASSWORD, **kw)
        check(r["setup"] == [63] and r["reads"] == [0], "capi: refused %s: %s" % (kw, r))
    # Without the CryptoAPI functions: 61 when reading, error 16 when writing.
    r = decrypt(path, off, len(entry), 0x1001, PASSWORD, bits=256, erd=144, v=128, unbind=1)
    check(r["setup"] == [61], "capi: no functions %s" % r["setup"])
    r = tool("encrypt", "scheme=0", "bits=256", "pw=" + PASSWORD.hex(),
             "in=" + write_tmp(b"abc", ".bin"), "unbind=1")
    check(r.get("failure") == "zip" and r.get("code") == 16, "capi: refused writer %s" % r)


def test_strong():
    content = text_content(4, 2000)
    crc, usize = zlib.crc32(content), len(content)
    cases = [
        # (what, entry arguments, expected set-up results, password(s))
        ("AES-128", dict(), [0]),
        ("AES-192", dict(bits=192), [0]),
        ("AES-256", dict(bits=256), [0]),
        ("IV from CRC and size", dict(iv_size=0, crc=crc, usize=usize), [0]),
        ("two recipients", dict(rcount=2), [0]),
        ("3DES random data", dict(tdes=True, bits=256), [0]),
        ("header one byte too long", dict(extra_size=1), [63]),
        ("AES-128 id with 256 bits", dict(bits=256, alg=0x660E), [63]),
        ("3DES file algorithm", dict(alg=0x6603), [63]),
        ("certificates only", dict(flags=2), [63]),
        ("format 2", dict(fmt=2), [63]),
        ("IV of 20 bytes", dict(iv_size=20), [63]),
        ("pad byte above 16", dict(bad_pad=bytes([17]) * 16), [1]),
        ("pad bytes differ", dict(bad_pad=bytes([3] * 15 + [4])), [1]),
    ]
    for what, kw, expect in cases:
        entry = strong_entry(content, PASSWORD, **kw)
        archive, off = build_zip("s.txt", entry, 0, 0x41, crc, usize)
        path = write_tmp(archive)
        r = decrypt(path, off, len(entry), 0x201, PASSWORD, crc=crc, usize=usize)
        check(r["setup"] == expect, "strong: %s: %s" % (what, r["setup"]))
        if expect == [0]:
            check(bytes.fromhex(r["data"]) == content, "strong: %s: data" % what)
    # The IV built from the entry: another CRC makes the right password fail.
    entry = strong_entry(content, PASSWORD, iv_size=0, crc=crc, usize=usize)
    archive, off = build_zip("s.txt", entry, 0, 0x41, crc, usize)
    path = write_tmp(archive)
    r = decrypt(path, off, len(entry), 0x201, PASSWORD, crc=crc ^ 1, usize=usize)
    check(r["setup"] == [1], "strong: changed CRC %s" % r["setup"])
    # A wrong password, then the right one: the header is read once.
    r = decrypt(path, off, len(entry), 0x201, b"wrong!", PASSWORD, crc=crc, usize=usize)
    check(r["setup"] == [1, 0] and bytes.fromhex(r["data"]) == content,
          "strong: retry %s" % r["setup"])
    r = decrypt(path, off, len(entry), 0x201, None, crc=crc, usize=usize)
    check(r["setup"] == [1], "strong: no password %s" % r["setup"])
    # A pad byte of 0 removes nothing: the random data is then 32 bytes.
    entry = strong_entry(content, PASSWORD, bad_pad=bytes(16))
    archive, off = build_zip("s.txt", entry, 0, 0x41, crc, usize)
    r = decrypt(write_tmp(archive), off, len(entry), 0x201, PASSWORD, crc=crc, usize=usize)
    check(r["setup"] == [1], "strong: pad byte 0 keeps the block (another key) %s" % r["setup"])


if __name__ == "__main__":
    with tempfile.TemporaryDirectory(prefix="crypt-oracle-") as WORK:
        for test in (test_traditional, test_aes, test_cryptoapi, test_strong):
            print("==", test.__name__)
            test()
    if failures:
        print("%d failures" % len(failures))
        sys.exit(1)
    print("all passed")

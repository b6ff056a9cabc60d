"""Models of the encrypted entry formats, written with Python and the
`cryptography` package, for the tests that need entries no tool writes
(AE-1, the CryptoAPI scheme, strong encryption, a traditional entry of
chosen bytes) and one-entry archives around them: the encryption round
trips (crypt_oracle_test.py) and the engine's extraction tests."""
import hashlib
import hmac
import os
import struct
import zlib

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
except ImportError:  # older releases keep it with the others
    TripleDES = algorithms.TripleDES


def raw_deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.finalize() if hasattr(c, "finalize") else c.compress(data) + c.flush()



DOS_TIME, DOS_DATE = 0x6A5B, 0x5A91


def build_zip(name, entry_data, method, flags, crc, usize, extra=b"", descriptor=False,
              version=20):
    """A one-entry archive; returns (bytes, offset of the entry's data)."""
    name = name.encode()
    csize = len(entry_data)
    lcrc, lcs, lus = (0, 0, 0) if descriptor else (crc, csize, usize)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, version, flags, method, DOS_TIME, DOS_DATE,
                        lcrc, lcs, lus, len(name), len(extra)) + name + extra
    out = local + entry_data
    if descriptor:
        out += struct.pack("<IIII", 0x08074B50, crc, csize, usize)
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, version, version, flags, method,
                          DOS_TIME, DOS_DATE, crc, csize, usize, len(name), len(extra), 0, 0, 0,
                          0x20, 0) + name + extra
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(out), 0)
    return out + central + end, len(local)



# --- traditional ------------------------------------------------------------------

def _crc_byte(c, b):
    return zlib.crc32(bytes([b]), c ^ 0xFFFFFFFF) ^ 0xFFFFFFFF


def _traditional_keys(password):
    keys = [0x12345678, 0x23456789, 0x34567890]
    for b in password:
        _update_keys(keys, b)
    return keys


def _update_keys(keys, b):
    keys[0] = _crc_byte(keys[0], b)
    keys[1] = ((keys[1] + (keys[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
    keys[2] = _crc_byte(keys[2], keys[1] >> 24)


def _keystream_byte(keys):
    t = (keys[2] | 2) & 0xFFFF
    return ((t * (t ^ 1)) >> 8) & 0xFF


def traditional_check_byte(password, header):
    """The 12th plain byte of a traditional header under password."""
    keys = _traditional_keys(password)
    plain = 0
    for c in header:
        plain = c ^ _keystream_byte(keys)
        _update_keys(keys, plain)
    return plain


def traditional_encrypt(plain, password, check_byte):
    """Entry data under the traditional cipher: the 12-byte header (random
    bytes, the check byte last) and the data."""
    keys = _traditional_keys(password)
    out = bytearray()
    for b in os.urandom(11) + bytes([check_byte]) + plain:
        out.append(b ^ _keystream_byte(keys))
        _update_keys(keys, b)
    return bytes(out)


# --- AES ------------------------------------------------------------------------

def ae_model_encrypt(plain, password, salt, mode):
    """AE-x entry data: salt, verifier, AES-CTR (little-endian counter from 1), 10-byte code."""
    k = 8 * mode + 8
    derived = hashlib.pbkdf2_hmac("sha1", password, salt, 1000, 2 * k + 2)
    key, mac_key, verifier = derived[:k], derived[k:2 * k], derived[2 * k:]
    ecb = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    stream = b"".join(ecb.update(struct.pack("<QQ", i + 1, 0))
                      for i in range((len(plain) + 15) // 16))
    cipher = bytes(a ^ b for a, b in zip(plain, stream))
    code = hmac.new(mac_key, cipher, hashlib.sha1).digest()[:10]
    return salt + verifier + cipher + code


def aes_extra(version, mode, method):
    return struct.pack("<HHH2sBH", 0x9901, 7, version, b"AE", mode, method)



# --- the CryptoAPI scheme --------------------------------------------------------

def expand_key(secret, n):
    """The key that CryptDeriveKey makes from a SHA-1 hash for AES and 3DES."""
    h = hashlib.sha1(secret).digest()
    b1 = bytes(x ^ y for x, y in zip(b"\x36" * 64, h + b"\0" * 44))
    b2 = bytes(x ^ y for x, y in zip(b"\x5c" * 64, h + b"\0" * 44))
    return (hashlib.sha1(b1).digest() + hashlib.sha1(b2).digest())[:n]


def cbc(key, iv, data, encrypt, algorithm=algorithms.AES):
    c = Cipher(algorithm(key), modes.CBC(iv))
    ctx = c.encryptor() if encrypt else c.decryptor()
    return ctx.update(data) + ctx.finalize()


def pad(data, block=16):
    n = block - len(data) % block
    return data + bytes([n]) * n


def capi_model_encrypt(plain, password, bits):
    k = bits // 8
    iv, random_data = os.urandom(16), os.urandom(128)
    erd = cbc(expand_key(password, k), iv, pad(random_data), True)
    check_data = os.urandom(124)
    check_data += struct.pack("<I", zlib.crc32(check_data))
    body = cbc(expand_key(random_data, k), iv, pad(check_data + plain), True)
    return iv + erd + body


def capi_model_decrypt(data, password, bits, erd_size=144):
    k = bits // 8
    iv, erd, body = data[:16], data[16:16 + erd_size], data[16 + erd_size:]
    random_data = cbc(expand_key(password, k), iv, erd, False)
    random_data = random_data[:-random_data[-1]]
    plain = cbc(expand_key(random_data, k), iv, body, False)
    plain = plain[:-plain[-1]]
    check_data = plain[:128]
    ok = struct.unpack("<I", check_data[124:])[0] == zlib.crc32(check_data[:124])
    return ok, plain[128:]


def capi_extra(bits, erd=144, v=128, method=8):
    return struct.pack("<HHH2sHHHH", 0x9901, 12, 1, b"TK", bits, method, erd, v)



# --- strong encryption -------------------------------------------------------------

ALG = {128: 0x660E, 192: 0x660F, 256: 0x6610}


def strong_entry(plain, password, bits=128, iv_size=16, crc=0, usize=0, rcount=0,
                 alg=None, flags=1, fmt=3, extra_size=0, tdes=False, bad_pad=None,
                 v_data=None):
    """A decryption header and data as the published format lays them out."""
    k = bits // 8
    if iv_size == 0:
        iv = struct.pack("<IQ", crc, usize) + b"\0" * 4
        iv_len = 12
    else:
        iv = os.urandom(iv_size)
        iv_len = iv_size
    iv16 = (iv + b"\0" * 16)[:16]
    random_data = os.urandom(16)
    if tdes:
        flags |= 0x4000
        erd = cbc(expand_key(password, 24), iv16[:8], pad(random_data, 8), True, TripleDES)
    else:
        padded = pad(random_data)
        if bad_pad is not None:
            padded = random_data + bad_pad
        erd = cbc(expand_key(password, k), iv16, padded, True)
    file_key = expand_key(iv[:iv_len] + random_data, k)
    check_data = v_data if v_data is not None else os.urandom(12)
    check_data += struct.pack("<I", zlib.crc32(check_data))
    body = cbc(file_key, iv16, pad(check_data + plain), True)
    v_enc, data = body[:len(check_data)], body[len(check_data):]
    recipients = b""
    if rcount:
        recipients = struct.pack("<HH", 0x8004, 20) + b"".join(
            struct.pack("<H", 20) + os.urandom(20) for _ in range(rcount))
    inner = struct.pack("<HHHHH", fmt, alg if alg is not None else ALG[bits], bits, flags,
                        len(erd)) + erd + struct.pack("<I", rcount) + recipients + \
        struct.pack("<H", len(v_enc)) + v_enc
    header = struct.pack("<H", iv_size) + (iv if iv_size else b"") + \
        struct.pack("<I", len(inner) + extra_size) + inner + b"\0" * extra_size
    return header + data


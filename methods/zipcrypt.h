// Entry encryption: the dispatcher between the compressors and decoders and
// the encryption schemes (the traditional cipher itself is traditional_crypt).
//
//   scheme 0  the CryptoAPI scheme (cryptoapi_scheme.h)     write and read
//   scheme 1  AES, AE-1/AE-2 (aes_entry.h)                  write AE-2, read
//   scheme 2  traditional PKWARE encryption (traditional_crypt.h)  write and read
//   scheme 3  none
//   -         strong encryption, 0x0017 (strong_decrypt.h)  read only
//
// The dispatcher includes the schemes; a scheme reads the entry and the
// password from crypt_entry.h, below them all, and never this file. One
// entry is encrypted or decrypted at a time; the state is process-wide. The
// stub's build holds the traditional cipher and the AES decryption only.
#pragma once

#include <stdint.h>

#include "crypt_entry.h"
#include "decrypt_setup.h"
#include "traditional_crypt.h"

class TkExtraType;
struct SpanFile;

constexpr int32_t kSchemeCryptoApi = 0;
constexpr int32_t kSchemeAes = 1;
constexpr int32_t kSchemeTraditional = 2;
constexpr int32_t kSchemeNone = 3;

// Decrypts a buffer of the current entry in place by the entry's scheme;
// the block-cipher schemes may shorten *size (padding at the entry's end).
bool decrypt_buffer(uint8_t* buffer, uint32_t* size);

// After an entry's data: true when no AES decryptor exists, else whether
// the entry's authentication code matches.
bool check_aes_authentication();
// Deletes the contexts of all schemes (the end of a run, or between
// entries).
void release_crypt_contexts();

#if defined(TK_STUB_BUILD)
// The stub reads the 12 header bytes itself; 0 when the check byte matches
// (the decryption keys are then set up for the data), -1 when not.
int32_t check_traditional_header(const uint8_t header[kTraditionalHeaderSize]);
#else
// Scheme and key length of new entries (set per run by the zip side).
extern int32_t encryption_scheme;
extern uint16_t aes_key_bits;

// Zip side.
uint32_t begin_encryption(const char* password);
TkExtraType* make_crypt_extra_field(uint16_t method);
uint32_t crypt_header_size();
void write_crypt_header(const char* password, uint32_t* header_size, uint32_t check,
                        SpanFile* out);
bool write_encrypted(uint8_t* buffer, uint64_t size, uint64_t count, SpanFile* out);
bool finish_encrypted_entry(SpanFile* out, uint64_t* bytes_added);

// The zip run's start: scheme and key length of new entries from the
// request's encryption field (0 none, 1 traditional, 2/3/4 AES with 128,
// 192, 256 bits; "UseCryptoAPI" 1 turns 2 and 4 into the CryptoAPI scheme
// and refuses 3). Refuses with ZipError::kBadRequest, before anything is
// written, a CryptoAPI scheme whose provider is missing and a password
// the scheme cannot take. Another field value is an internal failure.
void set_run_encryption(int32_t encryption, const char* password);

// Whether the scheme of new entries can take this password: AES keys are
// derived from at most 128 bytes. The zip side refuses a longer one at the
// start of the run (kBadRequest) rather than writing entries nobody can open.
bool crypt_password_usable(const char* password);

// Read side: the set-up of the entry's scheme (retry 1: with another
// password, the header already read). Once the scheme is ready, the entry's
// bytes already in the host's input buffer, read in clear, are decrypted in
// place.
DecryptSetup begin_decryption(int32_t retry);
bool check_traditional_header(const uint8_t header[kTraditionalHeaderSize]);
#endif

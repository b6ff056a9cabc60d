// The host of the encryption tests: the engine's side of the ciphers in
// memory, on the methods' test host (test_host.h), which it links. The
// archive is a byte vector read in refills of a chosen size; the refill
// decrypts the entry's bytes as the engine's does (the scheme's context for
// AES, CryptoAPI and strong encryption, the traditional cipher otherwise)
// unless decryption is paused; the zip side's span file collects written
// bytes and can be made to fail.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace crypt_host {

// Starts reading an entry whose compressed data begins at offset of the
// archive and is size bytes long (the local header has just been read).
void start_entry(const std::vector<uint8_t>& archive, uint64_t offset, uint64_t size,
                 uint32_t refill = 16384);
// Archive bytes read so far (refills and repositionings).
uint64_t archive_reads();
// The decryption set-up as the extraction driver calls it, then the entry's
// data taken byte by byte until the input ends (the decoder's view).
std::vector<uint8_t> read_entry_data();
// Ends the entry as the extraction driver does (gives back held input).
void end_entry();

// The span file: bytes written, records kept together (offset, length),
// and a failure after a number of bytes (-1: never).
std::vector<uint8_t>& written();
std::vector<std::pair<size_t, size_t>>& kept_records();
void fail_writes_after(int64_t bytes);

// The setting "UseCryptoAPI" as profile_int reads it.
void set_use_cryptoapi(int32_t value);
// How often profile_int was asked.
int32_t profile_reads();

// The last failure recorded by a failure service inside expect_failure.
struct Failure {
  bool happened = false;
  std::string kind;  // "assert", "api", "oom", "zip"
  std::string file;
  int32_t code = 0;  // line, or the engine error
};
template <class F>
Failure expect_failure(F fn);
Failure run_guarded(void (*fn)(void*), void* arg);

}  // namespace crypt_host

template <class F>
crypt_host::Failure crypt_host::expect_failure(F fn) {
  return run_guarded([](void* p) { (*static_cast<F*>(p))(); }, &fn);
}

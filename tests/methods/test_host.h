// The test host of the entry methods: supplies the services of
// methods/method_host.h from memory, so that every method can be tested
// without the engine or the stub.
//
// Input behaves as the engine's reader does: the entry's compressed data is
// delivered in refills of a chosen size, followed (in the buffer) by bytes
// that lie beyond the entry, which the decoder must not take; asking beyond
// the entry returns -1, and the second such request sets the end-of-data
// flag; repositioning reads the buffer's unread bytes again. A read failure can be planted at an offset. Output is captured with
// the target selector of each flush. The failure services record file and
// line and escape to the innermost expect_failure by a C++ exception, so
// that the decoders' own clean-up runs as it would for the engine's cancel.
#pragma once

#include "method_host.h"

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace test_host {

struct Flush {
  uint32_t count;
  int32_t target;
};

struct Failure {
  bool happened = false;
  bool out_of_memory = false;
  std::string kind;  // "assert", "oom", or the kind given to fail
  std::string file;
  int32_t line = 0;  // or the code given to fail
};

// Starts a new entry: compressed data, the bytes that follow it in the
// archive, the refill size (the engine's is 16,384), the output limit.
void start_entry(const std::vector<uint8_t>& data,
                 const std::vector<uint8_t>& after = {},
                 uint32_t refill = 16384,
                 uint64_t output_limit = kNoOutputLimit);

// A refill that would deliver the entry byte at this offset fails instead.
void fail_read_at(uint64_t offset);

// Everything decoded so far for the entry, and the flushes that brought it.
const std::vector<uint8_t>& output();
const std::vector<Flush>& flushes();
// CRC-32 over the output, kept as the engine's flush_output keeps it.
uint32_t output_crc();

// Texts printed through host_printf / host_print_coded, and their codes.
const std::vector<std::string>& printed();
const std::vector<int32_t>& printed_codes();

// Entry bytes taken by the decoder so far (refilled less still buffered).
uint64_t bytes_consumed();
// Input bytes beyond the entry still in the buffer (held back), untouched.
uint32_t bytes_held_back();

// Until the next start_entry, output goes into buffer (size bytes, made by
// the caller) instead of output(), with no CRC and no record of flushes: a
// benchmark times the decoder alone. captured() counts the bytes delivered,
// those beyond size included (they are dropped).
void capture_into(uint8_t* buffer, size_t size);
size_t captured();

// Makes flush_output answer 50 (a write failure) from now on.
void fail_writes(bool on);

// Calls made at the start of flush_output / host_print_coded, for tests of
// the decoder's fault guard; null for none. echo_printed copies every
// printed text to stderr (a death test sees nothing else).
void set_flush_hook(void (*hook)());
void set_print_hook(void (*hook)());
void echo_printed(bool on);

// Runs fn; when a failure service is called inside it, returns what it
// recorded (happened = true) instead of ending the program.
Failure expect_failure(const std::function<void()>& fn);
// The failure path of the services that a host built on this one adds.
[[noreturn]] void fail(const char* kind, const char* file, int32_t code);

#if !defined(TK_STUB_BUILD)
// The engine's refill decryption: each refill of entry bytes goes through
// decrypt unless pause_input_decryption is in force. decrypt sees the
// entry's bytes at input_pointer / input_count, may shorten input_count,
// and returns false when none are left (the end of the data). Null: none.
void set_input_decryption(bool (*decrypt)());
// Archive bytes brought into the buffer since start_entry, those read again
// after reposition_archive_input included.
uint64_t archive_reads();
#endif

}  // namespace test_host

// The engine's fault guard around Deflate decoding: an access violation or a
// division by zero while blocks decode ends the process with exit code 2
// after message 969 (coded 99) names the entry; if that report faults too, a
// plain box says the same. A C++ exception from the host (the cancel code)
// passes through unchanged and leaves the decoder usable.
#include "inflate.h"

#include "decoder_guard.h"
#include "deflate_stream.h"
#include "test_host.h"

#include <gtest/gtest.h>

namespace {

// More than one window, so that a full window is flushed inside the guard.
std::vector<uint8_t> big_stream() {
  BitWriter w;
  for (int i = 0; i < 17; ++i) stored_block(w, i == 16, std::vector<uint8_t>(65535, uint8_t(i)));
  return w.finish();
}

void write_through_null() {
  volatile int* volatile p = nullptr;
  *p = 1;
}

void divide_by_zero() {
  volatile int zero = 0;
  volatile int x = 1000003 / zero;
  (void)x;
}

void decode_big(void (*flush_hook)(), void (*print_hook)() = nullptr) {
  test_host::start_entry(big_stream());
  decoder_entry.name = "big.bin";
  test_host::echo_printed(true);
  test_host::set_flush_hook(flush_hook);
  test_host::set_print_hook(print_hook);
  inflate_entry(false);
}

TEST(InflateGuardDeathTest, MachineFaultsEndTheProcessWithCode2) {
  EXPECT_TRUE(is_decoder_fault(0xC0000005u));
  EXPECT_TRUE(is_decoder_fault(0xC0000094u));
  EXPECT_FALSE(is_decoder_fault(0xC00000FDu));  // stack overflow is not ours

  EXPECT_EXIT(decode_big(write_through_null), ::testing::ExitedWithCode(2),
              "99. Tarlok kann die Datei big.bin nicht extrahieren");
  EXPECT_EXIT(decode_big(divide_by_zero), ::testing::ExitedWithCode(2),
              "99. Tarlok kann die Datei big.bin nicht extrahieren");
  // The report faults as well: the plain box.
  EXPECT_EXIT(decode_big(write_through_null, write_through_null), ::testing::ExitedWithCode(2),
              "Tarlok: Tarlok kann die Datei big.bin nicht extrahieren");
}

TEST(InflateGuardTest, HostExceptionsPassThrough) {
  bool caught = false;
  try {
    decode_big([] { throw 0; });
  } catch (int code) {
    caught = code == 0;
  }
  EXPECT_TRUE(caught);
  test_host::set_flush_hook(nullptr);
  test_host::echo_printed(false);

  BitWriter w;
  stored_block(w, true, {'o', 'k'});
  test_host::start_entry(w.finish());
  EXPECT_EQ(inflate_entry(false), kInflateOk);
  EXPECT_EQ(test_host::output(), (std::vector<uint8_t>{'o', 'k'}));
  inflate_release();
}

}  // namespace

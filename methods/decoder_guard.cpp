// The Deflate decoder's fault guard (decoder_guard.h). The only file of the
// decoders that includes a Windows header: the guard exists only in the
// engine's build for Windows.
#include "decoder_guard.h"

#include "method_host.h"

bool is_decoder_fault(uint32_t exception_code) {
  return exception_code == 0xC0000005u || exception_code == 0xC0000094u;
}

#if defined(_WIN32) && !defined(TK_STUB_BUILD)

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

namespace {

const char kSourceName[] = "decoder_guard";

// One entry is decoded at a time, on the caller's thread.
volatile LONG guard_armed;
volatile LONG guard_reporting;
PVOID guard_handle;

constexpr uint32_t kMessageCannotExtract = 969;
constexpr int32_t kCodeFatal = 99;

[[noreturn]] void report_fault_in_box() {
  char text[1260];
  int n = snprintf(text, sizeof text, message_text(kMessageCannotExtract),
                   decoder_entry.name ? decoder_entry.name : "");
  if (n < 0 || n >= int(sizeof text)) report_assert_failure(kSourceName, __LINE__);
  host_message_box(text, "Tarlok", MB_ICONSTOP);
  exit(2);
}

LONG CALLBACK decoder_fault_handler(EXCEPTION_POINTERS* info) {
  if (!guard_armed) return EXCEPTION_CONTINUE_SEARCH;
  if (!is_decoder_fault(info->ExceptionRecord->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
  // A fault while the report itself runs falls back to a plain box.
  if (InterlockedExchange(&guard_reporting, 1)) report_fault_in_box();
  host_print_coded(kCodeFatal, message_text(kMessageCannotExtract),
                   decoder_entry.name ? decoder_entry.name : "");
  exit(2);
}

}  // namespace

DecoderFaultGuard::DecoderFaultGuard() {
  if (!guard_handle) {
    guard_handle = AddVectoredExceptionHandler(1, decoder_fault_handler);
    if (!guard_handle) report_assert_failure(kSourceName, __LINE__);
  }
  was_armed_ = InterlockedExchange(&guard_armed, 1) != 0;
}

DecoderFaultGuard::~DecoderFaultGuard() {
  if (!was_armed_) InterlockedExchange(&guard_armed, 0);
}

#else

DecoderFaultGuard::DecoderFaultGuard() : was_armed_(false) {}
DecoderFaultGuard::~DecoderFaultGuard() {}

#endif

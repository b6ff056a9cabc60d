// The engine's fault guard around Deflate decoding: while a guard object
// lives, an access violation or an integer division by zero ends the host
// process with exit code 2 after message 969 names the entry. Other faults
// and every C++ exception pass on unchanged.
//
// GCC cannot unwind out of a hardware fault, so the guard is a vectored
// exception handler that reports and ends the process from inside the
// fault, armed only for the guard's lifetime. Builds without Windows (the
// stub's has no guard, native fuzzing builds) get an empty guard.
#pragma once

#include <stdint.h>

// The fault codes the guard acts on: access violation, integer division by
// zero.
bool is_decoder_fault(uint32_t exception_code);

class DecoderFaultGuard {
 public:
  DecoderFaultGuard();
  ~DecoderFaultGuard();
  DecoderFaultGuard(const DecoderFaultGuard&) = delete;
  DecoderFaultGuard& operator=(const DecoderFaultGuard&) = delete;

 private:
  bool was_armed_;
};

// The engine's answer to an internal failure: a broken assertion, a Windows
// call that failed where it must not, a bounded copy or print that failed, a
// text too long for its buffer. Every one ends the host process: the host's
// hook is told, one report is shown through the host's message-box
// callback (captioned "Tarlok Internal Failure", stop icon), and the process
// exits with 999. The four entries are the engine's definitions of the
// failure services of common/failure.h, which the common library and the
// methods call under fixed names.
//
// Kept in a library of its own (tk_engine_failure) so that tests of the
// engine can link tests/common/failure_double.cpp in its place.
#pragma once

#include "failure.h"

#include <windows.h>

#include <stdint.h>

// A machine fault as the engine's interface names it: the fault's code and
// the faulting thread's processor context.
//
// The Windows compilers' structured-exception translator has no counterpart
// in this toolchain (GCC cannot unwind out of a hardware fault), so nothing
// throws a TkGPFault: the Deflate decoder's fault guard (decoder_guard.h) is
// the one place that catches machine faults. A fault anywhere else ends the
// host process the way Windows ends it.
struct TkGPFault {
  uint32_t exception_code;
  CONTEXT context;
};

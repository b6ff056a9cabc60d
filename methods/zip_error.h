// The engine's error codes: what a zip-side run ends with (the request's
// result), what the engine's record readers and writers return (kOk,
// kUnexpectedEnd, kBadStructure, kReadError, kWriteError, kCannotOpen,
// kUnsupported), and what the methods raise in the engine's build. The
// numbers are the engine's interface (a host sees them as results) and
// index its table of messages; a thrown engine error is an int.
#pragma once

#include <stdint.h>

// No operation raises 1, 6, 7, 8, 28 or 29; their message is one blank.
enum class ZipError : int32_t {
  kOk = 0,                    // never reported
  kReserved1 = 1,
  kUnexpectedEnd = 2,         // the archive file ends early
  kBadStructure = 3,          // the archive's records do not fit together
                              // (the message speaks of an old archive too large)
  kOutOfMemory = 4,
  kInternalLogic = 5,         // raise_internal_error, with its detail
  kReserved6 = 6,
  kReserved7 = 7,
  kReserved8 = 8,
  kInterrupted = 9,           // a cancel with the run's own code
  kTemporaryFile = 10,        // the temporary file cannot be made or written
  kReadError = 11,            // reading or seeking an input file failed
  kNothingToDo = 12,          // no file matches the request
  kMissingArchive = 13,       // the archive is missing or empty
  kWriteError = 14,           // writing the output failed (disk full)
  kCannotCreate = 15,         // the output file cannot be created
  kBadRequest = 16,           // the request is invalid
  kTooManyFiles = 17,
  kCannotOpen = 18,           // a file is missing, not permitted or in use
  kCannotDeleteFiles = 19,
  kCannotDeleteFolder = 20,
  kFormatFailed = 21,         // formatting the target disk failed
  kUnsupported = 22,          // a method or version the engine does not take
  kNewArchiveTooLarge = 23,
  kSeekError = 24,            // the output cannot be repositioned
  kOldArchiveTooLarge = 25,
  kCannotRenamePart = 26,
  kNotRemovable = 27,         // no removable disk, or one not supported
  kReserved28 = 28,
  kReserved29 = 29,
  kDiscWriter = 30,           // the CD or DVD writer failed
  kAesUnavailable = 31,       // the file cannot be encrypted with AES
  kArchiveReadOnly = 32,
  kMediumWriteProtected = 33,
  kNameTooLong = 34,          // a name given directly is too long
  kCancelled = 99,            // the user's cancel; raised without a detail
};

#if !defined(TK_STUB_BUILD) && !defined(TK_BUILDER_BUILD)
// The engine's raise: reports the code once (with a detail text, or none)
// and throws it as an int; never returns. The engine supplies it; the
// methods' tests supply doubles.
[[noreturn]] void raise_zip_error(ZipError code, const char* detail);
// raise_zip_error with kInternalLogic and the detail.
[[noreturn]] void raise_internal_error(const char* detail);
#endif

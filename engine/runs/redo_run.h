// RedoRun: the state of one re-encryption run (the export redozip), in one
// record. The run encrypts every entry of an archive with one password and
// one cipher: the entry's stored (compressed) bytes are decrypted when they
// were encrypted and encrypted again, never decompressed for the result.
// What cannot or need not change is copied as it stands and counted.
#pragma once

#include "unzip/unzip_run_state.h"

#include <stdint.h>

struct EngineFile;
struct SpanFile;

// The kinds of entry the run tells apart.
enum class RedoKind : int32_t {
  kPlain = 0,
  kTraditional = 1,
  kStrongAes = 3,  // strong encryption with an AES algorithm
  kAes = 4,        // AE-1 or AE-2
};

struct RedoRun {
  // The password that opened the last encrypted entry (tried first for the
  // next one) and the password of the result; owned, freed by the run.
  char* old_password = nullptr;
  char* new_password = nullptr;
  bool aes_target = false;
  uint16_t target_key_bits = 0;
  bool descriptors = false;  // "ForceExtendedLocalHeaders": bit 3 and a descriptor

  // The counts redozip hands back: done, and the three kinds of problem.
  uint32_t done = 0;
  uint32_t kept = 0;  // nothing to do: folders, entries already as asked
  uint32_t unhandled = 0;
  uint32_t no_password = 0;
  uint32_t crc_failed = 0;

  // The entry being processed.
  RedoKind kind = RedoKind::kPlain;
  uint16_t real_method = 0;
  uint32_t old_header = 0;   // encryption header in front of its data
  uint32_t old_trailer = 0;  // authentication code behind it
  bool need_crc_test = false;

  // The test of an entry through the extraction (quiet, in test mode).
  UnzipRun test;

  FidString output;  // the new file in the work folder
  SpanFile* out = nullptr;
  EngineFile* source = nullptr;  // the archive, for the entries copied unchanged
  uint32_t zone = 0;
  uint8_t* window = nullptr;  // decrypted bytes on their way to the cipher
  uint32_t filled = 0;        // bytes in the window
  uint64_t data_start = 0;    // where the entry's data begins in the new file
  bool write_failed = false;  // a write of the window failed while the entry was tested
  bool all_loaded = false;    // the test brought every byte of the entry's data in
  bool written = false;       // the entry was written while it was tested

  uint32_t problems() const { return crc_failed + no_password + unhandled; }
};

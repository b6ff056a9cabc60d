// The builder's own walk over a Zip archive's records, before anything is
// written: it refuses what no stub can extract and learns what the build
// needs (the stub's decoders, encryption, 8.3 names, the total size, where
// the end record lies). The build runs it a second time over the finished
// file, from the archive's start, to find the end record at its final offset.
//
// Refused: archives that need Zip64 (by their evidence: a saturated size or
// offset, disk 0xFFFF, a Zip64 extra field or end record), spanned
// archives, entries that begin on another disk, names over 200 bytes,
// strong encryption, and methods other than stored, Deflate, Deflate64 and
// PPMd (an AES entry counts by the method its AES block names). Every
// refusal shows its box and then throws kScanRefused; the caller closes the
// scan handle.
//
// Every size and offset read from the archive is checked against the file's
// size before it is skipped: a crafted value gives the read-error box.
#pragma once

#include "fidstring.h"

#include <windows.h>

// Thrown (as an int) after a refusal's box was shown.
constexpr int kScanRefused = 2;

// The longest entry name the builder accepts, in bytes.
constexpr uint32_t kScanNameLimit = 200;

// What the scan keeps between its calls. Its results for the build stand
// in BuildSettings (encrypted) and BuildOptions (long_names,
// needed_decoders, total_size, end_record_offset).
struct ScanState {
  HANDLE handle = INVALID_HANDLE_VALUE;  // the archive, or the new file on the rescan
  FidString path;                 // named by the read-error box
  bool for_wizard_page = false;   // the wizard's archive page validates
  bool holds_isdel = false;       // an entry "_isdel.exe"
  bool holds_setup_ins = false;   // an entry "setup.ins"
  bool replace_agreed = false;    // the author agreed to replace the .EXE
  bool encryption_hint_shown = false;
};

extern ScanState scan_state;

// Looks at the end records from the file's end, before any entry is read,
// and refuses at once what they show the stub cannot carry: Zip64 end
// records, and counts or offsets that stand for them (an archive of 65,535
// entries and more). Finding no end record is left to the walk. The scan
// handle's position is kept.
void scan_end_records();

// The disk number the end record of the file at `path` names, found from
// the file's end as the engine's multi-volume check finds it; -1 when the
// file cannot be read or holds no end record.
int32_t end_record_disk(const FidString& path);

// Walks the records from the scan handle's position to the end record
// (or a digital-signature record in its place), adding to the results.
// Each local header is compared with its central header: a different
// name, method, or CRC-32 and sizes (where no descriptor stands in) is
// refused as a damaged archive.
void scan_archive();

// Clears encrypted, long_names, the two name notes, the replace answer and
// the note that the encryption hint was shown.
void reset_scan_state();

// Closes the scan handle when it is open.
void close_scan_handle();

// The record of the multi-part archive reader (archive_reader.h) and what
// the reader's files share about parts: which part is open, how the parts
// are found and named, and the signatures that tell two parts of one name
// apart. The reader, the finding of split parts (part_location.h) and the
// media questions (part_media.h) all build on it; none of them needs
// another's header for it.
#pragma once

#include "frame/unzip_run_shared.h"

#include "fidstring.h"
#include "file_handle.h"

#include <windows.h>

#include <stdint.h>

#include <vector>

// A part or offset not yet set: all bits.
constexpr uint64_t kNoPart = UINT64_MAX;
// archive_seek's part number for the part open now.
constexpr uint64_t kOpenPart = 0xFFFFFFFF;

struct PartBoundary {
  uint64_t disk;            // the part whose bytes begin here
  int64_t buffer_position;  // index into input_buffer
};

// What tells two part files apart when they carry the same name: the first
// bytes of the file and, on a removable or CD-ROM drive, the volume's serial
// number and label. Zeroed before it is filled, so a short file or an
// unreadable volume leaves zeros.
constexpr uint32_t kSignatureHeadSize = 512;
struct PartSignature {
  uint8_t head[kSignatureHeadSize];
  bool on_removable;
  uint32_t serial;
  wchar_t label[MAX_PATH + 1];
};

enum class VolumeKind : uint32_t {
  kUndecided = 0,
  kSplitParts = 1,    // files found by name (part_location.h)
  kSpannedDisks = 2,  // one disk per part, labelled "PKBACK# 001" and on
};

enum class PartFinding : uint32_t {
  kUndecided = 0,
  kByScheme = 1,   // by a naming scheme
  kByOwnName = 2,  // every part under the archive's name, each in its own folder or medium
};

// How split parts are named, for the archive "name.ext" and part n (from 1;
// two digits at least below 100). The last part always keeps "name.ext".
enum class NamingScheme : uint32_t {
  kUndecided = 0,
  kOwnName = 1,           // name.ext
  kZ = 2,                 // name.z01, name.z100       (only for "zip")
  kZThenNumber = 3,       // name.z01, name.100        (only for "zip")
  kAppendedNumber = 4,    // name.ext.z01, name.ext.100
  kAppendedZ = 5,         // name.ext.z01, name.ext.z100
};

struct ArchiveReader {
  OwnedHandle part_handle;  // the part open now, if any
  FidString part_path;    // full path of the part open now, or to open next
  uint32_t open_mode = 0;   // raw_open's mode and share code for every part
  uint32_t share_mode = 0;
  uint64_t current_disk = kNoPart;  // the part open or last opened
  uint64_t last_disk = kNoPart;     // the part with the end record; 0: one part
  uint64_t buffer_start_offset = 0;
  uint64_t buffer_end_offset = 0;
  uint64_t buffer_start_disk = kNoPart;
  uint64_t buffer_end_disk = kNoPart;
  std::vector<PartBoundary> boundaries;
  VolumeKind volume_kind = VolumeKind::kUndecided;
  PartFinding part_finding = PartFinding::kUndecided;
  NamingScheme naming_scheme = NamingScheme::kUndecided;
  // Read by close_part: the signature of the part closed last, and of the
  // last part once it has been closed (end_signature_saved).
  PartSignature last_part_signature = {};
  PartSignature end_part_signature = {};
  bool end_signature_saved = false;  // end_part_signature holds the last part's
  bool long_numbers_seen = false;    // a part number of 100 or more has been used
  FidString archive_path;  // the last part's path as first opened; null until needed
};

// The reader of the run that reads an archive now, if any, is
// unzip_shared.archive_reader, and the size of its archive file
// unzip_shared.archive_size (frame/unzip_run_shared.h).

// True when the drive of root ("A:\") is removable or a CD-ROM drive.
bool is_removable_root(const FidString& root);

// Closes the open part; first, unless the parts are spanned disks or found
// by a scheme, keeps its signature in the reader (and the last part's once).
void close_part(ArchiveReader* reader);
// The signature of the file at path, open as handle.
void read_part_signature(const FidString& path, HANDLE handle, PartSignature* signature);
bool same_signature(const PartSignature& a, const PartSignature& b);
// The root of the drive that holds path ("A:\").
FidString drive_root_of(const FidString& path);

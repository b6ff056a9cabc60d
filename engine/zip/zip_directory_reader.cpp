// Reading an existing archive's directory (zip_directory_reader.h): the
// walk over the records. Its parts: directory_record_input (the buffered
// input and the signature scan), directory_headers (local and central
// headers), directory_zip64_fields, directory_end_records.
#include "zip/zip_directory_reader.h"

#include "frame/messages.h"
#include "frame/regint.h"
#include "frame/zip_errors.h"
#include "frame/zip_run_state.h"
#include "io/disk_services.h"
#include "io/engine_file.h"
#include "io/file_ops.h"
#include "io/volume_probe.h"
#include "zip/directory_end_records.h"
#include "zip/directory_headers.h"
#include "zip/directory_record_input.h"
#include "zip/zip_entry_list.h"

#include "fileid.h"
#include "fileinfo.h"

namespace {

using namespace directory_reading;

// Decides whether the run has an old archive and, if so, reads it from front to back into the
// entry list. read_zip_archive empties the list and repeats its check while the full-disk question
// is answered with another try. read_archive_file then leads one RecordInput through the signature
// scan, the local headers, the central directory and the end records, each step starting from the
// signature at which the one before stopped. The facts gather in zip_side.old_archive, and the
// sorted index is built after the last check.
constexpr uint32_t kDiskFullAgain = IDOK;

// Whether the absent archive is a new archive spanned over removable
// disks: its drive's root, else empty.
FidString spanned_drive_root() {
  const ZipOptions* request = zip_side.options;
  if (request == nullptr || request->span_new_archive == 0 || request->action != 1)
    return FidString();
  FidString root = GetDriveRootPart(zip_side.archive_path);
  if (!root.HasText()) return FidString();
  uint32_t type = volume_probe().drive_type(root.GetData());
  return type == DRIVE_REMOVABLE || type == DRIVE_CDROM ? root : FidString();
}

bool disk_is_full(const FidString& root) {
  uint64_t free_bytes = 0, total_bytes = 0;
  // When the space query fails the disk counts as not full, so no question is asked.
  return volume_probe().space(root.GetData(), &free_bytes, &total_bytes) && free_bytes == 0;
}

// The archive as a file to read: false when there is none (an empty file
// is deleted and counts as none; a dry run deletes nothing).
bool archive_exists() {
  FileInfoRecord info;
  if (!zip_side.archive_path.HasText() || !FillFileInfo(zip_side.archive_path, &info, 0) ||
      (info.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  if (info.size != 0) return true;
  const ZipOptions* request = zip_side.options;
  if (request != nullptr && request->dry_run) return false;
  // A nonzero result means that the deletion failed: the empty file is still there and counts as
  // an existing archive.
  return delete_file(zip_side.archive_path) != 0;
}

struct FileCloser {
  EngineFile* file;
  ~FileCloser() { file_close(file); }
};

ZipError read_archive_file() {
  EngineFile* file = file_open(zip_side.archive_path, "rb", 1);
  if (file == nullptr) return ZipError::kCannotOpen;
  // Declared before the RecordInput, so on every return below the file is closed after its reader
  // is gone.
  FileCloser closer{file};
  int64_t size = file_size(file);
  // Has to be caught before the cast below, which would make a negative size an enormous one.
  if (size < 0) return ZipError::kReadError;
  RecordInput in(file, uint64_t(size));

  LocalWalk walk{in, 0, 0};
  // End records are accepted as well, because an archive without entries has no local header to
  // begin with.
  ZipError code = scan_for_signature(kScanLocalHeader | kScanEndRecord | kScanZip64EndRecord, in,
                                     &walk.at, &walk.signature);
  if (code != ZipError::kOk) return code;
  // Whatever lies before the first signature is the prefix: 0 for a plain archive, 40960 when the
  // first record starts there.
  zip_side.old_archive.prefix_size = walk.at;
  if ((code = read_local_headers(walk)) != ZipError::kOk) return code;
  zip_side.old_archive.central_directory_start = walk.at;
  uint32_t signature = walk.signature;
  if ((code = read_central_directory(in, &signature)) != ZipError::kOk) return code;

  // The signature has already been consumed, so the record began 4 bytes earlier: position 504
  // means a record at 500.
  uint64_t record_at = in.position() - kZipSignatureSize;
  if (signature == kZip64EndRecordSignature) {
    // Kept apart because record_at moves on to the plain end record, while the locator and that
    // record are still checked against this position.
    uint64_t zip64_at = record_at;
    if ((code = read_old_zip64_end_record(in, &signature, zip64_at,
                                          zip_side.old_archive.central_directory_start)) !=
            ZipError::kOk ||
        (code = read_old_zip64_locator(in, &signature, zip64_at)) != ZipError::kOk)
      return code;
    record_at = in.position() - kZipSignatureSize;
    code = read_old_end_record(in, signature, zip64_at,
                               zip_side.old_archive.central_directory_start, true);
  } else {
    code = read_old_end_record(in, signature, record_at,
                               zip_side.old_archive.central_directory_start, false);
  }
  if (code != ZipError::kOk) return code;
  // Trailing bytes bring a warning and reading goes on; an end record that is not the last one
  // refuses the archive.
  if (in.left() != 0) warn(kMessageTrailingBytes, "");
  if (!end_record_is_last(in, record_at)) {
    warn(kMessageEndNotValid, "");
    return ZipError::kBadStructure;
  }
  build_sorted_index();
  return ZipError::kOk;
}


}  // namespace

ZipError read_zip_archive() {
  for (;;) {
    reset_entry_list();
    if (archive_exists()) break;
    FidString root = spanned_drive_root();
    if (!root.HasText()) return ZipError::kOk;
    if (profile_int("Tarlok", "NoDiskOnePrompt", 0, "tarlok32.ini") != 0 && disk_is_full(root)) {
      if (ask_disk_full() == kDiskFullAgain) continue;
      raise_zip_error(ZipError::kInterrupted, nullptr);
    }
    zip_side.spanning = 1;
    return ZipError::kOk;
  }
  if (zip_side.archive_path == L"-") return ZipError::kOk;
  return read_archive_file();
}

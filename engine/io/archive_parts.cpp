// The archive reader's shared record and its parts (archive_parts.h).
#include "io/archive_parts.h"

#include "frame/report_sources.h"
#include "io/engine_file.h"
#include "io/volume_probe.h"

#include "check.h"
#include "fileid.h"

#include <string.h>
#include <strsafe.h>
#include <wchar.h>

namespace {
// Takes the signature of a part file, compares two of them, and closes the reader's open part.
// close_part reads the signature through the still open handle, so current_disk and part_path must
// name that part until it returns.
constexpr const char* kSourceName = kReportPartReader;
}  // namespace

bool is_removable_root(const FidString& root) {
  uint32_t type = volume_probe().drive_type(root.GetData());
  return type == DRIVE_REMOVABLE || type == DRIVE_CDROM;
}

FidString drive_root_of(const FidString& path) { return GetDriveRootPart(path); }

void read_part_signature(const FidString& path, HANDLE handle, PartSignature* signature) {
  memset(signature, 0, sizeof *signature);
  FidString root = drive_root_of(path);
  // On other drives serial and label stay zero, so two files there differ by their head bytes
  // alone.
  if (is_removable_root(root)) {
    signature->on_removable = true;
    VolumeInfo volume;
    if (volume_probe().volume_info(root.GetData(), &volume) == 0) {
      signature->serial = volume.serial;
      TK_COPY_CHECK(SUCCEEDED(StringCchCopyW(signature->label, MAX_PATH + 1, volume.label)));
    }
  }
  TK_ASSERT(handle != INVALID_HANDLE_VALUE);
  // The part may have been read to any position, hence the seek to its start.
  if (raw_seek(handle, 0, 0) != -1) raw_read(handle, signature->head, kSignatureHeadSize);
}

bool same_signature(const PartSignature& a, const PartSignature& b) {
  // Field by field, so padding and whatever follows the label's terminator don't count.
  return memcmp(a.head, b.head, kSignatureHeadSize) == 0 && a.on_removable == b.on_removable &&
         a.serial == b.serial && wcscmp(a.label, b.label) == 0;
}

void close_part(ArchiveReader* r) {
  if (!r->part_handle.IsOpen()) return;
  if (r->volume_kind != VolumeKind::kSpannedDisks && r->part_finding != PartFinding::kByScheme) {
    read_part_signature(r->part_path, r->part_handle.Get(), &r->last_part_signature);
    // Saved once; later closings of the last part leave it alone.
    if (r->current_disk == r->last_disk && !r->end_signature_saved) {
      r->end_part_signature = r->last_part_signature;
      r->end_signature_saved = true;
    }
  }
  r->part_handle.Close();
}

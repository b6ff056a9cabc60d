// The media of an archive's parts (part_media.h).
#include "io/part_media.h"

#include "frame/host_callbacks.h"
#include "frame/host_output.h"
#include "frame/messages.h"
#include "frame/regint.h"
#include "frame/report_sources.h"
#include "frame/texts.h"
#include "frame/unzip_run_scope.h"
#include "io/engine_file.h"
#include "io/part_location.h"
#include "io/volume_probe.h"

#include "byte_order.h"
#include "check.h"
#include "fileid.h"
#include "zip_format.h"

#include <strsafe.h>

namespace {

// Decides whether an archive in parts spans disks that each carry the same file name or consists
// of separately named part files, and handles the disk changes. decide_volume_kind settles the
// kind once and stores it in the reader. prompt_for_disk repeats its request until
// check_inserted_disk accepts the medium, and only then moves current_disk. ask_for_last_disk
// instead swaps the disk under an already opened archive and reopens it. A cancel by the user
// leaves through raise_interruption, not through a return value.
constexpr const char* kSourceName = kReportPartReader;

constexpr int32_t kCodeUnreadable = 3;
constexpr int kLabelSize = 261;
constexpr int kWrongLabelSize = 500;
constexpr int kLastDiskSize = 360;
// ask_for_disk's answer that abandons the request.
constexpr int kDiskCancelled = 2;
constexpr int32_t kDefaultFloppyMegabytes = 5;
constexpr int32_t kFloppyBytesFrom = 1000;

void format_expected_label(uint64_t d, char (&label)[kLabelSize]) {
  // Disk indexes count from 0 and labels from 1: d = 0 gives "PKBACK# 001", d = 11 gives "PKBACK#
  // 012".
  TK_COPY_CHECK(SUCCEEDED(StringCchPrintfA(label, kLabelSize, "PKBACK# %.3I64d", int64_t(d + 1))));
}

// The label of the volume at root; false when it cannot be read (an empty
// drive), which counts as a label that does not match.
bool read_label(const FidString& root, FidString* label) {
  VolumeInfo volume;
  if (volume_probe().volume_info(root.GetData(), &volume) != 0) return false;
  *label = FidString(volume.label);
  return true;
}

bool in_folder_below_root(const FidString& path) {
  return !FileId(path).GetDirectory().IsSeparator();
}

// While no scheme is decided, a disk that lacks the archive's name may hold
// part n as a numbered split part: the reader then finds its parts by name.
bool switch_to_numbered_part(ArchiveReader* r, uint64_t n) {
  // The copy is needed because a successful search overwrites part_path with the numbered file;
  // the old path then becomes archive_path.
  FidString archive = r->part_path;
  std::vector<PartName> tried;
  if (!find_numbered_part(r, GetFolderPart(archive), GetFileNamePart(archive), n, &tried))
    return false;
  r->volume_kind = VolumeKind::kSplitParts;
  r->archive_path = archive;
  return true;
}

}  // namespace

bool archive_on_removable_media() {
  return unzip_shared.archive_reader != nullptr &&
         is_removable_root(drive_root_of(unzip_shared.archive_reader->part_path));
}

uint64_t floppy_threshold() {
  int32_t setting =
      profile_int("Tarlok", "FloppyThreshold", kDefaultFloppyMegabytes, "tarlok32.ini");
  if (setting < 0) setting = kDefaultFloppyMegabytes;
  // Small settings count megabytes and those from 1000 on count bytes: 5 gives 5,242,880, while
  // 2000000 is taken as it stands.
  return setting >= kFloppyBytesFrom ? uint64_t(setting) : uint64_t(setting) << 20;
}

bool is_floppy_drive(const FidString& root) {
  uint64_t free_bytes;
  uint64_t total_bytes;
  if (!volume_probe().space(root.GetData(), &free_bytes, &total_bytes)) return false;
  // The larger of the two figures must stay within the threshold, so a nearly full large drive
  // does not pass for a floppy.
  return (free_bytes > total_bytes ? free_bytes : total_bytes) <= floppy_threshold();
}

bool volume_label_matches(const FidString& root, uint64_t d) {
  FidString label;
  if (!read_label(root, &label)) return false;
  char expected[kLabelSize];
  format_expected_label(d, expected);
  return label == FidString(expected, CodePage::kAnsi);
}

// The first answer is kept in volume_kind and returned from then on. Numbered part files beside
// the archive win over any evidence from the medium. Otherwise a removable drive means spanned
// disks when its label fits the current disk, or when the archive lies in the root of a
// floppy-sized drive. What remains counts as split parts.
VolumeKind decide_volume_kind(ArchiveReader* r) {
  if (r->volume_kind != VolumeKind::kUndecided) return r->volume_kind;
  // This search asserts that the reader is on the last disk, and it sets archive_path even when it
  // finds nothing.
  if (find_split_naming(r)) {
    r->part_finding = PartFinding::kByScheme;
    return r->volume_kind = VolumeKind::kSplitParts;
  }
  FidString root = drive_root_of(r->part_path);
  VolumeKind kind = VolumeKind::kSplitParts;
  if (is_removable_root(root)) {
    if (volume_label_matches(root, r->current_disk))
      kind = VolumeKind::kSpannedDisks;
    else if (!in_folder_below_root(r->part_path) && is_floppy_drive(root))
      kind = VolumeKind::kSpannedDisks;
  }
  return r->volume_kind = kind;
}

bool prompt_for_disk(ArchiveReader* r, uint64_t d) {
  // Drive and root are taken once, before the loop, so each request names the same drive even
  // though a check may change part_path.
  FidString drive = FileId(r->part_path).GetDrive();
  FidString root = drive_root_of(r->part_path);
  for (;;) {
    if (volume_probe().drive_type(root.GetData()) == DRIVE_CDROM) eject_media(drive);
    if (unzip_host.ask_for_disk(int(d + 1), drive.GetData(), message_text(kMessageInsertSetDisk)) ==
        kDiskCancelled)
      raise_interruption();
    // A rejected disk leads to the next request; current_disk keeps its old value until one is
    // accepted.
    if (check_inserted_disk(r, d)) {
      r->current_disk = d;
      return true;
    }
  }
}

// Accepts the medium when it holds the file at part_path and its label fits disk d, or when the
// user agrees to a different label. A label that cannot be read rejects the disk without a
// question.
bool check_inserted_disk(ArchiveReader* r, uint64_t d) {
  // Numbered names are tried only while no naming scheme is in force; d + 1 turns the disk index
  // into a part number.
  if (r->naming_scheme == NamingScheme::kUndecided && !part_file_exists(r->part_path))
    return switch_to_numbered_part(r, d + 1);
  if (!part_file_exists(r->part_path)) return false;
  FidString label;
  if (!read_label(drive_root_of(r->part_path), &label)) return false;
  char expected[kLabelSize];
  format_expected_label(d, expected);
  if (label != FidString(expected, CodePage::kAnsi)) {
    char text[kWrongLabelSize];
    TK_COPY_CHECK(SUCCEEDED(StringCchPrintfA(text, kWrongLabelSize, message_text(kMessageWrongLabel),
                                             FileId(r->part_path).GetDrive().GetAnsi(),
                                             label.GetAnsi(), expected)));
    // No is the default button, so a disk with the wrong label is used only after a deliberate
    // Yes.
    if (show_host_box(unzip_owner_window(), text, message_text(kMessageCaption),
                      MB_YESNO | MB_ICONSTOP | MB_DEFBUTTON2) != IDYES)
      return false;
  }
  // The first accepted disk settles the naming: from then on a disk without the file is refused,
  // with no search for numbered parts.
  if (r->naming_scheme == NamingScheme::kUndecided) r->naming_scheme = NamingScheme::kOwnName;
  return true;
}

bool ask_for_last_disk(ArchiveReader* r) {
  // False leaves the handle open and asks nothing: the drive is not removable, or the file is
  // smaller than an end record or its size cannot be read.
  if (!is_removable_root(drive_root_of(r->part_path)) ||
      raw_size(r->part_handle.Get()) < int64_t(kEndRecordSize))
    return false;
  uint8_t start[kZipSignatureSize];
  if (raw_seek(r->part_handle.Get(), 0, 0) == -1 ||
      raw_read(r->part_handle.Get(), start, kZipSignatureSize) != int32_t(kZipSignatureSize)) {
    host_print_coded(kCodeUnreadable, message_text(kMessageArchiveUnreadable), r->part_path.GetAnsi());
    raise_interruption();
  }
  // A spanning marker in the first four bytes shows that this is the first disk of a set, which
  // selects the more specific message.
  uint32_t message =
      read_u32_le(start) == kSpanningMarker ? kMessageFirstDisk : kMessageNoWholeArchive;
  char text[kLastDiskSize];
  TK_COPY_CHECK(SUCCEEDED(StringCchPrintfA(text, kLastDiskSize, message_text(message),
                                           FileId(r->part_path).GetDrive().GetAnsi())));
  // The text above is built before the handle is given up; the part is closed so that no open file
  // ties up the disk while the user changes it.
  close_part(r);
  for (;;) {
    if (show_host_box(unzip_owner_window(), text, message_text(kMessageCaption), MB_OKCANCEL) ==
        IDCANCEL)
      raise_interruption();
    r->part_handle = OwnedHandle(raw_open(r->part_path, r->open_mode, r->share_mode));
    // A disk without the file, or an empty drive, brings the same box back until the file opens or
    // the user cancels.
    if (!r->part_handle.IsOpen()) continue;
    int64_t size = raw_size(r->part_handle.Get());
    if (size >= 0) {
      // The new disk's file has its own length, so the shared archive size is replaced before the
      // caller goes on with the open handle.
      unzip_shared.archive_size = uint64_t(size);
      return true;
    }
    // The disk went before its size could be read: ask again.
    r->part_handle.Close();
  }
}

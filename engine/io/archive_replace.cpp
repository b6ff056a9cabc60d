// Replacing the archive (archive_replace.h).
#include "io/archive_replace.h"

#include "frame/messages.h"
#include "frame/report_sources.h"
#include "frame/texts.h"
#include "frame/zip_errors.h"
#include "frame/zip_progress.h"
#include "frame/zip_run_state.h"
#include "io/disk_services.h"
#include "io/free_space.h"
#include "io/temp_names.h"
#include "io/zone_marks.h"

#include "check.h"
#include "fileinfo.h"

#include <windows.h>

#include <algorithm>
#include <memory>

namespace {

// Puts a finished archive in the place of an old one in steps: test the room, bring the new file
// to a temporary name beside the archive, delete the old file, rename. replace_archive runs these
// steps and reports failures as numeric codes. move_file tries a rename first and falls back on
// copy_file, which deletes the source only after the target has closed without error. The old
// archive stays until the new data is on its drive, except when has_room_for_replacement has to
// delete it to make room.
constexpr const char* kSourceName = kReportFileOperations;

constexpr uint64_t kAllOnes = ~uint64_t(0);
constexpr uint32_t kCopyBufferSize = 1048576;
constexpr int32_t kAnswerRetry = 4;
constexpr int32_t kAnswerIgnore = 5;

FidString drive_text(const FidString& path) {
  FidString drive;
  drive_of_path(path, &drive);
  return drive;
}

uint64_t size_of(const FidString& path) {
  FileInfoRecord info;
  return FillFileInfo(path, &info, 1) ? info.size : 0;
}

// Rounds up to whole clusters: 5000 bytes at a cluster of 4096 give 9095 / 4096 = 2 clusters, so
// 8192. The cluster must not be 0, which the caller tests.
uint64_t whole_clusters(uint64_t size, uint32_t cluster) {
  return (size + cluster - 1) / cluster * cluster;
}

void warn(uint32_t message, const FidString& path) {
  report_warning_line(message_text(message), path.GetAnsi());
}

}  // namespace

bool has_room_for_replacement(const FidString& new_file, const FidString& target) {
  if (drive_text(new_file) == drive_text(target)) return true;
  uint64_t needed = size_of(new_file);
  for (;;) {
    // Measured anew on each pass, since the user may have freed space before pressing Retry.
    uint64_t old_size = size_of(target);
    uint32_t cluster = 0;
    uint64_t total = 0;
    uint64_t available = disk_free_space(target, &cluster, &total);
    if (available == kAllOnes) return true;
    uint64_t new_size = needed;
    if (cluster != 0) {
      new_size = whole_clusters(new_size, cluster);
      old_size = whole_clusters(old_size, cluster);
    }
    if (new_size <= available) return true;
    if (new_size > total) return false;
    // With 8192 needed, 4096 free and an old file of 4096, only deleting the target makes room. If
    // the delete fails, the user is asked instead.
    if (new_size <= available + old_size && DeleteFileW(target.GetData())) return true;
    int32_t answer = ask_not_enough_space(drive_text(target), needed);
    if (answer == kAnswerIgnore) return true;
    if (answer != kAnswerRetry) return false;
  }
}

int32_t copy_stream(EngineFile* source, EngineFile* target, uint32_t limit) {
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kCopyBufferSize]);
  const bool to_end = limit == UINT32_MAX;
  uint32_t copied = 0;
  while (to_end || copied < limit) {
    // A limit of 1500000 gives chunks of 1048576 and 451424. When reading to the end, copied may
    // wrap past 4 GB, which does no harm because the loop then ignores it.
    uint32_t chunk = to_end ? kCopyBufferSize : std::min(kCopyBufferSize, limit - copied);
    uint32_t got = file_read(buffer.get(), 1, chunk, source);
    if (got == 0) return file_error(source) != 0 ? 11 : 0;
    advance_progress(false, got);
    if (file_write(buffer.get(), 1, got, target) != got) return 10;
    copied += got;
  }
  return 0;
}

bool copy_file(const FidString& source, const FidString& target) {
  EngineFile* in = file_open(source, "rb", 1);
  if (in == nullptr) {
    warn(kMessageReplaceCannotOpen, source);
    return false;
  }
  EngineFile* out = file_open(target, "wb", 1);
  if (out == nullptr) {
    file_close(in);
    return false;
  }
  int32_t result;
  try {
    start_progress_for_file(source);
    result = copy_stream(in, out, UINT32_MAX);
    finish_progress();
  } catch (...) {
    // Both handles are closed before the delete, because the target was opened without sharing and
    // could not be deleted while open.
    file_close(in);
    file_close(out);
    DeleteFileW(target.GetData());
    throw;
  }
  file_close(in);
  // The close stands first in the test so that it also runs after a failed copy.
  if (file_close(out) == 0 && result == 0) {
    DeleteFileW(source.GetData());
    return true;
  }
  DeleteFileW(target.GetData());
  return false;
}

bool move_file(const FidString& target, const FidString& source, bool replacing) {
  print_status_line("%s", message_text(replacing ? kMessageReplacing : kMessageCopyingArchive));
  if (drive_text(source) == drive_text(target) &&
      MoveFileW(source.GetData(), target.GetData()))
    return true;
  return copy_file(source, target);
}

int32_t replace_archive(const FidString& archive, const FidString& new_file, int32_t zone) {
  try {
    // Read before the room test, which may itself delete the old archive; that is also why its
    // existence is tested again before the delete below.
    bool had_old = PathExists(archive);
    if (!has_room_for_replacement(new_file, archive)) {
      warn(kMessageNoRoom, archive);
      return 10;
    }
    FidString temp;
    if (make_temp_name_in_folder(archive, &temp) == 0) {
      warn(kMessageCannotMove, new_file);
      return 15;
    }
    if (!move_file(temp, new_file, had_old)) {
      DeleteFileW(temp.GetData());
      warn(kMessageCannotMove, new_file);
      return 15;
    }
    zip_side.new_archive_path = temp;
    if (PathExists(archive) && !DeleteFileW(archive.GetData())) {
      warn(kMessageReplaceCannotDelete, archive);
      return 15;
    }
    // MoveFileW does not overwrite, hence the delete before it. When the rename fails, the
    // temporary file is kept, as it now holds the only copy of the new archive.
    if (!MoveFileW(temp.GetData(), archive.GetData())) {
      warn(kMessageReplaceCannotRename, temp);
      return 15;
    }
    if (zone != 0) write_zone(archive, uint32_t(zone));
    return 0;
  } catch (int code) {
    return code;
  }
}

// Continuing the output on the next part or disk (span_continue.h).
//
// A flush writes the buffer with one WriteFile. When that cannot take all
// of it, the three kinds of output go on differently:
// - split: a part is finished at part_size, or early when its disk is full;
//   it is renamed to its ".zNN" name and the next part is created under the
//   output's own name, with 64 KB (or the record that must fit) reserved
//   ahead, so that a folder without room shows before anything is written
//   there and the host can name another;
// - spanned: the disk is finished (disk 1 gets its label then) and the user
//   is asked for the next one, which is checked, wiped on request, written
//   to once as a test and labelled;
// - disc: the part goes to the host's disc writer.
// A record kept together is moved whole: the bytes of it already written
// are cut off again (truncate_part) and it starts the next piece.
//
// Wine answers a short write on a full disk with success and fails the next
// one with ERROR_DISK_FULL, so a short write is continued until the system
// reports the failure, which then takes the disk-full road. Extending a file
// with SetEndOfFile does not claim space on every file system, so a
// reservation also needs the free space the drive reports.
#include "io/span_continue.h"

#include "disc/disc_output.h"
#include "frame/host_callbacks.h"
#include "frame/messages.h"
#include "frame/report_sources.h"
#include "frame/texts.h"
#include "frame/worker_relay.h"
#include "frame/zip_errors.h"
#include "frame/zip_run_state.h"
#include "io/disk_prep.h"
#include "io/disk_services.h"
#include "io/free_space.h"

#include "check.h"
#include "file_handle.h"
#include "fileid.h"
#include "fileinfo.h"

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <algorithm>

namespace {

constexpr const char* kSourceName = kReportSpanning;

constexpr uint64_t kAllOnes = ~uint64_t(0);
constexpr uint64_t kPartReserve = 65536;
constexpr uint64_t kReserveAhead = 262144;
constexpr uint64_t kReserveLimit = 0x7FFFFFFF;
constexpr int kFolderCapacity = 260;
constexpr int32_t kAnswerCancel = 2;
constexpr int32_t kAnswerWipe = 3;

bool nt_platform() { return GetVersion() < 0x80000000u; }

bool needs_reservation(const SpanFile* file) {
  return file->drive_type == DRIVE_REMOVABLE && nt_platform();
}

// The part's position, or kAllOnes.
uint64_t position_of(const SpanFile* file) {
  return uint64_t(SeekHandle(file->handle.Get(), 0, FILE_CURRENT));
}

void check_cancel_unreported() {
  if (check_cancel()) end_run_unreported(ZipError::kCancelled);
}

// One WriteFile with critical-error boxes off, continued after a short
// write that reported success; the file's last_write_error tells how it
// ended.
uint32_t write_handle_bytes(SpanFile* file, const uint8_t* data, uint32_t n) {
  HANDLE handle = file->handle.Get();
  UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
  file->last_write_error = 0;
  uint32_t total = 0;
  while (total < n) {
    DWORD written = 0;
    if (!WriteFile(handle, data + total, n - total, &written, nullptr)) {
      DWORD error = GetLastError();
      file->last_write_error = error == ERROR_DISK_FULL ? ERROR_HANDLE_DISK_FULL : error;
      total += written;
      break;
    }
    if (written == 0) {
      file->last_write_error = ERROR_HANDLE_DISK_FULL;
      break;
    }
    total += written;
  }
  SetErrorMode(previous);
  return total;
}

// The bytes still free in the part file's last cluster.
uint64_t cluster_slack(const SpanFile* file, uint32_t cluster) {
  int64_t length = HandleSize(file->handle.Get());
  if (length == -1 || cluster == 0) return 0;
  uint64_t used = uint64_t(length) % cluster;
  return used == 0 ? 0 : cluster - used;
}

// Space ahead of the position on a removable disk under NT, so that the
// file system places the part's clusters in one run.
void reserve_part_space(SpanFile* file) {
  uint64_t position = position_of(file);
  if (position == kAllOnes || position + kReserveAhead > kReserveLimit) return;
  uint32_t cluster = 0;
  uint64_t free_bytes = disk_free_space(file->name, &cluster, nullptr);
  if (free_bytes == kAllOnes || cluster == 0) return;
  uint64_t n = std::min(free_bytes + cluster_slack(file, cluster), kReserveAhead);
  if (n == 0 || position + n <= file->allocated_end) return;
  if (SeekHandle(file->handle.Get(), int64_t(n), FILE_CURRENT) == -1) return;
  bool extended = SetEndOfFile(file->handle.Get()) != 0;
  if (SeekHandle(file->handle.Get(), -int64_t(n), FILE_CURRENT) == -1)
    raise_zip_error(ZipError::kSeekError, file->name.GetAnsi());
  // A failed extension reserves nothing; the write that follows meets the
  // full disk and takes the disk-full road.
  if (extended) file->allocated_end += n;
}

uint32_t write_part_bytes(SpanFile* file, const uint8_t* data, uint32_t n) {
  if (needs_reservation(file)) {
    uint64_t position = position_of(file);
    if (position != kAllOnes && position + n > file->allocated_end) reserve_part_space(file);
  }
  return write_handle_bytes(file, data, n);
}

// Cuts off the last n bytes written (a record that moves whole on).
void truncate_part(SpanFile* file, uint64_t n) {
  SeekHandle(file->handle.Get(), -int64_t(n), FILE_CURRENT);
  SetEndOfFile(file->handle.Get());
  file->allocated_end = uint64_t(HandleSize(file->handle.Get()));
}

// After a full disk: as many of the bytes as the drive still reports room
// for, which may be all of them.
uint32_t write_what_fits(SpanFile* file, const uint8_t* data, uint32_t remaining) {
  SetEndOfFile(file->handle.Get());
  uint32_t cluster = 0;
  uint64_t free_bytes = disk_free_space(file->split ? file->folder : file->name, &cluster, nullptr);
  if (free_bytes == kAllOnes || cluster == 0) return 0;
  uint64_t room = free_bytes + cluster_slack(file, cluster);
  if (room == 0) return 0;
  return write_part_bytes(file, data, uint32_t(std::min<uint64_t>(room, remaining)));
}

// Creates the folders of the path that do not exist yet, then the file.
bool create_part_file(SpanFile* file, const FidString& path) {
  FileId id(path);
  if (!id.IsValid()) return false;
  FidString folder = id.GetDrive();
  PathWalker walker(id.GetDirectory());
  FidString component;
  while (walker.Next(&component)) {
    folder.Append(component);
    if (component.IsSeparator()) continue;
    if (!is_existing_folder(folder) && !CreateDirectoryW(folder.GetData(), nullptr))
      return false;
    // The walker gives the names between the separators without them.
    folder.EnsureTrailingSeparator();
  }
  file->handle = OpenFileHandle(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
  if (!file->handle.IsOpen()) return false;
  file->allocated_end = 0;
  return true;
}

bool close_part(SpanFile* file) { return file->handle.Close(); }

// Gives the new part reserve bytes ahead of its start. False when the
// folder has no room: the drive reports less free space, or the file
// cannot be extended.
bool reserve_new_part(SpanFile* file, const FidString& path, uint64_t reserve) {
  uint32_t cluster = 0;
  uint64_t free_bytes = disk_free_space(path, &cluster, nullptr);
  if (free_bytes != kAllOnes && free_bytes < reserve) return false;
  if (SeekHandle(file->handle.Get(), int64_t(reserve), FILE_CURRENT) == -1 ||
      !SetEndOfFile(file->handle.Get()))
    return false;
  if (SeekHandle(file->handle.Get(), -int64_t(reserve), FILE_CURRENT) == -1)
    raise_zip_error(ZipError::kSeekError, path.GetAnsi());
  return true;
}

bool fail(SpanFile* file) {
  file->failed = 1;
  return false;
}

// The part named current has no room in its folder: it goes, and the host
// names another folder for the rest of the set (number: the part just
// finished). False when a part file cannot be closed, deleted or created.
bool move_to_other_folder(SpanFile* file, FidString* current, uint64_t reserve,
                          uint32_t number) {
  int32_t asked_before = 0;
  do {
    if (!close_part(file) || !DeleteFileW(current->GetData())) return fail(file);
    wchar_t folder[kFolderCapacity];
    wchar_t answer[kFolderCapacity];
    if (file->folder.GetLength() >= kFolderCapacity) TK_FAIL();
    wcscpy(folder, file->folder.GetData());
    answer[0] = L'\0';
    int32_t given = zip_host.ask_part_name != nullptr
                        ? zip_host.ask_part_name(int32_t(number), folder, uint32_t(reserve),
                                                 asked_before, kFolderCapacity, answer)
                        : 0;
    if (wcsnlen(answer, kFolderCapacity) >= size_t(kFolderCapacity)) TK_FAIL();
    if (given == 0) {
      file->failed = 1;
      raise_zip_error(ZipError::kInterrupted, nullptr);
    }
    asked_before = 1;
    FidString chosen(answer);
    chosen.EnsureTrailingSeparator();
    *current = chosen + FileId(file->name).GetFileName();
    if (!create_part_file(file, *current)) return fail(file);
  } while (!reserve_new_part(file, *current, reserve));
  return true;
}

// Deletes the part file of the name, read-only or not.
bool delete_part(const FidString& path) {
  SetFileAttributesW(path.GetData(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileW(path.GetData()) != 0;
}

// A fuller set of an earlier run may have left parts behind the new set's
// last: they would be taken for its parts.
void delete_stale_parts(const SpanFile* file, uint32_t finished) {
  for (uint32_t k = finished + 1; k < 0x7FFFFFFF; k++) {
    FidString stale = part_name(file, k);
    if (!PathExists(stale) || !delete_part(stale)) break;
  }
}

bool start_next_disc_part(SpanFile* file) {
  uint32_t number = file->part_number + 1;
  if (!close_part(file)) return fail(file);
  if (burn_part(number, false) != 0) return fail(file);
  if (PathExists(file->name) && !DeleteFileW(file->name.GetData())) TK_FAIL();
  file->part_size = prepare_disc(number + 1, disk_free_space(file->name, nullptr, nullptr));
  if (!create_part_file(file, file->name)) return fail(file);
  file->part_offset = 0;
  file->part_number++;
  return true;
}

// Finishes the current part of a split output (renamed to its part name, or
// deleted when it is to stay empty) and starts the next under the output's
// name with max(carry, 64 KB) reserved.
bool start_next_part(SpanFile* file, bool rename_current, uint32_t carry) {
  uint32_t number = file->part_number + 1;
  check_cancel_unreported();
  SetEndOfFile(file->handle.Get());
  if (disc_output_active()) return start_next_disc_part(file);
  if (!close_part(file)) return fail(file);
  FidString file_name = FileId(file->name).GetFileName();
  FidString current = file->folder + file_name;
  if (rename_current) {
    FidString target = part_name(file, number);
    if (PathExists(target) && !delete_part(target)) {
      file->failed = 1;
      char detail[360];
      format_bounded(kSourceName, detail, sizeof detail, message_text(kMessagePartNotDeleted),
                     target.GetAnsi());
      raise_zip_error(ZipError::kCannotDeleteFiles, detail);
    }
    delete_stale_parts(file, number);
    if (!MoveFileW(current.GetData(), target.GetData())) {
      file->failed = 1;
      FidString target_name = FileId(target).GetFileName();
      char detail[600];
      format_bounded(kSourceName, detail, sizeof detail, message_text(kMessagePartNotRenamed),
                     file_name.GetAnsi(), target_name.GetAnsi());
      raise_zip_error(ZipError::kCannotRenamePart, detail);
    }
    file->finished_parts.push_back(target);
    print_coded_status(kStatusLog, message_text(kMessagePartFinished), target.GetAnsi());
  } else if (!DeleteFileW(current.GetData())) {
    TK_FAIL();
  }
  uint64_t reserve = std::max<uint64_t>(carry, kPartReserve);
  if (!create_part_file(file, current)) return fail(file);
  if (!reserve_new_part(file, current, reserve) &&
      !move_to_other_folder(file, &current, reserve, number))
    return false;
  if (rename_current) file->part_number++;
  FidString folder = FileId(current).GetDriveAndDirectory();
  folder.EnsureTrailingSeparator();
  if (folder != file->folder) {
    file->folder = folder;
    file->name = current;
    zip_side.archive_path = current;
    FidString shown = folder;
    RemoveTrailingSeparator(shown);
    print_coded_status(kStatusLog, message_text(kMessageNewFolder), int(file->part_number + 1),
                       shown.GetAnsi());
  }
  file->allocated_end = reserve;
  file->part_offset = 0;
  return true;
}

bool finish_disk(SpanFile* file) {
  check_cancel_unreported();
  SetEndOfFile(file->handle.Get());
  if (!close_part(file)) return false;
  if (file->part_number == 0 && file->spanning) {
    FileInfoRecord info;
    if (FillFileInfo(file->name, &info, 1)) file->first_disk_time = info.lastWrite;
    label_disk(file->name, 1);
  }
  return true;
}

// A disk without the output's file, or with one older than disk 1's: not
// a disk of the set being written.
bool disk_is_new_for_set(const SpanFile* file) {
  FileInfoRecord info;
  return !FillFileInfo(file->name, &info, 1) || info.lastWrite < file->first_disk_time;
}

// The test write: a small file under the output's name, written, forced to
// the disk and deleted again.
bool test_write(SpanFile* file) {
  if (!create_part_file(file, file->name)) return false;
  const char* text = message_text(kMessageCaption);
  bool ok = WriteAll(file->handle.Get(), text, uint32_t(strlen(text)));
  ok = FlushFileBuffers(file->handle.Get()) && ok;
  ok = close_part(file) && ok;
  return DeleteFileW(file->name.GetData()) && ok;
}

int32_t ask_disk_of_set(const SpanFile* file, const FidString& drive, uint32_t message) {
  int32_t answer = zip_host.ask_insert_disk(int32_t(file->part_number + 1), drive.GetData(),
                                            message_text(message));
  if (answer == kAnswerCancel) raise_zip_error(ZipError::kInterrupted, nullptr);
  return answer;
}

// The split and spanned cases of a flush that met a full disk or the part
// size: written bytes of n went out; the rest follows in the next piece.
bool continue_after_full_disk(SpanFile* file, const uint8_t* data, uint32_t n, uint32_t written,
                              bool keep_together) {
  if (keep_together) {
    truncate_part(file, written);
    written = 0;
  } else if (written == 0) {
    written = write_what_fits(file, data, n);
  }
  if (file->part_counting) file->part_offset += written;
  if (written == n) return true;
  if (file->split) {
    // A new part that cannot take a byte: starting yet another would not
    // help (the first part of a set on a full disk, or a folder whose
    // free space the drive does not report).
    if (written == 0 && file->part_offset == 0) return fail(file);
    if (!start_next_part(file, true, keep_together ? n - written : 0)) return fail(file);
  } else if (!finish_disk(file)) {
    return fail(file);
  } else {
    start_next_disk(file, false);
  }
  return flush_bytes(file, data + written, n - written, keep_together);
}

// A full disk while a part of a split output is written: the bytes that
// fit stay in the part (a record kept together leaves it whole and the
// part, new and empty, is made again), and the rest goes on in a new part.
bool part_disk_full(SpanFile* file, const uint8_t** data, uint32_t* n, uint32_t written,
                    uint32_t chunk, bool keep_together) {
  bool truncated = false;
  if (keep_together) {
    if (file->part_offset != 0) TK_FAIL();
    truncate_part(file, written);
    written = 0;
    truncated = true;
  } else if (written == 0) {
    written = write_what_fits(file, *data, chunk);
  }
  if (written == 0 && file->part_offset == 0 && !truncated) return fail(file);
  file->part_offset += written;
  *data += written;
  *n -= written;
  return *n == 0 || start_next_part(file, !truncated, keep_together ? *n : 0);
}

// At the part size: the part is filled to its limit (a record kept together
// is written whole, beyond the limit when it is larger than a part) and
// the rest goes on in new parts.
bool flush_at_part_size(SpanFile* file, const uint8_t* data, uint32_t n, bool keep_together) {
  const uint64_t limit = file->part_size;
  if (n == 0) TK_FAIL();
  if ((keep_together || file->part_offset >= limit) &&
      !start_next_part(file, true, keep_together ? n : 0))
    return false;
  while (file->part_offset + n > limit) {
    if (!keep_together && limit <= file->part_offset) TK_FAIL();
    uint32_t chunk = keep_together ? n : uint32_t(limit - file->part_offset);
    uint64_t position = position_of(file);
    if (needs_reservation(file) && position != kAllOnes && position + chunk > file->allocated_end)
      reserve_part_space(file);
    uint32_t written = write_handle_bytes(file, data, chunk);
    if (file->last_write_error == ERROR_HANDLE_DISK_FULL) {
      if (!part_disk_full(file, &data, &n, written, chunk, keep_together)) return false;
      continue;
    }
    if (file->last_write_error != 0 || written != chunk) return fail(file);
    file->part_offset += chunk;
    data += chunk;
    n -= chunk;
    if (n == 0) return true;
    if (!start_next_part(file, true, 0)) return false;
  }
  while (n > 0) {
    uint32_t written = write_part_bytes(file, data, n);
    if (file->last_write_error == ERROR_HANDLE_DISK_FULL) {
      if (!part_disk_full(file, &data, &n, written, n, keep_together)) return false;
      continue;
    }
    if (file->last_write_error != 0 || written != n) return fail(file);
    file->part_offset += n;
    return true;
  }
  return true;
}

}  // namespace

FidString part_name(const SpanFile* file, uint32_t number) {
  FileId id(file->name);
  FidString base = file->full_name_parts ? id.GetFileName() : id.GetName();
  char suffix[16];
  snprintf(suffix, sizeof suffix, number < 100 ? ".z%02u" : ".z%u", number);
  return file->folder + base + suffix;
}

bool flush_bytes(SpanFile* file, const uint8_t* data, uint32_t n, bool keep_together) {
  if (file->split && file->part_counting && file->part_offset + n > file->part_size) {
    if (disc_output_active() && disc_no_further_part()) {
      file->last_write_error = ERROR_HANDLE_DISK_FULL;
      return fail(file);
    }
    return flush_at_part_size(file, data, n, keep_together);
  }
  uint32_t written = write_part_bytes(file, data, n);
  if (file->last_write_error == 0 && written == n) {
    if (file->part_counting) file->part_offset += n;
    return true;
  }
  if (!(file->spanning || file->split) || file->last_write_error != ERROR_HANDLE_DISK_FULL)
    return fail(file);
  return continue_after_full_disk(file, data, n, written, keep_together);
}

void start_next_disk(SpanFile* file, bool first) {
  if (!first) file->part_number++;
  FidString drive = FileId(file->name).GetDrive();
  drive.MakeUpper();
  int32_t answer = 1;
  if (!first) {
    check_cancel_unreported();
    answer = ask_disk_of_set(file, drive, kMessageInsertDisk);
  }
  bool ok = true;
  for (;;) {
    wait_for_medium(drive);
    if (!first && !disk_is_new_for_set(file)) {
      char text[300];
      format_bounded(kSourceName, text, sizeof text, message_text(kMessageDiskOfThisSet),
                     file->name.GetAnsi());
      if (ask_run_box(text, MB_OKCANCEL | MB_ICONSTOP) == IDCANCEL)
        raise_zip_error(ZipError::kCancelled, nullptr);
      continue;
    }
    if (!file->append && first && ok && disk_has_files(drive)) {
      char label[300];
      volume_label_text(drive, label, sizeof label);
      char text[300];
      format_bounded(kSourceName, text, sizeof text, message_text(kMessageWriteOverFiles),
                     drive.GetAnsi(), label);
      answer = zip_host.ask_insert_disk_text(text);
      if (answer == kAnswerCancel) raise_zip_error(ZipError::kInterrupted, nullptr);
    }
    if (answer == kAnswerWipe) {
      show_disk_status(2, drive);
      int32_t wiped = wipe_disk(drive);
      show_disk_status(0, drive);
      if (wiped != 0) {
        ok = false;
        check_cancel_unreported();
        answer = ask_disk_of_set(file, drive, kMessageUseAnotherDisk);
        continue;
      }
    }
    if (file->append && first) break;
    ok = test_write(file);
    if (!first && ok) ok = create_part_file(file, file->name);
    if (ok) break;
    check_cancel_unreported();
    answer = ask_disk_of_set(file, drive, kMessageTestWriteFailed);
  }
  if (!first) {
    label_disk(file->name, int32_t(file->part_number + 1));
    file->part_offset = 0;
  }
}

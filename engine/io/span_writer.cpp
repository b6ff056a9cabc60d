// The zip side's output file (span_writer.h): opening, closing, the
// buffered writes, positioning, and the two routines that move data. What
// a flush does when the bytes must go on in another part or on another
// disk is span_continue.cpp's.
#include "io/span_writer.h"

#include "disc/disc_output.h"
#include "frame/messages.h"
#include "frame/regint.h"
#include "frame/report_sources.h"
#include "frame/worker_relay.h"
#include "frame/zip_errors.h"
#include "frame/zip_progress.h"
#include "frame/zip_run_release.h"
#include "io/disk_prep.h"
#include "io/engine_file.h"
#include "io/span_continue.h"
#include "io/zone_marks.h"

#include "byte_order.h"
#include "check.h"
#include "fileid.h"
#include "method_host.h"

#include <string.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// Writing gathers bytes in the SpanFile's buffer, and span_flush hands the whole buffer to
// flush_bytes and then starts it again from the front. span_write and span_copy_stream flush by
// themselves when the buffer is full; span_end_record flushes where a record must end.
// close_span_file does not flush, so the last record has to be ended before it. Positions come
// from the file handle and do not count bytes still in the buffer. A failed seek, an unknown
// length and a copy to the end of a stream all use the value kAllOnes.
constexpr const char* kSourceName = kReportSpanning;

constexpr uint32_t kRemovableBufferSize = 131072;
constexpr uint32_t kBufferSize = 1048576;
constexpr uint32_t kCrcBlockSize = 32768;
constexpr DWORD kCrcQuietMs = 2000;
constexpr uint64_t kAllOnes = ~uint64_t(0);
constexpr uint8_t kOnePartMarker[4] = {'P', 'K', '0', '0'};

// The result fits 32 bits because write_pos stays within buffer_size bytes of buffer, at most
// 1,048,576.
uint32_t buffered(const SpanFile* file) { return uint32_t(file->write_pos - file->buffer); }

void check_flag(int32_t value) {
  if (value != 0 && value != 1) TK_FAIL();
}

// The full path, or engine error 18 when the drive is not ready.
FidString full_path_of(const FidString& path) {
  // The first call returns the length with the terminator, the second the length without it. A
  // result above need therefore means that the path grew between the two calls and was not stored.
  DWORD need = GetFullPathNameW(path.GetData(), 0, nullptr, nullptr);
  std::unique_ptr<wchar_t[]> full(new wchar_t[need + 1]);
  DWORD got = need != 0 ? GetFullPathNameW(path.GetData(), need + 1, full.get(), nullptr) : 0;
  if (got == 0 || got > need) {
    if (GetLastError() != ERROR_NOT_READY) TK_FAIL();
    char detail[561];
    format_bounded(kSourceName, detail, sizeof detail, message_text(kMessageNotReady),
                   path.GetAnsi());
    raise_zip_error(ZipError::kCannotOpen, detail);
  }
  return FidString(full.get());
}

DWORD access_of(int32_t mode) {
  switch (mode) {
    case 0: return GENERIC_READ;
    case 1: return GENERIC_WRITE;
    case 2: return GENERIC_READ | GENERIC_WRITE;
  }
  TK_FAIL();
}

// The new position, or kAllOnes.
uint64_t seek_handle(HANDLE handle, int64_t offset, DWORD method) {
  // A result of -1 becomes kAllOnes through the cast, so callers test for one value.
  return uint64_t(SeekHandle(handle, offset, method));
}

void destroy(SpanFile* file) {
  delete[] file->buffer;
  delete file;
}

// The zone goes on every file of the set that is still within reach: the
// parts finished in their folders and the last one.
void mark_written_files(const SpanFile* file, int32_t zone) {
  for (const FidString& part : file->finished_parts) write_zone(part, uint32_t(zone));
  write_zone(file->name, uint32_t(zone));
}

}  // namespace

// A stopped run's output goes without a mark, and so does the part it was
// named last (earlier parts stay, as a host may want them).
void discard_unfinished_output() {
  SpanFile* file = zip_side.output;
  if (file == nullptr) return;
  // The pointer is cleared before anything is freed, so a second call finds no output and returns.
  zip_side.output = nullptr;
  // Both names are copied because destroy frees the record that holds them. The files are deleted
  // after it, since the part is opened without sharing and cannot be deleted while its handle is
  // open.
  FidString output = file->name;
  FidString last_part(0);
  if (file->split && !file->finished_parts.empty()) last_part = file->finished_parts.back();
  destroy(file);
  DeleteFileW(output.GetData());
  if (last_part.IsValid() && last_part != output) DeleteFileW(last_part.GetData());
}

SpanFile* open_span_file(const FidString& path, int32_t mode, int32_t spanning, int32_t append,
                         int32_t split, uint64_t part_size) {
  // The parentheses zero the plain fields, among them last_write_error, which is not set below.
  // The unique_ptr frees the record when full_path_of or raise_zip_error throws.
  std::unique_ptr<SpanFile> file(new SpanFile());
  if (!FileId(path).IsValid()) return nullptr;
  file->part_counting = 1;
  file->name = full_path_of(path);
  file->part_number = 0;
  file->drive_type = drive_type_of(path);
  file->append = uint32_t(append);
  file->spanning = uint32_t(spanning);
  FileId full(file->name);
  file->folder = full.GetDriveAndDirectory();
  file->folder.EnsureTrailingSeparator();
  if (spanning) {
    if (file->drive_type == DRIVE_REMOTE)
      raise_zip_error(ZipError::kCannotOpen, message_text(kMessageRemoteSpanning));
    if (file->drive_type != DRIVE_REMOVABLE)
      raise_zip_error(ZipError::kCannotOpen, message_text(kMessageFixedSpanning));
    // Disk 1 is prepared before the file is opened, so that the handle belongs to the disk that
    // will be written.
    start_next_disk(file.get(), true);
  }
  // OPEN_ALWAYS keeps the bytes of an existing file. What an older, longer file has behind the new
  // end goes when close_span_file cuts it.
  file->handle = OpenFileHandle(file->name, access_of(mode), 0, OPEN_ALWAYS);
  if (!file->handle.IsOpen()) return nullptr;
  file->buffer_size = file->drive_type == DRIVE_REMOVABLE ? kRemovableBufferSize : kBufferSize;
  file->buffer = new uint8_t[file->buffer_size];
  file->write_pos = file->buffer;
  file->mode = uint32_t(mode);
  file->part_offset = 0;
  file->failed = 0;
  file->allocated_end = 0;
  file->archive_start = 0;
  file->rewrite_rule = profile_int("Tarlok", "Rlhr", 1, "tarlok32.ini");
  file->split = split != 0;
  file->part_size = part_size;
  FidString extension = full.GetExtension();
  file->full_name_parts = !(extension == L"zip");
  // Behind a file of 500 bytes all three fields become 500: offsets go on counting from the start
  // of the file, and close looks for the marker at 500.
  if (append) {
    uint64_t end = seek_handle(file->handle.Get(), 0, FILE_END);
    file->archive_start = end;
    file->allocated_end = end;
    file->part_offset = end;
  }
  return file.release();
}

int32_t close_span_file(int32_t zone, SpanFile* file) {
  uint64_t archive_start = file->archive_start;
  uint32_t part_number = file->part_number;
  bool pieces = file->spanning || file->split;
  OwnedHandle handle = std::move(file->handle);
  if (zone != 0) mark_written_files(file, zone);
  // The cut uses the current file position, so it must come before the seek to the marker. After
  // that seek it would leave no more than archive_start and the four marker bytes.
  if (handle.IsOpen()) SetEndOfFile(handle.Get());
  // Bytes still buffered are dropped by destroy, so they have to be counted first.
  int32_t result = buffered(file) != 0 ? 2 : 0;
  destroy(file);
  if (!handle.IsOpen()) return 0;
  // Part number 0 at the end means that no second part or disk was begun. The seek must land
  // exactly on archive_start before the four bytes there are overwritten.
  if (pieces && part_number == 0 &&
      seek_handle(handle.Get(), int64_t(archive_start), FILE_BEGIN) == archive_start)
    WriteAll(handle.Get(), kOnePartMarker, sizeof kOnePartMarker);
  if (zip_side.flush_on_close) FlushFileBuffers(handle.Get());
  // Result 2 for dropped bytes is kept even when closing fails as well.
  if (!handle.Close() && result != 2) result = 1;
  // The part is burned after its handle is closed. Parts count from 1 here, so part_number 0
  // becomes part 1.
  if (result == 0 && disc_output_active()) result = burn_part(part_number + 1, true);
  return result;
}

int32_t span_write(SpanFile* file, const uint8_t* data, uint64_t size, int32_t must_fit) {
  check_flag(must_fit);
  if (must_fit && size > file->buffer_size) TK_FAIL();
  // With 6 bytes of room and 10 to write, must_fit 0 copies 6, flushes and copies the other 4;
  // must_fit 1 fails at once and copies nothing. A write that just fills the buffer does not flush
  // it; the next write does. A size of 0 succeeds without touching the buffer.
  while (size > 0) {
    uint32_t room = file->buffer_size - buffered(file);
    if (room > 0) {
      if (must_fit && room < size) TK_FAIL();
      uint32_t n = uint32_t(std::min<uint64_t>(room, size));
      memcpy(file->write_pos, data, n);
      file->write_pos += n;
      data += n;
      size -= n;
    } else if (must_fit || !span_flush(file, 0)) {
      return 0;
    }
  }
  return 1;
}

int32_t span_put_byte(SpanFile* file, uint8_t value, int32_t must_fit) {
  return span_write(file, &value, 1, must_fit);
}

int32_t span_put_u16(SpanFile* file, uint16_t value, int32_t must_fit) {
  uint8_t bytes[2];
  write_u16_le(bytes, value);
  return span_write(file, bytes, sizeof bytes, must_fit);
}

int32_t span_put_u32(SpanFile* file, uint32_t value, int32_t must_fit) {
  uint8_t bytes[4];
  write_u32_le(bytes, value);
  return span_write(file, bytes, sizeof bytes, must_fit);
}

int32_t span_put_u64(SpanFile* file, uint64_t value, int32_t must_fit) {
  uint8_t bytes[8];
  write_u64_le(bytes, value);
  return span_write(file, bytes, sizeof bytes, must_fit);
}

int32_t span_end_record(SpanFile* file, int32_t keep_together) {
  // An empty buffer counts as success, so a record can be preceded by this call unconditionally.
  // The keep_together flush that follows then covers that record alone.
  return buffered(file) == 0 ? 1 : span_flush(file, keep_together);
}

int32_t span_flush(SpanFile* file, int32_t keep_together) {
  check_flag(keep_together);
  uint32_t n = buffered(file);
  if (n == 0) return 1;
  // On failure write_pos is not reset here.
  if (!flush_bytes(file, file->buffer, n, keep_together != 0)) return 0;
  file->write_pos = file->buffer;
  return 1;
}

bool span_write_failed(SpanFile* file) { return file->failed != 0; }

uint32_t span_part_number(SpanFile* file) { return file->part_number; }

// This is the position of the handle: bytes in the buffer are not included until they are flushed.
uint64_t span_tell(SpanFile* file) { return seek_handle(file->handle.Get(), 0, FILE_CURRENT); }

uint64_t span_seek(SpanFile* file, int64_t offset, int32_t origin) {
  // The check also guards the index into kMethods.
  if (origin < 0 || origin > 2) TK_FAIL();
  static constexpr DWORD kMethods[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  return seek_handle(file->handle.Get(), offset, kMethods[origin]);
}

uint64_t span_seek_in_part(SpanFile* file, uint64_t from, uint64_t to) {
  if (file->drive_type == DRIVE_REMOVABLE &&
      (file->rewrite_rule == 0 || (file->rewrite_rule == 1 && file->part_number > 0)))
    return kAllOnes;
  // The move is relative, so it reaches "to" when the handle stands at "from". Going back from
  // 1000 to 40 wraps in unsigned arithmetic, and the cast turns it into -960.
  return seek_handle(file->handle.Get(), int64_t(to - from), FILE_CURRENT);
}

uint64_t span_bytes_to_end(SpanFile* file) {
  uint64_t position = span_tell(file);
  int64_t size = HandleSize(file->handle.Get());
  if (size == -1 || position == kAllOnes) return kAllOnes;
  return uint64_t(size) - position;
}

int32_t span_is_not_seekable(SpanFile* file) {
  return file != nullptr && (file->spanning || file->split) ? 1 : 0;
}

int32_t set_part_counting(SpanFile* file, int32_t on) {
  int32_t previous = file->part_counting;
  file->part_counting = on;
  return previous;
}

int32_t part_counting_enabled(const SpanFile* file) { return file->part_counting; }

int32_t span_copy_stream(EngineFile* stream, SpanFile* file, uint64_t count, uint64_t* copied) {
  // The bytes are read straight into the output's buffer: a buffer of its
  // own per call cost more than the copy of a small entry (a block of this
  // size is fresh memory from the system each time).
  const bool to_end = count == kAllOnes;
  uint64_t done = 0;
  int32_t result = 0;
  for (;;) {
    if (to_end ? file_eof(stream) != 0 : done >= count) break;
    uint32_t room = file->buffer_size - buffered(file);
    // A full buffer is emptied before the read, because a room of 0 would ask the stream for
    // nothing.
    if (room == 0) {
      if (!span_flush(file, 0)) {
        result = 14;
        break;
      }
      continue;
    }
    // With a count of 1,500,000 and an empty buffer of 1,048,576 bytes, full reads take 1,048,576
    // and, after the flush, 451,424.
    uint32_t want = to_end ? room : uint32_t(std::min<uint64_t>(count - done, room));
    uint32_t got = file_read(file->write_pos, 1, want, stream);
    // The error is tested before write_pos moves, so the bytes of a failed read do not become
    // output.
    if (file_error(stream) != 0) {
      result = 11;
      break;
    }
    if (got == 0 && file_eof(stream) != 0) break;
    file->write_pos += got;
    advance_progress(false, got);
    done += got;
  }
  // What was read before an error or an early end is still flushed. A failure here replaces a read
  // error 11 with 14.
  if (!span_end_record(file, 0)) result = 14;
  if (copied != nullptr) *copied = done;
  return result;
}

uint32_t handle_crc(HANDLE handle) {
  DWORD start = GetTickCount();
  uint64_t size = uint64_t(std::max<int64_t>(HandleSize(handle), 0));
  char saved[sizeof zip_side.last_status_text];
  // The text is copied because the percentage lines below go out through the same status function.
  memcpy(saved, zip_side.last_status_text, sizeof saved);
  // The running CRC is not passed from call to call, so this empty call starts it anew. No other
  // use of update_zip_crc may come between the blocks.
  uint32_t crc = update_zip_crc(nullptr, 0);
  seek_handle(handle, 0, FILE_BEGIN);
  std::unique_ptr<uint8_t[]> block(new uint8_t[kCrcBlockSize]);
  uint64_t done = 0;
  int32_t shown = -1;
  for (;;) {
    int64_t got = ReadSome(handle, block.get(), kCrcBlockSize);
    if (got <= 0) break;
    done += uint64_t(got);
    // The unsigned difference stays right when the tick count wraps to 0. Cancelling is looked at
    // from here on, so a shorter pass cannot be cancelled.
    if (GetTickCount() - start > kCrcQuietMs) {
      if (check_cancel()) raise_zip_error(ZipError::kCancelled, nullptr);
      // Small sizes multiply first to keep precision, with at least 1 as divisor for an empty
      // file. Larger ones divide first: at 1,500,000,000 of 3,000,000,000 bytes, 30,000,000 goes
      // in 50 times.
      int32_t percent = size <= INT32_MAX ? int32_t(done * 100 / std::max<uint64_t>(size, 1))
                                          : int32_t(done / (size / 100));
      if (percent != shown) {
        print_coded_status(kStatusItem, "Computing CRC: %d%% complete", percent);
        shown = percent;
      }
    }
    crc = update_zip_crc(block.get(), uint64_t(got));
  }
  seek_handle(handle, 0, FILE_BEGIN);
  // The old text goes through "%s" because a percent sign in it would otherwise be read as a
  // format.
  print_coded_status(kStatusItem, "%s", saved);
  return crc;
}

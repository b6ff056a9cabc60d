// The multi-part archive reader (archive_reader.h): reads, seeks and the
// input buffer.
#include "io/archive_reader.h"

#include "frame/host_output.h"
#include "frame/messages.h"
#include "frame/report_sources.h"
#include "frame/texts.h"
#include "frame/unzip_run_release.h"
#include "io/engine_file.h"
#include "io/part_location.h"
#include "io/part_media.h"

#include "check.h"
#include "fileid.h"
#include "method_host.h"

#include <string.h>
#include <strsafe.h>

#include <algorithm>

// Presents an archive in one or several part files as one run of bytes behind a shared input
// buffer. position_archive_input first looks for the place among the buffered bytes, and otherwise
// seeks with archive_seek and fills with archive_read, which closes a finished part and opens the
// next through open_part. reposition_archive_input moves the unread tail to the front and tops it
// up the same way. The input globals, the reader's start and end fields and its boundaries
// describe one buffer state, so a change to one must keep the others in step.
const uint8_t* input_pointer;
int32_t input_count;
int32_t archive_end_of_data;
int32_t archive_read_failed;

namespace {

constexpr const char* kSourceName = kReportPartReader;

// The part of the next input byte when note_input_disk last looked.
uint64_t input_pointer_disk;

bool one_part(const ArchiveReader* r) { return r->last_disk == 0; }

// The start part usually has no boundary and gives -1, so callers test for buffer_start_disk
// first.
int64_t find_boundary(const ArchiveReader* r, uint64_t disk) {
  for (const PartBoundary& b : r->boundaries)
    if (b.disk == disk) return b.buffer_position;
  return -1;
}

// The part of buffer position p (the header's rule). With byte_before, a
// boundary at p itself counts too: the part of the byte before p, which is
// where the last byte taken came from.
uint64_t part_at(const ArchiveReader* r, int64_t p, bool byte_before) {
  if (r->boundaries.empty()) return r->buffer_start_disk;
  // A fill adds one boundary per part entered, even an empty one, so the part before a boundary is
  // its disk less one. With start part 2 and part 3 beginning at 1000, position 999 gives 2;
  // position 1000 gives 3, or 2 with byte_before.
  for (const PartBoundary& b : r->boundaries)
    if (byte_before ? b.buffer_position >= p : b.buffer_position > p) return b.disk - 1;
  return r->buffer_end_disk;
}

uint64_t offset_in_part(const ArchiveReader* r, uint64_t part, int64_t p) {
  if (part == r->buffer_start_disk) return r->buffer_start_offset + uint64_t(p);
  int64_t begins = find_boundary(r, part);
  TK_ASSERT(begins >= 0 && begins <= p);
  return uint64_t(p - begins);
}

// A seek of 0 from the current position reads the file position without moving it.
uint64_t open_part_position(const ArchiveReader* r) {
  return uint64_t(raw_seek(r->part_handle.Get(), 1, 0));
}

// The buffer position where part d's bytes begin, and where the bytes of
// the part after it begin (the end of the data when d is the end part).
bool bytes_of_part(const ArchiveReader* r, uint64_t d, int64_t data_end, int64_t* begins,
                   int64_t* ends) {
  *begins = d == r->buffer_start_disk ? 0 : find_boundary(r, d);
  if (*begins < 0) return false;
  *ends = data_end;
  for (const PartBoundary& b : r->boundaries)
    if (b.disk > d) {
      *ends = b.buffer_position;
      break;
    }
  return true;
}

// Points the input at (d, o) when that byte is in the buffer already. The
// end of a part's bytes counts as the start of the next part's, as a read
// from there would run on into it.
bool try_reposition_within_buffer(ArchiveReader* r, uint64_t d, uint64_t o) {
  // forget_buffered_input sets only the start to kNoPart, which is enough to refuse here.
  if (r->buffer_start_disk == kNoPart || r->buffer_end_disk == kNoPart) return false;
  if (d < r->buffer_start_disk || d > r->buffer_end_disk) return false;
  if (d == r->buffer_start_disk && o < r->buffer_start_offset) return false;
  if (d == r->buffer_end_disk && o > r->buffer_end_offset) return false;
  // Bytes already taken still lie before input_pointer, so a step back can succeed; the data ends
  // at the last unread byte.
  const uint8_t* data_end = input_pointer + (input_count > 0 ? input_count : 0);
  int64_t begins;
  int64_t ends;
  if (!bytes_of_part(r, d, data_end - unzip_shared.input_buffer, &begins, &ends)) return false;
  // The buffer may begin inside the start part: with buffer_start_offset 4096, offset 5000 is 904
  // bytes in. Later parts are buffered from their offset 0.
  uint64_t in_part = d == r->buffer_start_disk ? o - r->buffer_start_offset : o;
  if (in_part > uint64_t(ends - begins)) return false;
  const uint8_t* pointer = unzip_shared.input_buffer + begins + int64_t(in_part);
  // The place just after the last buffered byte has nothing to read yet, so it takes a fresh fill.
  if (pointer >= data_end) return false;
  input_pointer = pointer;
  input_count = int32_t(data_end - pointer);
  return true;
}

}  // namespace

ArchiveReader* open_archive_input(const FidString& path, uint32_t open_mode, uint32_t share_code) {
  FileId id(path);
  if (!id.IsValid() || !id.MakeFullPath()) return nullptr;
  FidString full = id.GetPathText();
  HANDLE handle = raw_open(full, open_mode, share_code);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  // Created only once the file is open, so the failure returns above have nothing to free. Its
  // part numbers stay kNoPart until set_archive_disks gives them.
  ArchiveReader* reader = new ArchiveReader;
  reader->part_handle = OwnedHandle(handle);
  reader->part_path = full;
  reader->open_mode = open_mode;
  reader->share_mode = share_code;
  return reader;
}

void close_archive_input(ArchiveReader* reader) {
  if (reader == nullptr) return;
  delete reader;
}

void free_input_buffer() {
  delete[] unzip_shared.input_buffer;
  unzip_shared.input_buffer = nullptr;
}

void close_archive_reader() {
  ArchiveReader* reader = unzip_shared.archive_reader;
  // Cleared before the reader is freed, so the shared pointer doesn't outlive it.
  unzip_shared.archive_reader = nullptr;
  close_archive_input(reader);
}

void set_archive_disks(ArchiveReader* reader, uint64_t current, uint64_t last) {
  if (current != kNoPart) reader->current_disk = current;
  if (last != kNoPart) reader->last_disk = last;
}

int32_t archive_read(ArchiveReader* r, uint8_t* buffer, uint32_t count, int64_t buffer_position) {
  if (buffer_position == 0) r->boundaries.clear();
  int32_t got = raw_read(r->part_handle.Get(), buffer, count);
  if (one_part(r) || got == -1 || uint32_t(got) == count) return got;
  while (uint32_t(got) < count) {
    // Before set_archive_disks both numbers are kNoPart and thus equal, so a short read ends here
    // instead of looking for another part.
    if (r->current_disk == r->last_disk) return got;
    close_part(r);
    if (!open_part(r, r->current_disk + 1)) return -1;
    // The boundary is taken before the read, so an empty part gets one too. If a fill at 0 gets
    // 1000 bytes from part 2, part 3 is noted at 1000.
    r->boundaries.push_back({r->current_disk, buffer_position + got});
    int32_t more = raw_read(r->part_handle.Get(), buffer + got, count - uint32_t(got));
    if (more == -1) return -1;
    TK_ASSERT(uint32_t(more) <= count - uint32_t(got));
    got += more;
  }
  return got;
}

int64_t archive_seek(ArchiveReader* r, int32_t origin, uint64_t part, int64_t offset) {
  if (!one_part(r) && part != kOpenPart && part != r->current_disk) {
    // Checked before the open part is given up: a crafted part number
    // fails this seek alone.
    if (part > r->last_disk) return -1;
    // Must come before open_part, whose search may change the path and part number that the
    // signature is taken under.
    close_part(r);
    if (!open_part(r, part)) return -1;
  }
  return raw_seek(r->part_handle.Get(), origin, offset);
}

bool position_archive_input(ArchiveReader* r, uint64_t part, uint64_t offset) {
  // The seek takes a signed offset, and the cast would turn a larger value negative.
  if (offset > uint64_t(INT64_MAX)) return false;
  if (one_part(r)) {
    int64_t shifted;
    if (__builtin_add_overflow(int64_t(offset), unzip_shared.archive_prefix_bytes, &shifted))
      return false;
    // With a prefix of 512, offset 100 becomes 612; a negative prefix can carry the place before
    // the file's start.
    if (shifted < 0) {
      host_printf(nullptr, message_text(kMessageCannotRead), r->part_path.GetAnsi(), -1);
      host_printf(nullptr, "%s", message_text(kMessageTransferError));
      return false;
    }
    offset = uint64_t(shifted);
  }
  if (try_reposition_within_buffer(r, part, offset)) return true;
  int64_t at = archive_seek(r, 0, part, int64_t(offset));
  if (at == -1) return false;
  // The start is recorded before the read, since archive_read may leave a later part open; the end
  // is taken after it for the same reason.
  r->buffer_start_offset = uint64_t(at);
  r->buffer_start_disk = part;
  int32_t got = archive_read(r, unzip_shared.input_buffer, kInputBufferSize, 0);
  input_pointer = unzip_shared.input_buffer;
  input_count = got > 0 ? got : 0;
  r->buffer_end_disk = r->current_disk;
  r->buffer_end_offset = open_part_position(r);
  return got > 0;
}

void forget_buffered_input(ArchiveReader* r) {
  r->buffer_start_disk = kNoPart;
  input_pointer = unzip_shared.input_buffer;
  input_count = 0;
}

int32_t reposition_archive_input() {
  ArchiveReader* r = unzip_shared.archive_reader;
  TK_ASSERT(r != nullptr);
  if (input_count <= 0) return 0;
  TK_ASSERT(uint32_t(input_count) <= kInputBufferSize);
  // Part and offset are worked out from the old layout, before the move and the boundary shift
  // make p meaningless.
  int64_t p = input_pointer - unzip_shared.input_buffer;
  uint64_t start_disk = part_at(r, p, false);
  uint64_t start_offset = offset_in_part(r, start_disk, p);
  memmove(unzip_shared.input_buffer, input_pointer, size_t(input_count));
  input_pointer = unzip_shared.input_buffer;
  // The list ascends: the boundaries before p are its head.
  auto kept = std::find_if(r->boundaries.begin(), r->boundaries.end(),
                           [p](const PartBoundary& b) { return b.buffer_position >= p; });
  // A boundary exactly at p stays and becomes 0, so input_disk_changed can still tell that the
  // last byte taken came from the part before.
  r->boundaries.erase(r->boundaries.begin(), kept);
  for (PartBoundary& b : r->boundaries) b.buffer_position -= p;
  // input_count is above 0 here, so archive_read keeps the boundaries instead of starting a fresh
  // list.
  int32_t got = archive_read(r, unzip_shared.input_buffer + input_count,
                             kInputBufferSize - uint32_t(input_count), input_count);
  if (got == -1) return -1;
  input_count += got;
  r->buffer_start_disk = start_disk;
  r->buffer_start_offset = start_offset;
  r->buffer_end_disk = r->current_disk;
  r->buffer_end_offset = open_part_position(r);
  return got;
}

void note_buffer_start(ArchiveReader* reader) {
  reader->buffer_start_disk = reader->current_disk;
  reader->buffer_start_offset = open_part_position(reader);
}

void note_buffer_end(ArchiveReader* reader) {
  reader->buffer_end_disk = reader->current_disk;
  reader->buffer_end_offset = open_part_position(reader);
}

uint32_t input_disk_number() {
  return uint32_t(
      part_at(unzip_shared.archive_reader, input_pointer - unzip_shared.input_buffer, false));
}

uint64_t input_part_offset() {
  int64_t p = input_pointer - unzip_shared.input_buffer;
  return offset_in_part(unzip_shared.archive_reader, part_at(unzip_shared.archive_reader, p, false),
                        p);
}

void note_input_disk(ArchiveReader* reader) {
  input_pointer_disk = part_at(reader, input_pointer - unzip_shared.input_buffer, false);
}

bool input_disk_changed(ArchiveReader* reader) {
  // Looks at the byte before the pointer: after the last byte of part 2 the pointer already stands
  // at part 3, yet no change is reported until a byte of part 3 is taken.
  return part_at(reader, input_pointer - unzip_shared.input_buffer, true) != input_pointer_disk;
}

bool advance_to_next_input_disk(ArchiveReader* reader) {
  // A next part that is already buffered is reached without touching the file.
  return position_archive_input(reader, input_pointer_disk + 1, 0);
}

void set_data_exhausted() { archive_end_of_data = 1; }
void clear_data_exhausted() { archive_end_of_data = 0; }
void set_read_failed() { archive_read_failed = 1; }
void clear_read_failed() { archive_read_failed = 0; }

// ---------------------------------------------------------------------------
// Parts.

bool open_part(ArchiveReader* r, uint64_t d) {
  if (d > r->last_disk) return false;
  // The current part is reopened from part_path without a search. For another part, the finder
  // must have updated part_path and current_disk when it reports success, as neither is set here
  // and archive_read uses current_disk for its boundary.
  if (d != r->current_disk) {
    bool found = decide_volume_kind(r) == VolumeKind::kSplitParts ? locate_split_part(r, d)
                                                                  : prompt_for_disk(r, d);
    if (!found) return false;
  }
  r->part_handle = OwnedHandle(raw_open(r->part_path, r->open_mode, r->share_mode));
  return r->part_handle.IsOpen();
}

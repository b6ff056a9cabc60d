// The unzip side's input (unzip_input.h).
#include "unzip/unzip_input.h"

#include "frame/host_output.h"
#include "frame/messages.h"
#include "frame/texts.h"
#include "frame/unzip_run_scope.h"
#include "io/archive_reader.h"
#include "unzip/unzip_output.h"

#include "check.h"
#include "fileid.h"
#include "method_host.h"
#include "zip_format.h"
#include "zip_name.h"
#include "zipcrypt.h"

#include "byte_order.h"

#include <string.h>

namespace {

// Keeps one buffer of archive bytes filled and serves it in two ways. Records and strings are
// copied out by read_input_bytes, which takes the bytes as they stand, while next_input_byte
// refills inside an entry's data, stops at the entry's end and decrypts. Both share input_pointer
// and input_count, so a header can be read from where the data stopped. For that,
// defer_input_beyond_entry hides the buffered bytes after the entry and resume_deferred_input
// gives them back. allocate_unzip_buffers has to run before any reading, and find_end_record comes
// before read_central_header, whose disk check compares with the end record.
const char kSourceName[] = "unzip_input.cpp";

constexpr int32_t kCodeSevere = 3;
// The bytes a signature found at a block's end may need from the block
// after it.
constexpr uint32_t kCarriedBytes = 3;
// The caller has already consumed the signature to recognise the record, so only the rest of the
// fixed part is read: 46 - 4 = 42 bytes.
constexpr uint32_t kCentralFixedSize = kCentralHeaderSize - kZipSignatureSize;
// Limits the stored bytes of a name, while kMaxNameChars limits the decoded name.
constexpr uint32_t kMaxNameBytes = 260;
constexpr int kMaxNameChars = 256;
// Read in one piece into conversion_buffer, which must hold at least this many bytes.
constexpr uint32_t kCommentChunk = 2097152;
// Text gathered for the host before it is handed over (decoder_window).
constexpr uint32_t kShownTextLimit = 1048573;

constexpr uint32_t kAllEncryption =
    kEntryFlagEncrypted | kEntryFlagAes | kEntryFlagStrong | kEntryFlagCryptoApi;

// Bytes of the buffer beyond the current entry, handed back after it.
int32_t held_back_count;
// Points into the input buffer, so it means something only while held_back_count is not 0 and no
// refill has overwritten the buffer.
const uint8_t* held_back_pointer;
// The encryption bits of EntryInfo while a decryptor reads its header.
uint32_t paused_encryption;

// One 16,384-byte fill of the input buffer; the bytes read or -1.
int32_t fill_input_buffer() {
  ArchiveReader* reader = unzip_shared.archive_reader;
  TK_ASSERT(reader != nullptr && unzip_shared.input_buffer != nullptr);
  note_buffer_start(reader);
  int32_t got = archive_read(reader, unzip_shared.input_buffer, kInputBufferSize, 0);
  if (got > 0) note_buffer_end(reader);
  return got;
}

// Reads four bytes from p, so up to three bytes past the last position tested must be readable.
bool is_end_signature_at(const uint8_t* p) { return read_u32_le(p) == kEndRecordSignature; }

// The last end signature in buffer[from..0], or -1.
int32_t search_backwards(int32_t from) {
  // Going backwards finds the signature nearest the archive's end first. A negative start runs no
  // step and gives -1.
  for (int32_t i = from; i >= 0; i--)
    if (unzip_shared.input_buffer[i] == 'P' && is_end_signature_at(unzip_shared.input_buffer + i))
      return i;
  return -1;
}

[[noreturn]] void search_read_failed() {
  host_print_coded(kCodeSevere, message_text(kMessageArchiveUnreadable),
                   unzip_shared.archive_name.GetAnsi());
  raise_interruption();
}

// Reads count bytes at offset of the open part into the input buffer's
// start; a failure ends the search.
int32_t read_block(uint64_t offset, uint32_t count) {
  // Only the buffer's contents change here, not input_pointer or input_count, so find_end_record
  // has to empty the input afterwards. The count returned can be short, and the callers compare
  // it.
  if (archive_seek(unzip_shared.archive_reader, 0, kOpenPart, int64_t(offset)) == -1)
    search_read_failed();
  int32_t got = archive_read(unzip_shared.archive_reader, unzip_shared.input_buffer, count, 0);
  if (got == -1) search_read_failed();
  return got;
}

// The signature's offset in the open part, or -1 when none lies within
// reach of the search.
int64_t search_end_signature(uint64_t size, uint64_t limit) {
  // The first block searched may have nothing carried behind it. Zeros there keep stale bytes from
  // completing a signature that starts in its last three bytes.
  memset(unzip_shared.input_buffer + kInputBufferSize, 0, kCarriedBytes);
  if (size <= kInputBufferSize) {
    int32_t got = read_block(0, uint32_t(size));
    if (uint64_t(got) != size) return -1;
    // The whole archive is in the buffer, and a record must fit completely: with 100 bytes the
    // last possible start is 100 - 22 = 78.
    return search_backwards(int32_t(size) - int32_t(kEndRecordSize));
  }
  // After the odd tail, blocks lie at multiples of the buffer size. An archive of 40,000 bytes has
  // a tail of 7,232 bytes at 32,768, then blocks at 16,384 and 0.
  uint64_t tail = size % kInputBufferSize;
  uint64_t block_end = size;
  // A signature split over the boundary has at most three bytes in the block before, so the other
  // 19 of the record's 22 bytes must fit in the tail. With a shorter tail the signature lies
  // wholly in the earlier block, and neither search nor carry is needed. At 19 to 21 bytes the
  // search starts below 0 and finds nothing, but the carry still matters.
  if (tail + kCarriedBytes >= kEndRecordSize) {
    if (uint64_t(read_block(size - tail, uint32_t(tail))) != tail) return -1;
    int32_t at = search_backwards(int32_t(tail) - int32_t(kEndRecordSize));
    if (at >= 0) return int64_t(size - tail) + at;
    // The block read next ends where this one began. Its first three bytes, placed behind the
    // buffer, complete a signature whose 'P' is the next block's last byte.
    memcpy(unzip_shared.input_buffer + kInputBufferSize, unzip_shared.input_buffer, kCarriedBytes);
  }
  block_end = size - tail;
  // The limit counts back from the archive's end, so the tail uses up part of it. For 40,000 bytes
  // and a limit of 10,000, 2,768 bytes remain, rounded up to one block. The rounding can reach
  // further back than the limit, which find_end_record checks on the position found.
  uint64_t reach = limit > tail ? limit - tail : 0;
  uint64_t blocks = (reach + kInputBufferSize - 1) / kInputBufferSize;
  for (; blocks > 0 && block_end >= kInputBufferSize; blocks--) {
    block_end -= kInputBufferSize;
    if (read_block(block_end, kInputBufferSize) != int32_t(kInputBufferSize)) return -1;
    int32_t at = search_backwards(int32_t(kInputBufferSize) - 1);
    if (at >= 0) return int64_t(block_end) + at;
    memcpy(unzip_shared.input_buffer + kInputBufferSize, unzip_shared.input_buffer, kCarriedBytes);
  }
  return -1;
}

bool follows_another_record(uint32_t signature) {
  switch (signature) {
    case kLocalHeaderSignature:
    case kCentralHeaderSignature:
    case kDataDescriptorSignature:
    case kZip64EndRecordSignature:
    case kZip64LocatorSignature:
    case kEndRecordSignature:
      return true;
    default:
      return false;
  }
}

// Reads the bytes instead of seeking, because some of them may already be in the input buffer.
// False means the input ended or failed first.
bool skip_input_bytes(uint32_t length) {
  uint8_t scratch[512];
  while (length > 0) {
    uint32_t n = length < sizeof scratch ? length : uint32_t(sizeof scratch);
    if (uint32_t(read_input_bytes(scratch, n)) != n) return false;
    length -= n;
  }
  return true;
}

// bytes: the n bytes of the name and a NUL.
FidString decode_name(const uint8_t* bytes, uint32_t n) {
  // The flags and host come from the central header even when a local name is decoded, so that
  // header must have been read before.
  if (zip_name_is_utf8(reinterpret_cast<const char*>(bytes), unzip_shared.central_header.flags,
                       unzip_shared.central_header.made_by_host)) {
    unzip_shared.entry_info_record.flags |= kEntryUtf8Name;
    // The first call only counts. As n leaves out the NUL, the count does too, and a count of 0
    // gives an empty name.
    int chars = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes), int(n),
                                    nullptr, 0);
    FidString name(L' ', chars);
    if (chars > 0)
      MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes), int(n),
                          name.GetData(), chars);
    return name;
  }
  return FidString(reinterpret_cast<const char*>(bytes), int(n),
                   (unzip_shared.entry_info_record.flags & kEntryNotOem) != 0 ? CodePage::kAnsi
                                                                              : CodePage::kOem);
}

bool has_separator(const FidString& name) {
  return name.ContainsChar(L'\\') || name.ContainsChar(L'/');
}

// The name below whatever drive or root it names.
FidString relative_name(FidString name) {
  if (name.GetLength() > kMaxNameChars) {
    if (!has_separator(name)) {
      // Without a separator there is no folder to preserve, so the name is simply cut to 255
      // characters.
      name = FidString(name.GetData(), kMaxNameChars - 1);
    } else {
      // At most 260 bytes are decoded, so a name has at most 260 characters and four drops bring
      // it down to 256. The loop stops earlier once FileId accepts the name.
      for (int i = 0; i < 4 && !FileId(name).IsValid(); i++) name.DropLastChar();
    }
  }
  FileId path(name);
  if (path.IsValid()) {
    FidString folder = path.GetDirectory();
    // The file name is appended directly, so the folder needs its separator. An empty folder must
    // stay empty, or the name would begin with one.
    if (folder.HasText()) folder.EnsureTrailingSeparator();
    name = folder + path.GetFileName().GetData();
  }
  while (name.HasText() && (name[0] == L'\\' || name[0] == L'/')) name.DropFirstChar();
  return name;
}

// A volume label's name of more than eight characters with a '.' as its
// ninth: the dot is dropped (kept to eight characters when nothing follows).
FidString label_name(const FidString& name) {
  // "ARCHIVES.001" becomes "ARCHIVES001", and "ARCHIVES." becomes "ARCHIVES".
  if (name.GetLength() <= 8 || name[8] != L'.') return name;
  if (name.GetLength() < 10) return FidString(name.GetData(), 8);
  return FidString(name.GetData(), 8) + (name.GetData() + 9);
}

// Returns 0, or 1 when the name was shortened but is usable, 2 when the rest of a long name could
// not be skipped, and 51 when the name itself came up short.
int32_t read_entry_name(uint32_t length) {
  int32_t result = 0;
  uint32_t kept = length;
  if (length > kMaxNameBytes) {
    host_printf(nullptr, "%s", message_text(kMessageNameShortened));
    kept = kMaxNameBytes;
    result = 1;
  }
  if (uint32_t(read_input_bytes(unzip_shared.raw_entry_name, kept)) != kept) return 51;
  unzip_shared.raw_entry_name[kept] = 0;
  FidString name = relative_name(decode_name(unzip_shared.raw_entry_name, kept));
  name.SlashesToBackslashes();
  if (unzip_shared.entry_info_record.flags & kEntryLowerCaseName) name.MakeLower();
  if (unzip_shared.entry_info_record.flags & kEntryVolumeLabel) name = label_name(name);
  unzip_shared.output_name = name;
  // The unread rest of the name has to be consumed, or the extra field would be read from the
  // middle of it.
  if (kept < length) {
    host_printf(nullptr, "[ %s ]\n", name.GetAnsi());
    if (!skip_input_bytes(length - kept)) return 2;
  }
  return result;
}

int32_t read_extra_field(uint32_t length) {
  delete[] unzip_shared.header_buffer;
  unzip_shared.header_buffer = new uint8_t[length];
  // Stays 0 until all bytes have arrived, so a short read does not leave a length that promises
  // more than the buffer holds.
  unzip_shared.extra_field_length = 0;
  if (uint32_t(read_input_bytes(unzip_shared.header_buffer, length)) != length) return 51;
  unzip_shared.extra_field_length = length;
  return 0;
}

int32_t read_entry_comment(uint32_t length) {
  // One byte must remain for the closing NUL. The buffer is shared by entry comments and the
  // archive comment, so each one read replaces the last.
  TK_ASSERT(length < kCommentSize);
  unzip_shared.archive_comment[0] = 0;
  if (uint32_t(read_input_bytes(reinterpret_cast<uint8_t*>(unzip_shared.archive_comment),
                                length)) != length) {
    unzip_shared.archive_comment[0] = 0;
    return 51;
  }
  // A NUL inside the comment would end the text early for whoever reads it as a string.
  for (uint32_t i = 0; i < length; i++)
    if (unzip_shared.archive_comment[i] == 0) unzip_shared.archive_comment[i] = ' ';
  unzip_shared.archive_comment[length] = 0;
  return 0;
}

void show_gathered(char* text, uint32_t* gathered) {
  if (*gathered == 0) return;
  // The NUL goes behind the gathered text, so the buffer needs one byte more than has been
  // gathered.
  text[*gathered] = 0;
  host_printf(nullptr, "%s", text);
  *gathered = 0;
}

// The archive comment to the host's message output, NULs as blanks,
// without carriage returns, the escape character shown as "^[".
int32_t show_archive_comment(uint32_t length) {
  // decoder_window and conversion_buffer serve as scratch space here, so whatever they held is
  // lost.
  char* text = reinterpret_cast<char*>(decoder_window);
  uint32_t gathered = 0;
  while (length > 0) {
    uint32_t n = length < kCommentChunk ? length : kCommentChunk;
    if (uint32_t(read_input_bytes(conversion_buffer, n)) != n) return 51;
    for (uint32_t i = 0; i < n; i++) {
      uint8_t c = conversion_buffer[i];
      if (c == '\r') continue;
      if (c == 0x1B) {
        text[gathered++] = '^';
        c = '[';
      }
      text[gathered++] = c == 0 ? ' ' : char(c);
      // One input byte can add two characters. From 1,048,573 an escape leads to 1,048,575, and
      // the NUL then takes the last byte of 1,048,576.
      if (gathered > kShownTextLimit) show_gathered(text, &gathered);
    }
    show_gathered(text, &gathered);
    length -= n;
  }
  host_printf(nullptr, "\n");
  return 0;
}

}  // namespace

// Bytes of the entry not yet brought into the input buffer, counted as stored, before decryption.
// It drops below 0 when bytes past the entry's end are requested.
int64_t entry_bytes_left;
uint8_t input_counting;
uint64_t archive_bytes_read;

void allocate_unzip_buffers() {
  delete[] unzip_shared.input_buffer;
  // Cleared before the new allocation, so that one which throws leaves no pointer to freed memory.
  unzip_shared.input_buffer = nullptr;
  unzip_shared.input_buffer = new uint8_t[kInputBufferAllocation]();
  delete[] conversion_buffer;
  conversion_buffer = nullptr;
  conversion_buffer = new uint8_t[kConversionBufferSize];
  input_pointer = unzip_shared.input_buffer;
  input_count = 0;
  held_back_count = 0;
}

// With 1,000 bytes buffered and 300 left in the entry, 700 are held back, input_count becomes 300
// and entry_bytes_left 0. With 5,000 left nothing is held back and 4,000 remain to be loaded.
void defer_input_beyond_entry() {
  if (input_count > entry_bytes_left) {
    if (entry_bytes_left < 0) entry_bytes_left = 0;
    held_back_count = input_count - int32_t(entry_bytes_left);
    held_back_pointer = input_pointer + entry_bytes_left;
    input_count = int32_t(entry_bytes_left);
  }
  entry_bytes_left -= input_count;
}

void resume_deferred_input() {
  // Bytes loaded but not taken count as left again. If 20 of the entry's bytes are unread and 700
  // are held back, input_count becomes 720 and input_pointer goes to 20 bytes before the held back
  // ones.
  if (input_count > 0) entry_bytes_left += input_count;
  // A request beyond the entry's end was answered with -1 and took no
  // byte: the bytes after the entry are all still there (the descriptor
  // read next in report mode begins with the first of them).
  if (entry_bytes_left < 0) entry_bytes_left = 0;
  if (held_back_count != 0) {
    input_count = held_back_count + int32_t(entry_bytes_left);
    input_pointer = held_back_pointer - entry_bytes_left;
    held_back_count = 0;
  } else if (input_count < 0) {
    input_count = 0;
  }
}

// Every scheme's bits are cleared, not only the cipher's: a strong or
// CryptoAPI header read across a refill must not go through a context
// that its own set-up has not made yet.
void pause_input_decryption() {
  // There is room for one pause only: a second one before the resume would save cleared bits and
  // lose the encryption flags.
  paused_encryption = unzip_shared.entry_info_record.flags & kAllEncryption;
  unzip_shared.entry_info_record.flags &= ~kAllEncryption;
}

void resume_input_decryption() {
  unzip_shared.entry_info_record.flags |= paused_encryption;
  paused_encryption = 0;
}

int32_t next_input_byte() {
  // The first request at the entry's end just gets -1, and only a further one reports the data as
  // exhausted. The held back bytes are left alone for resume_deferred_input.
  if (entry_bytes_left <= 0) {
    if (entry_bytes_left < 0) set_data_exhausted();
    --entry_bytes_left;
    input_count = 0;
    return -1;
  }
  // The bytes held back lie beyond the entry, whose end this refill has not
  // reached: they are read again after it.
  held_back_count = 0;
  int32_t got = fill_input_buffer();
  if (got == -1) {
    host_print_coded(kCodeSevere, "%s", message_text(kMessageInputError));
    set_read_failed();
    input_count = 0;
    return -1;
  }
  // The archive ended although the entry still expects data.
  if (got == 0) {
    input_count = 0;
    set_data_exhausted();
    return -1;
  }
  input_pointer = unzip_shared.input_buffer;
  input_count = got;
  // Must come before decryption, so that the bytes of the record after the entry are not decrypted
  // with it.
  defer_input_beyond_entry();
  uint32_t flags = unzip_shared.entry_info_record.flags;
  if (flags & (kEntryFlagAes | kEntryFlagStrong | kEntryFlagCryptoApi)) {
    uint32_t size = uint32_t(input_count);
    // The call may change the size, and a block that leaves no data is treated as the end of the
    // entry's data.
    decrypt_buffer(unzip_shared.input_buffer, &size);
    input_count = int32_t(size);
    if (input_count == 0) {
      set_data_exhausted();
      return -1;
    }
  } else if (flags & kEntryFlagEncrypted) {
    traditional_decrypt_buffer(unzip_shared.input_buffer, uint64_t(input_count));
  }
  // The tap sees the bytes after decryption, and only those belonging to the entry.
  if (unzip_shared.input_tap != nullptr)
    unzip_shared.input_tap(input_pointer, uint32_t(input_count));
  return take_input_byte();
}

// Neither entry_bytes_left nor encryption is considered here. A refill overwrites the buffer
// without clearing held_back_count, so held back bytes must be resumed first. At the archive's end
// the count returned is short; after a read error it is 0, even if some bytes were copied.
int32_t read_input_bytes(uint8_t* buffer, uint32_t count) {
  uint32_t copied = 0;
  while (copied < count) {
    if (input_count <= 0) {
      int32_t got = fill_input_buffer();
      if (got == -1) {
        host_printf(nullptr, "%s", message_text(kMessageReadError));
        input_count = 0;
        return 0;
      }
      input_pointer = unzip_shared.input_buffer;
      input_count = got;
      if (got == 0) break;
    }
    uint32_t n = count - copied;
    if (n > uint32_t(input_count)) n = uint32_t(input_count);
    memcpy(buffer + copied, input_pointer, n);
    input_pointer += n;
    input_count -= int32_t(n);
    copied += n;
  }
  return int32_t(copied);
}

int32_t find_end_record(uint64_t limit) {
  ArchiveReader* reader = unzip_shared.archive_reader;
  TK_ASSERT(reader != nullptr && unzip_shared.input_buffer != nullptr);
  uint64_t size = unzip_shared.archive_size;
  if (limit > size) limit = size;
  int64_t at = size < kEndRecordSize ? -1 : search_end_signature(size, limit);
  // Also turns down a signature found in the part of the last block that lies before the limit.
  if (at < 0 || uint64_t(at) < size - limit) {
    host_printf(nullptr, "%s", message_text(kMessageNoEndRecord));
    return 2;
  }
  if (archive_seek(reader, 0, kOpenPart, at) == -1) return 51;
  // The search used the input buffer for its own blocks, so what it holds does not belong to the
  // position just sought.
  input_count = 0;
  uint8_t record[kEndRecordSize];
  if (read_input_bytes(record, kEndRecordSize) != int32_t(kEndRecordSize)) return 51;
  unzip_shared.end_record.this_disk = read_u16_le(record + kEndDisk);
  unzip_shared.end_record.directory_disk = read_u16_le(record + kEndDirectoryDisk);
  // The directory cannot begin on a disk after the one holding the end record, so a larger number
  // is lowered to that disk.
  if (unzip_shared.end_record.directory_disk > unzip_shared.end_record.this_disk)
    unzip_shared.end_record.directory_disk = unzip_shared.end_record.this_disk;
  unzip_shared.end_record.entries_on_disk = read_u16_le(record + kEndEntriesOnDisk);
  unzip_shared.end_record.total_entries = read_u16_le(record + kEndTotalEntries);
  unzip_shared.end_record.directory_size = read_u32_le(record + kEndDirectorySize);
  unzip_shared.end_record.directory_offset = read_u32_le(record + kEndDirectoryOffset);
  unzip_shared.end_record.comment_length = read_u16_le(record + kEndCommentLength);
  unzip_shared.end_record_position = uint64_t(at);
  set_archive_disks(reader, unzip_shared.end_record.this_disk, unzip_shared.end_record.this_disk);
  unzip_shared.end_of_central_directory =
      unzip_shared.end_record.directory_offset + unzip_shared.end_record.directory_size;
  // The archive comment goes through the entry comment's reader and lands in archive_comment. A
  // comment cut short costs only the comment: the host is told and the search still succeeds.
  if (read_header_string(unzip_shared.end_record.comment_length, HeaderString::kEntryComment) !=
      0) {
    host_printf(nullptr, "%s", message_text(kMessageCommentCut));
    unzip_shared.archive_comment[0] = 0;
    unzip_shared.end_record.comment_length = 0;
  }
  uint8_t next[kZipSignatureSize];
  // Another record after the comment means this was not the archive's last one. The result is then
  // 2, with end_record already filled in. Fewer than four bytes is the normal end of the archive.
  if (read_input_bytes(next, kZipSignatureSize) == int32_t(kZipSignatureSize) &&
      follows_another_record(read_u32_le(next)))
    return 2;
  return 0;
}

int32_t read_central_header() {
  uint8_t fixed[kCentralFixedSize];
  ArchiveReader* reader = unzip_shared.archive_reader;
  // Noted before the read, so that a change of disk during it can be seen below.
  note_input_disk(reader);
  if (read_input_bytes(fixed, kCentralFixedSize) != int32_t(kCentralFixedSize)) return 51;
  // Offsets below count from the header's signature.
  const uint8_t* h = fixed - kZipSignatureSize;
  CentralHeaderRecord& c = unzip_shared.central_header;
  // The field's low byte is the version and its high byte the host system, which decode_name
  // needs.
  c.version_made_by = h[kCentralVersionMadeBy];
  c.made_by_host = h[kCentralVersionMadeBy + 1];
  c.version_needed = h[kCentralVersionNeeded];
  c.version_needed_host = h[kCentralVersionNeeded + 1];
  c.flags = read_u16_le(h + kCentralFlags);
  c.method = read_u16_le(h + kCentralMethod);
  c.dos_time = read_u16_le(h + kCentralDosTime);
  c.dos_date = read_u16_le(h + kCentralDosTime + 2);
  c.crc32 = read_u32_le(h + kCentralCrc32);
  c.compressed_size = read_u32_le(h + kCentralCompressedSize);
  c.uncompressed_size = read_u32_le(h + kCentralUncompressedSize);
  c.name_length = read_u16_le(h + kCentralNameLength);
  c.extra_length = read_u16_le(h + kCentralExtraLength);
  c.comment_length = read_u16_le(h + kCentralCommentLength);
  c.start_disk = read_u16_le(h + kCentralDiskStart);
  c.internal_attributes = read_u16_le(h + kCentralInternalAttributes);
  c.external_attributes = read_u32_le(h + kCentralExternalAttributes);
  c.local_header_offset = read_u32_le(h + kCentralLocalHeaderOffset);
  // When the read went over to another disk, check_entry_disk is not run and the header is
  // accepted as read.
  if (input_disk_changed(reader)) return 0;
  return check_entry_disk();
}

int32_t check_entry_disk() {
  CentralHeaderRecord& c = unzip_shared.central_header;
  // The marker says that the disk number is in the Zip64 extra field. It has to pass before the
  // comparison below, which would take it for a disk that is too high.
  if (c.version_needed == kVersionZip64 && c.start_disk == kZip64Marker16) return 0;
  if (c.start_disk > unzip_shared.end_record.this_disk) {
    // On an archive of a single disk 0, a start disk of 1 is accepted as counting from 1 and
    // stored as 0. Any other number above the last disk gives 2.
    if (c.start_disk != 1 || unzip_shared.end_record.this_disk != 0) return 2;
    c.start_disk = 0;
  }
  return c.name_length == 0 ? 2 : 0;
}

int32_t read_header_string(uint32_t length, HeaderString kind) {
  // Returns before any buffer is touched, so output_name, the extra field and archive_comment keep
  // what an earlier call stored.
  if (length == 0) return 0;
  switch (kind) {
    case HeaderString::kSkip:
      return skip_input_bytes(length) ? 0 : 2;
    case HeaderString::kShowArchiveComment:
      return show_archive_comment(length);
    case HeaderString::kEntryName:
      return read_entry_name(length);
    case HeaderString::kExtraField:
      return read_extra_field(length);
    case HeaderString::kEntryComment:
      return read_entry_comment(length);
  }
  TK_FAIL();
}

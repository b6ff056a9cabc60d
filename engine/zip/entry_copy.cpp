// Copying entries and the end of a run's sources (entry_copy.h).
//
// copy_local_header rewrites a header field by field and then decides on
// Zip64 from where the header landed: a header that went whole to the next
// part stands at its offset 0 there, and one beyond the limits is written
// again in place with version 45 (or back without Zip64 when the new place
// no longer needs it).
#include "zip/entry_copy.h"

#include "frame/zip_run_state.h"
#include "io/engine_file.h"
#include "io/protected_folders.h"
#include "io/span_writer.h"
#include "zip/entry_names.h"
#include "zip/header_writers.h"
#include "zip/moved_files.h"
#include "zip/zip_entry_list.h"
#include "zip/zip_limits.h"

#include "byte_order.h"
#include "datetime.h"
#include "extra_fields.h"
#include "fileinfo.h"
#include "zip_error.h"
#include "zip_format.h"

#include <windows.h>

#include <string.h>

#include <memory>
#include <vector>

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kNoSignature = int32_t(ZipError::kBadStructure);
constexpr int32_t kReadFailed = int32_t(ZipError::kReadError);
constexpr int32_t kWriteFailed = int32_t(ZipError::kWriteError);
// span_seek_in_part returns this value when it fails.
constexpr uint64_t kAllOnes = ~uint64_t(0);
constexpr uint8_t kVersionBeyondZip64 = 47;
constexpr uint32_t kArchiveAttribute = 0x20;

// A size of 0 succeeds without touching the file, so an empty name or extra field needs no read
// and its data pointer is never used.
bool read_exactly(EngineFile* old, void* buffer, uint32_t size) {
  return size == 0 || file_read(buffer, 1, size, old) == size;
}

// The local header as copy_local_header writes it.
struct LocalHeader {
  uint16_t version;
  uint16_t flags;
  uint16_t method;
  uint32_t dos_time;
  uint32_t crc32;
  // In the fixed header the compressed size stands before the uncompressed one; the Zip64 extra
  // field has them the other way round.
  uint32_t compressed;
  uint32_t uncompressed;
  std::vector<char> name;  // with a NUL behind name_length bytes
  std::vector<uint8_t> extra;
};

// Writes the fields in their on-disk order, and the && chain stops at the first failure. The
// name's NUL is left out of the length: a vector of 9 chars gives a name length of 8.
bool put_header(const LocalHeader& h, SpanFile* out) {
  uint16_t name_length = uint16_t(h.name.size() - 1);
  return span_put_u32(out, kLocalHeaderSignature, 1) && span_put_u16(out, h.version, 1) &&
         span_put_u16(out, h.flags, 1) && span_put_u16(out, h.method, 1) &&
         span_put_u32(out, h.dos_time, 1) && span_put_u32(out, h.crc32, 1) &&
         span_put_u32(out, h.compressed, 1) && span_put_u32(out, h.uncompressed, 1) &&
         span_put_u16(out, name_length, 1) && span_put_u16(out, uint16_t(h.extra.size()), 1) &&
         span_write(out, reinterpret_cast<const uint8_t*>(h.name.data()), name_length, 1) &&
         span_write(out, h.extra.data(), h.extra.size(), 1) && span_end_record(out, 1);
}

// Changes the version and keeps the host: 0x0314 with version 45 becomes 0x032D.
void set_version_byte(uint16_t* field, uint8_t version) {
  *field = version_field(version, host_byte(*field));
}

// The Zip64 extra of the copied header takes the entry's sizes.
void fill_local_zip64_sizes(const ZipEntry* entry, std::vector<uint8_t>* extra) {
  // An empty extra field has no Zip64 block to fill; such a header is left as it is.
  if (extra->empty()) return;
  ExtraFieldList list(extra->data(), int32_t(extra->size()));
  auto* field = static_cast<TkExtraZip64*>(list.Find(kExtraZip64));
  if (field == nullptr) return;
  field->SetValue(0, entry->uncompressed_size);
  field->SetValue(1, entry->compressed_size);
  // Written back only when the list still has the old length, because copy_local_header has the
  // extra length fixed by then and computes the header's offset from it.
  if (list.TotalSize() == extra->size()) list.WriteAll(extra->data(), uint32_t(extra->size()));
}

}  // namespace

// Copies from wherever the old archive stands, so the caller positions it first. A source that
// ends early is a read error even when the copy itself reports none: 60 bytes copied of 100 gives
// kReadFailed.
int32_t copy_entry_data(EngineFile* old, SpanFile* out, uint64_t size) {
  uint64_t copied = 0;
  int32_t code = span_copy_stream(old, out, size, &copied);
  if (code != kOk) return code;
  return copied == size ? kOk : kReadFailed;
}

// The encrypted flag alone is not enough, since strong encryption and AES entries set it too; both
// are ruled out here.
bool traditionally_encrypted(uint16_t flags, uint16_t method) {
  return (flags & kFlagEncrypted) != 0 && (flags & kFlagStrongEncryption) == 0 &&
         method != kMethodAes;
}

// Expects part_offset to be where the header is about to start. Values equal to a limit still fit.
// A version byte of 47 or more keeps Zip64 whatever the sizes, while 45 and 46 can drop it.
bool entry_can_drop_zip64(const ZipEntry* entry, const SpanFile* out) {
  return entry->uses_zip64 && out->part_offset <= zip_side.zip64_limits.max_offset &&
         entry->compressed_size <= zip_side.zip64_limits.max_file_size &&
         entry->uncompressed_size <= zip_side.zip64_limits.max_file_size &&
         version_byte(entry->version_needed) < kVersionBeyondZip64;
}

// Tests the offset alone: moving an entry changes where it stands, not its sizes. As it requires
// uses_zip64 to be clear and entry_can_drop_zip64 requires it set, the two are never both true.
bool entry_needs_zip64_upgrade(const ZipEntry* entry, const SpanFile* out) {
  return !entry->uses_zip64 && out->part_offset > zip_side.zip64_limits.max_offset;
}

int32_t copy_entry(ZipEntry* entry, EngineFile* old, SpanFile* out) {
  const ZipOptions* request = zip_side.options;
  // A dry run ends before anything is written or the entry is changed.
  if (request != nullptr && request->dry_run) return kOk;
  // The offset tests need the bytes still buffered counted.
  if (!span_end_record(out, 0)) return kWriteFailed;
  bool drop = entry_can_drop_zip64(entry, out);
  bool up = entry_needs_zip64_upgrade(entry, out);
  bool repair = request != nullptr && request->repair;
  // With nothing to change, header, data and descriptor are copied as one run of bytes. An entry
  // whose versions the directory reader raised cannot go this way: its old local header would keep
  // the lower version.
  if (!repair && !zip_side.archive_time.IsValid() && !drop && !up &&
      !entry->version_raised_on_read) {
    // The seek has to come before local_header_offset is overwritten, as until then it holds the
    // place in the old archive.
    if (file_seek(old, 0, int64_t(entry->local_header_offset)) != 0) return kReadFailed;
    entry->disk = span_part_number(out);
    entry->local_header_offset = out->part_offset;
    // The old lengths are used because they measure the bytes in the old archive. A name of 8, no
    // extra field, 100 bytes of data and a descriptor of 16 give 30 + 8 + 0 + 100 + 16 = 154.
    uint64_t size = kLocalHeaderSize + uint64_t(entry->old_local_name_length) +
                    entry->old_local_extra_length + entry->compressed_size;
    if (entry->local_flags & kFlagDataDescriptor) size += entry->old_descriptor_length;
    return copy_entry_data(old, out, size);
  }
  // The header is written anew from the entry, so the old archive is positioned behind its old
  // header, at the data. This too must be computed before the offset is replaced below.
  uint64_t data = entry->local_header_offset + kLocalHeaderSize + entry->old_local_name_length +
                  entry->old_local_extra_length;
  if (file_seek(old, 0, int64_t(data)) != 0) return kReadFailed;
  entry->local_header_offset = out->part_offset;
  if (drop) {
    entry->central_extras.RemoveById(kExtraZip64);
    // The stored length has to follow the list after each removal, or the header would announce
    // bytes that are no longer there.
    entry->central_extra_length = uint16_t(entry->central_extras.TotalSize());
    if (entry->local_extras.Find(kExtraZip64) != nullptr) {
      entry->local_extras.RemoveById(kExtraZip64);
      entry->local_extra_length = uint16_t(entry->local_extras.TotalSize());
    }
    refresh_zip64_version(entry);
    entry->uses_zip64 = 0;
  }
  // Versions and mark are raised before write_local_header, which takes the header from the entry.
  if (up) {
    raise_versions_to_zip64(entry);
    entry->uses_zip64 = 1;
  }
  int32_t code = write_local_header(entry, out);
  if (code == kOk) code = copy_entry_data(old, out, entry->compressed_size);
  // local_flags is tested only after the header is written; the descriptor follows the data
  // directly, and is written anew rather than copied.
  if (code == kOk && (entry->local_flags & kFlagDataDescriptor))
    code = write_data_descriptor(entry, out);
  return code;
}

// The old archive must stand at the header's first byte; on success it stands at the first byte of
// the entry's data, ready for copy_entry_data. The entry leaves with its new disk and offset.
int32_t copy_local_header(ZipEntry* entry, EngineFile* old, SpanFile* out, bool convert_names,
                          bool fill_traditional) {
  // One read for the whole header: its name and extra field have the
  // lengths the directory reader found there (the fields are still
  // compared, and read on their own should the file have changed).
  std::vector<uint8_t> bytes(kLocalHeaderSize + size_t(entry->old_local_name_length) +
                             entry->old_local_extra_length);
  uint32_t got = file_read(bytes.data(), 1, uint32_t(bytes.size()), old);
  // Four bytes are enough to judge the signature, so a wrong record is reported as kNoSignature
  // even when fewer bytes than a whole header remain.
  if (file_error(old) != 0 || got < 4) return kReadFailed;
  const uint8_t* fixed = bytes.data();
  if (read_u32_le(fixed) != kLocalHeaderSignature) return kNoSignature;
  if (got < kLocalHeaderSize) return kReadFailed;
  LocalHeader h;
  h.version = read_u16_le(fixed + kLocalVersionNeeded);
  h.flags = read_u16_le(fixed + kLocalFlags);
  h.method = read_u16_le(fixed + kLocalMethod);
  h.dos_time = read_u32_le(fixed + kLocalDosTime);
  h.crc32 = read_u32_le(fixed + kLocalCrc32);
  h.compressed = read_u32_le(fixed + kLocalCompressedSize);
  h.uncompressed = read_u32_le(fixed + kLocalUncompressedSize);
  uint16_t name_length = read_u16_le(fixed + kLocalNameLength);
  uint16_t extra_length = read_u16_le(fixed + kLocalExtraLength);
  h.name.assign(size_t(name_length) + 1, '\0');
  h.extra.resize(extra_length);
  if (got == bytes.size() && name_length == entry->old_local_name_length &&
      extra_length == entry->old_local_extra_length) {
    memcpy(h.name.data(), fixed + kLocalHeaderSize, name_length);
    // The lengths in the file differ from the entry's, or the read came short. The seek is
    // relative and goes back to just behind the fixed part: after 50 bytes read it moves by 30 -
    // 50 = -20.
    memcpy(h.extra.data(), fixed + kLocalHeaderSize + name_length, extra_length);
  } else if (file_seek(old, 1, int64_t(kLocalHeaderSize) - int64_t(got)) != 0 ||
             !read_exactly(old, h.name.data(), name_length) ||
             !read_exactly(old, h.extra.data(), extra_length)) {
    return kReadFailed;
  }

  // Remembered now, because the flag may be cleared below while the Zip64 sizes still have to be
  // filled in for such an entry.
  bool descriptor = (h.flags & kFlagDataDescriptor) != 0;
  bool traditional = traditionally_encrypted(h.flags, h.method);
  if (descriptor && (!traditional || fill_traditional)) {
    const bool zip64 = entry->uses_zip64 != 0;
    // Only fields left at zero are filled; a value the old header already carries is kept.
    if (h.crc32 == 0) h.crc32 = entry->crc32;
    if (h.compressed == 0)
      h.compressed =
          cap_u32_field(zip64, entry->compressed_size, zip_side.zip64_limits.max_file_size);
    if (h.uncompressed == 0)
      h.uncompressed =
          cap_u32_field(zip64, entry->uncompressed_size, zip_side.zip64_limits.max_file_size);
    // With the values in the header the descriptor flag can go, in the header and in both flag
    // fields of the entry, which must agree. Traditional encryption keeps it: readers take the
    // password check byte from the time when it is set and from the CRC-32 otherwise.
    if (!traditional) {
      h.flags &= uint16_t(~kFlagDataDescriptor);
      entry->flags &= uint16_t(~kFlagDataDescriptor);
      entry->local_flags &= uint16_t(~kFlagDataDescriptor);
    }
  }

  // The conversion gets the bare buffer and cannot resize it, so the name written keeps its old
  // length.
  if (convert_names) convert_entry_names_to_ansi(entry, h.name.data());
  if (entry->uses_zip64 && descriptor) fill_local_zip64_sizes(entry, &h.extra);

  if (!span_end_record(out, 0)) return kWriteFailed;
  const uint64_t header_size = kLocalHeaderSize + uint64_t(name_length) + extra_length;
  // Runs at most twice when the second write lands where the first did: the first pass may switch
  // uses_zip64 to match the place, and the second then finds it matching. Both writes have the
  // same length, since only the version in h changes.
  for (;;) {
    if (!put_header(h, out)) return kWriteFailed;
    // Where the header stands now: at offset 0 of the next part when it did
    // not fit into the last one.
    entry->disk = span_part_number(out);
    // part_offset is behind the header by now: 1038 with a header of 38 bytes gives 1000.
    entry->local_header_offset = out->part_offset - header_size;
    const Zip64Limits& l = zip_side.zip64_limits;
    bool beyond = entry->disk > l.max_parts || entry->local_header_offset > l.max_offset;
    if (!entry->uses_zip64) {
      if (!beyond) return kOk;
      // A local header holds no offset, so going over to Zip64 changes just its version; one of 45
      // or more stays.
      if (version_byte(h.version) < kVersionZip64) {
        set_version_byte(&h.version, kVersionZip64);
        raise_versions_to_zip64(entry);
      }
      entry->uses_zip64 = 1;
    } else {
      // Either reason alone, the place or a size, keeps the entry Zip64.
      if (beyond || entry->compressed_size > l.max_file_size ||
          entry->uncompressed_size > l.max_file_size)
        return kOk;
      entry->uses_zip64 = 0;
      if (version_byte(h.version) == kVersionZip64) {
        refresh_zip64_version(entry);
        set_version_byte(&h.version, version_byte(entry->version_needed));
      }
      entry->central_extras.RemoveById(kExtraZip64);
      entry->central_extra_length = uint16_t(entry->central_extras.TotalSize());
    }
    if (span_seek_in_part(out, out->part_offset, entry->local_header_offset) == kAllOnes)
      return kWriteFailed;
    // Without this the second write would be counted on top of the first: in the example above
    // 1076 - 38 = 1038 instead of 1000.
    out->part_offset = entry->local_header_offset;
  }
}

// Best effort: a file whose attributes cannot be read or set is passed over, and the result is 0
// in every case.
int32_t clear_archive_attributes() {
  for (ZipEntry* entry = zip_side.entries.first; entry != nullptr; entry = entry->next) {
    if (!entry->source_selected && !entry->source_up_to_date) continue;
    entry->source_selected = 1;
    DWORD attributes = GetFileAttributesW(entry->file_path.GetData());
    // The failure value has all bits set and must not be written back as attributes. Otherwise
    // just the one bit goes: 0x21 becomes 0x01.
    if (attributes != INVALID_FILE_ATTRIBUTES)
      SetFileAttributesW(entry->file_path.GetData(), attributes & ~DWORD(kArchiveAttribute));
  }
  return 0;
}

// Gathers the sources first and deletes them in one call at the end. True means that at least one
// source in use was kept because it no longer matched its entry.
bool delete_moved_files() {
  std::vector<MovedSource> sources;
  bool kept_in_use = false;
  for (ZipEntry* entry = zip_side.entries.first; entry != nullptr; entry = entry->next) {
    // Only the value 1 counts as selected here, whereas clear_archive_attributes accepts any
    // nonzero value.
    if (entry->source_selected != 1 && !entry->source_up_to_date) continue;
    entry->source_selected = 1;
    // A folder is known by the separator its name ends in; it skips the comparison of size and
    // time. The length test guards the index against an empty name.
    bool folder = entry->name.GetLength() > 0 &&
                  (entry->name[entry->name.GetLength() - 1] == L'\\' ||
                   entry->name[entry->name.GetLength() - 1] == L'/');
    if ((entry->source_up_to_date || entry->source_in_use) && !folder) {
      // An older source that differs from the entry, or one that another
      // program changed after it was read, is not the entry's data: it
      // stays.
      FileInfoRecord info;
      DosDateTime written;
      bool same = FillFileInfo(entry->file_path, &info, 1);
      if (same) {
        try {
          info.lastWrite.GetDosDateTime(&written);
        } catch (const DateOutOfBounds&) {
          // A time that DOS format cannot hold cannot equal the entry's, so the file counts as
          // changed and stays.
          same = false;
        }
      }
      // same comes first so that info and written are read only when they were filled.
      same = same && info.size == entry->uncompressed_size && written.GetValue() == entry->dos_time;
      if (!same) {
        // An up-to-date source that differs is kept too, but does not affect the result.
        if (entry->source_in_use) kept_in_use = true;
        continue;
      }
    }
    sources.push_back({entry->name, entry->file_path});
  }
  HMODULE shell = nullptr;
  FileOperationFn recycle = recycle_bin_operation(&shell);
  ProtectedFolderList protected_folders;
  delete_moved_sources(sources, protected_folders, recycle);
  // Freed only after the deletion, as recycle may point into this library.
  if (shell != nullptr) FreeLibrary(shell);
  return kept_in_use;
}

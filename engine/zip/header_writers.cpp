// The zip side's record writers (header_writers.h).
#include "zip/header_writers.h"

#include "disc/disc_output.h"
#include "frame/regint.h"
#include "frame/report_sources.h"
#include "frame/worker_relay.h"
#include "frame/zip_errors.h"
#include "frame/zip_run_state.h"
#include "io/free_space.h"
#include "io/span_writer.h"
#include "zip/zip_entry_list.h"
#include "zip/zip_limits.h"

#include "extra_fields.h"
#include "failure.h"
#include "method_host.h"
#include "zip_error.h"
#include "zip_format.h"

#include <memory>

namespace {

// Turns ZipEntry records and a DirectoryEnd into the bytes of a zip archive, through the buffered
// SpanFile. The public writers share the run's limits in zip_side, and the entry carries their
// decisions from one step to the next: uses_zip64, local_zip64_state, disk, local_header_offset
// and the two extra lengths. A local header settles its own position once it is out, because the
// span writer may have moved it to another part. The central extras have to be prepared before the
// directory is written, since header sizes and capped fields depend on them, and the end records
// describe what write_central_directory counted.
constexpr const char* kSourceName = kReportZipRecords;

constexpr int32_t kOk = int32_t(ZipError::kOk);
constexpr int32_t kWriteFailed = int32_t(ZipError::kWriteError);
// What a failed seek returns here, and also the free-space result that is taken as no usable
// figure.
constexpr uint64_t kAllOnes = ~uint64_t(0);
constexpr uint64_t kLargestDirectory = 0xFFFFFFFF;
// The method that the version rule counts for a damaged AES entry that a
// repair keeps: above every method with a version of its own.
constexpr uint16_t kUnknownMethod = 0xFFFF;

const Zip64Limits& limits() { return zip_side.zip64_limits; }

// The options pointer is null-tested first, so asking without options answers no instead of
// failing.
bool in_repair() { return zip_side.options != nullptr && zip_side.options->repair != 0; }

// The method inside the 0x9901 field for kMethodAes, else the header's.
uint16_t counted_method(ZipEntry* entry) {
  if (entry->method != kMethodAes) return entry->method;
  // The cast is checked, so a field under this id that is not a TkExtraCrypt counts as absent. In
  // a repair the entry then gets kUnknownMethod, which set_entry_versions treats like any
  // compressed method without a branch of its own.
  auto* crypt = dynamic_cast<TkExtraCrypt*>(entry->local_extras.Find(kExtraVendorCrypt));
  if (crypt != nullptr) return crypt->GetMethod();
  if (!in_repair()) report_assert_failure(kSourceName, kLineNoCryptField);
  return kUnknownMethod;
}

bool beyond_limits(const ZipEntry* entry) {
  const Zip64Limits& l = limits();
  // A value equal to its limit does not yet count as beyond it here, unlike in the central extra
  // and the cap functions, where reaching the limit is enough.
  return entry->local_header_offset > l.max_offset || entry->disk > l.max_parts ||
         entry->uncompressed_size > l.max_file_size || entry->compressed_size > l.max_file_size ||
         l.force_zip64_format != 0;
}

void set_versions(ZipEntry* entry, uint8_t needed, uint8_t made_by) {
  // Each field keeps its own host byte, so the two may name different hosts before and after.
  entry->version_needed = version_field(needed, host_byte(entry->version_needed));
  entry->version_made_by = version_field(made_by, host_byte(entry->version_made_by));
}

TkExtraZip64* find_or_add_zip64(ExtraFieldList& extras) {
  // The cast is unchecked: whatever the list holds under kExtraZip64 has to be a TkExtraZip64.
  // Reusing a field already there avoids a second one with the same id.
  auto* field = static_cast<TkExtraZip64*>(extras.Find(kExtraZip64));
  if (field != nullptr) return field;
  field = new TkExtraZip64();
  if (!extras.Append(field)) report_out_of_memory();
  return field;
}

// The serialised list; a list that does not fit the 16-bit length is the
// caller's mistake.
std::unique_ptr<uint8_t[]> serialise(ExtraFieldList& extras, uint32_t size) {
  if (size > kMaxFieldLength) report_assert_failure(kSourceName, kLineExtrasTooLong);
  // The spare byte means that an empty list still allocates something.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size + 1]);
  if (!extras.WriteAll(bytes.get(), size)) report_assert_failure(kSourceName, kLineExtrasTooLong);
  return bytes;
}

uint64_t central_header_size(const ZipEntry* entry) {
  // The first sum is widened to 64 bits, so adding up a long list does not wrap. The result is
  // right only once prepare_central_headers has set central_extra_length. A 10-byte name without
  // extra or comment gives 46 + 10 = 56.
  return kCentralHeaderSize + uint64_t(entry->name_length) + entry->central_extra_length +
         entry->comment_length;
}

uint32_t header_time(const ZipEntry* entry) {
  // A valid archive time replaces the time of each entry that has one; an entry whose dos_time is
  // 0 keeps the 0.
  return zip_side.archive_time.IsValid() && entry->dos_time != 0 ? zip_side.archive_time.GetValue()
                                                                 : entry->dos_time;
}

bool put_name(ZipEntry* entry, SpanFile* out) {
  if (entry->name_bytes == nullptr) report_assert_failure(kSourceName, kLineNoName);
  return span_write(out, entry->name_bytes, entry->name_length, 1) != 0;
}

// The local header and its name and extras; the size fields hold the
// markers when marked.
int32_t put_local_header(ZipEntry* entry, SpanFile* out, bool marked) {
  uint32_t extra_size = entry->local_extras.TotalSize();
  std::unique_ptr<uint8_t[]> extras = serialise(entry->local_extras, extra_size);
  // Stored before anything is written, because fix_local_header_position subtracts this length to
  // find the header's start. The narrowing relies on the length check in serialise.
  entry->local_extra_length = uint16_t(extra_size);
  bool ok = span_put_u32(out, kLocalHeaderSignature, 1) &&
            span_put_u16(out, entry->version_needed, 1) &&
            span_put_u16(out, entry->local_flags, 1) && span_put_u16(out, entry->method, 1) &&
            span_put_u32(out, header_time(entry), 1) && span_put_u32(out, entry->crc32, 1) &&
            span_put_u32(out, marked ? kZip64Marker : uint32_t(entry->compressed_size), 1) &&
            span_put_u32(out, marked ? kZip64Marker : uint32_t(entry->uncompressed_size), 1) &&
            span_put_u16(out, entry->name_length, 1) &&
            span_put_u16(out, entry->local_extra_length, 1) && put_name(entry, out) &&
            span_write(out, extras.get(), extra_size, 1) && span_end_record(out, 1);
  // Only after the record has been sent out is it known which part took it, so the position is
  // settled here and not before the write.
  return ok ? fix_local_header_position(entry, out) : kWriteFailed;
}

void put_u64_pair(SpanFile* out, bool* ok, uint64_t a, uint64_t b) {
  *ok = *ok && span_put_u64(out, a, 1) && span_put_u64(out, b, 1);
}

// The three end records into the buffer; the caller sends them as one
// piece.
bool put_end_records(const DirectoryEnd& end, SpanFile* out) {
  // Built from end alone apart from the part number and offset, which come from out. That is why
  // write_end_records can call it a second time after moving to another part.
  const Zip64Limits& l = limits();
  bool zip64 = end_records_need_zip64(end);
  uint32_t part = span_part_number(out);
  bool ok = true;
  if (zip64) {
    // Taken while nothing is buffered, so it is the offset of the Zip64 end record itself; the
    // locator further down has to point back to it.
    uint64_t zip64_end_position = out->part_offset;
    ok = span_put_u32(out, kZip64EndRecordSignature, 1) &&
         span_put_u64(out, kZip64EndRestValue, 1) &&
         span_put_u16(out, kVersionZip64, 1) && span_put_u16(out, kVersionZip64, 1) &&
         span_put_u32(out, end.this_disk, 1) && span_put_u32(out, end.directory_disk, 1);
    put_u64_pair(out, &ok, end.entries_on_disk, end.total_entries);
    put_u64_pair(out, &ok, end.directory_size, end.directory_offset);
    // The last field is the number of parts in all: the part number counts from 0, so standing on
    // part 2 gives 3.
    ok = ok && span_put_u32(out, kZip64LocatorSignature, 1) && span_put_u32(out, part, 1) &&
         span_put_u64(out, zip64_end_position, 1) && span_put_u32(out, part + 1, 1);
  }
  return ok && span_put_u32(out, kEndRecordSignature, 1) &&
         span_put_u16(out, cap_u16_field(zip64, part, l.max_parts), 1) &&
         span_put_u16(out, cap_u16_field(zip64, end.directory_disk, l.max_parts), 1) &&
         span_put_u16(out, cap_u16_field(zip64, end.entries_on_disk, l.max_files), 1) &&
         span_put_u16(out, cap_u16_field(zip64, end.total_entries, l.max_files), 1) &&
         span_put_u32(out, cap_u32_field(zip64, end.directory_size, l.max_file_size), 1) &&
         span_put_u32(out, cap_u32_field(zip64, end.directory_offset, l.max_offset), 1) &&
         span_put_u16(out, uint16_t(end.comment_length), 1) &&
         span_write(out, end.comment, end.comment_length, 1);
}

}  // namespace

void set_entry_versions(ZipEntry* entry, bool full) {
  uint16_t method = counted_method(entry);
  if (!full && version_byte(entry->version_needed) > kVersionHighestKnown) return;
  // The tests run from the highest version down and the first match wins. A bzip2 entry past the
  // size limit therefore gets the bzip2 version, which covers Zip64 too, and a stored but
  // encrypted entry gets the deflate version.
  if (method == kMethodBzip2)
    set_versions(entry, kVersionBzip2, kVersionBzip2);
  else if (beyond_limits(entry))
    set_versions(entry, kVersionZip64, kVersionZip64);
  else if (entry->flags & kFlagPatchData)
    set_versions(entry, kVersionPatchData, kVersionPatchData);
  else if (method == kMethodDclImplode)
    set_versions(entry, kVersionDclImplode, kVersionDclImplode);
  else if (method == kMethodDeflate64)
    set_versions(entry, kVersionDeflate64, kVersionDeflate64);
  else if (method != kMethodStored || (entry->flags & kFlagEncrypted))
    set_versions(entry, kVersionDeflate, kVersionDeflate);
  else
    set_versions(entry, kVersionStored, kVersionMadeByStored);
}

void raise_versions_to_zip64(ZipEntry* entry) {
  // Only ever raises: a bzip2 entry at 46 stays at 46, while one at 20 goes to 45 in both fields.
  if (version_byte(entry->version_needed) < kVersionZip64)
    set_versions(entry, kVersionZip64, kVersionZip64);
}

void refresh_zip64_version(ZipEntry* entry) {
  // Only exactly 45 is looked at, so the version can come down again when the values no longer
  // pass a limit, and other versions are left alone.
  if (version_byte(entry->version_needed) == kVersionZip64) set_entry_versions(entry, false);
}

bool local_header_needs_zip64(const ZipEntry* entry) {
  if (entry->local_zip64_state == kLocalZip64Extra) return true;
  const uint64_t max_size = limits().max_file_size;
  // A compressed size of 0 with a compressing method is taken as not known yet. A stored entry
  // skips this, as its data does not grow by compression.
  if (entry->compressed_size == 0 && entry->method != kMethodStored) {
    // The room the data may grow by; a threshold of 100 percent or more
    // leaves none below the limit.
    uint64_t growth = max_size * uint64_t(limits().expansion_threshold) / 100;
    // With a limit of 1,000 and a threshold of 10, growth is 100 and the bound 900, so 901 bytes
    // already ask for the extra. The comparison keeps the unsigned subtraction from wrapping at
    // 100 percent or more.
    uint64_t bound = growth < max_size ? max_size - growth : 0;
    return entry->uncompressed_size > bound;
  }
  return entry->uncompressed_size > max_size || entry->compressed_size > max_size;
}

void prepare_local_zip64_extra(ZipEntry* entry) {
  // Set even when no local extra results, for instance when only the offset is too large. The data
  // descriptor and central header go by this mark, and it stops fix_local_header_position from
  // rewriting the header again.
  entry->uses_zip64 = 1;
  set_entry_versions(entry, false);
  if (!local_header_needs_zip64(entry)) {
    entry->local_zip64_state = kLocalZip64None;
    // A leftover field would make the header longer than its state says, so it goes and the length
    // is computed again.
    entry->local_extras.RemoveById(kExtraZip64);
    entry->local_extra_length = uint16_t(entry->local_extras.TotalSize());
    return;
  }
  // A header written without the extra cannot grow by it when it is
  // written again in place.
  if (entry->local_zip64_state == kLocalZip64None)
    report_assert_failure(kSourceName, kLineLocalZip64Undone);
  entry->local_zip64_state = kLocalZip64Extra;
  raise_versions_to_zip64(entry);
  TkExtraZip64* field = find_or_add_zip64(entry->local_extras);
  // A local extra carries both sizes, uncompressed first, even if only one is too large, because
  // both header fields get the marker. The disk number belongs to the central extra alone.
  field->ClearDiskNumber();
  field->SetValue(0, entry->uncompressed_size);
  field->SetValue(1, entry->compressed_size);
  field->SetValueCount(2);
}

int32_t write_local_header(ZipEntry* entry, SpanFile* out) {
  // Flushes what came before, so that the part number and offset read next are those where this
  // header would start.
  if (!span_end_record(out, 0)) return kWriteFailed;
  if (out->part_counting) {
    // Provisional values for the Zip64 decision below; fix_local_header_position corrects them if
    // the header lands in another part. With counting off, as in a rewrite in place, the entry
    // keeps the position it has.
    entry->disk = span_part_number(out);
    entry->local_header_offset = out->part_offset;
  }
  const Zip64Limits& l = limits();
  if (entry->uses_zip64 || entry->local_header_offset > l.max_offset ||
      entry->disk > l.max_parts || local_header_needs_zip64(entry) || l.force_zip64_format)
    return write_zip64_local_header(entry, out);
  set_entry_versions(entry, false);
  // Decided without the extra: a rewrite in place that would need it
  // cannot grow the header over the data behind it.
  if (out->part_counting) entry->local_zip64_state = kLocalZip64None;
  return put_local_header(entry, out, false);
}

int32_t write_zip64_local_header(ZipEntry* entry, SpanFile* out) {
  prepare_local_zip64_extra(entry);
  // Markers are written only together with the extra that holds the real sizes; an entry that is
  // Zip64 for its offset or disk alone keeps plain sizes here.
  bool marked = version_byte(entry->version_needed) >= kVersionZip64 &&
                entry->local_zip64_state == kLocalZip64Extra;
  return put_local_header(entry, out, marked);
}

int32_t fix_local_header_position(ZipEntry* entry, SpanFile* out) {
  if (!out->part_counting) return kOk;
  entry->disk = span_part_number(out);
  // Counted back from the end of the header. With 1,050 after it, a 12-byte name and 8 bytes of
  // extras, the start is 1,050 - (30 + 12 + 8) = 1,000.
  entry->local_header_offset =
      out->part_offset - (kLocalHeaderSize + entry->name_length + entry->local_extra_length);
  const Zip64Limits& l = limits();
  if (entry->uses_zip64 ||
      (entry->local_header_offset <= l.max_offset && entry->disk <= l.max_parts))
    return kOk;
  // Goes back over the header just written. The sizes are unchanged and did not ask for the extra
  // before, so the second header is as long as the first and only its versions differ. It passes
  // through here once more, where uses_zip64 ends the cycle.
  if (span_seek_in_part(out, out->part_offset, entry->local_header_offset) == kAllOnes)
    return kWriteFailed;
  out->part_offset = entry->local_header_offset;
  return write_zip64_local_header(entry, out);
}

int32_t write_data_descriptor(ZipEntry* entry, SpanFile* out) {
  bool ok = span_end_record(out, 0) && span_put_u32(out, kDataDescriptorSignature, 1) &&
            span_put_u32(out, entry->crc32, 1);
  // The width follows the entry's Zip64 mark: 8-byte sizes make a descriptor of 24 bytes, 4-byte
  // sizes one of 16.
  if (entry->uses_zip64)
    put_u64_pair(out, &ok, entry->compressed_size, entry->uncompressed_size);
  else
    ok = ok && span_put_u32(out, uint32_t(entry->compressed_size), 1) &&
         span_put_u32(out, uint32_t(entry->uncompressed_size), 1);
  return ok && span_end_record(out, 1) ? kOk : kWriteFailed;
}

int32_t write_spanning_marker(SpanFile* out) {
  bool ok = span_end_record(out, 0) && span_put_u32(out, kSpanningMarker, 1) &&
            span_end_record(out, 1);
  return ok ? kOk : kWriteFailed;
}

void prepare_central_zip64_extra(ZipEntry* entry) {
  const Zip64Limits& l = limits();
  TkExtraZip64* field = find_or_add_zip64(entry->central_extras);
  // Values are packed without gaps in the fixed order uncompressed, compressed, offset, because a
  // reader assigns them in turn to the fields holding a marker. If only the offset reaches its
  // limit, it goes into slot 0 and count is 1. The tests must stay the same as those in
  // cap_u32_field.
  int32_t count = 0;
  if (entry->uncompressed_size >= l.max_file_size)
    field->SetValue(count++, entry->uncompressed_size);
  if (entry->compressed_size >= l.max_file_size) field->SetValue(count++, entry->compressed_size);
  if (entry->local_header_offset >= l.max_offset)
    field->SetValue(count++, entry->local_header_offset);
  field->SetValueCount(count);
  if (entry->disk >= l.max_parts)
    field->SetDiskNumber(entry->disk);
  else
    field->ClearDiskNumber();
  // Needed before the lengths are taken, as prepare_central_headers reads TotalSize right after
  // this.
  field->UpdateSize();
  if (!l.force_zip64_format && count == 0 && !field->HasDiskNumber())
    entry->central_extras.Remove(field);
}

void prepare_central_headers(ZipEntry* first) {
  for (ZipEntry* entry = first; entry != nullptr; entry = entry->next) {
    if (entry->uses_zip64) prepare_central_zip64_extra(entry);
    uint32_t size = entry->central_extras.TotalSize();
    if (size > kMaxFieldLength) report_assert_failure(kSourceName, kLineExtrasTooLong);
    // From here on the central extras must not change: size estimate, directory size and header
    // all use this length, and write_central_header checks it against the list.
    entry->central_extra_length = uint16_t(size);
  }
}

int32_t write_central_header(ZipEntry* entry, SpanFile* out) {
  const Zip64Limits& l = limits();
  const bool zip64 = entry->uses_zip64 != 0;
  std::unique_ptr<uint8_t[]> extras;
  if (entry->central_extra_length != 0) {
    if (entry->central_extras.TotalSize() != entry->central_extra_length)
      report_assert_failure(kSourceName, kLineCentralExtraLength);
    extras = serialise(entry->central_extras, entry->central_extra_length);
  }
  bool ok =
      span_end_record(out, 0) && span_put_u32(out, kCentralHeaderSignature, 1) &&
      span_put_u16(out, entry->version_made_by, 1) &&
      span_put_u16(out, entry->version_needed, 1) && span_put_u16(out, entry->flags, 1) &&
      span_put_u16(out, entry->method, 1) && span_put_u32(out, header_time(entry), 1) &&
      span_put_u32(out, entry->crc32, 1) &&
      span_put_u32(out, cap_u32_field(zip64, entry->compressed_size, l.max_file_size), 1) &&
      span_put_u32(out, cap_u32_field(zip64, entry->uncompressed_size, l.max_file_size), 1) &&
      span_put_u16(out, entry->name_length, 1) &&
      span_put_u16(out, entry->central_extra_length, 1) &&
      span_put_u16(out, entry->comment_length, 1) &&
      span_put_u16(out, cap_u16_field(zip64, entry->disk, l.max_parts), 1) &&
      span_put_u16(out, entry->internal_attributes, 1) &&
      span_put_u32(out, entry->external_attributes, 1) &&
      span_put_u32(out, cap_u32_field(zip64, entry->local_header_offset, l.max_offset), 1) &&
      put_name(entry, out) &&
      span_write(out, extras.get(), entry->central_extra_length, 1) &&
      span_write(out, entry->comment, entry->comment_length, 1) && span_end_record(out, 1);
  return ok ? kOk : kWriteFailed;
}

uint32_t cap_u32_field(bool zip64, uint64_t value, uint64_t limit) {
  // Without Zip64 the value is simply cut to 32 bits, so the caller must have marked the entry
  // when it is larger. A limit set lower than the field can hold still gives the marker: 150
  // against a limit of 100.
  return zip64 && value >= limit ? kZip64Marker : uint32_t(value);
}

uint16_t cap_u16_field(bool zip64, uint64_t value, uint64_t limit) {
  return zip64 && value >= limit ? kZip64Marker16 : uint16_t(value);
}

void write_central_directory(SpanFile* out, bool ask_cancel, DirectoryEnd* end) {
  constexpr uint64_t kPollEvery = 250;
  uint64_t estimated_size = 0;
  // The size of the whole directory, needed in advance to judge whether a rewrite would fit into
  // one part.
  for (ZipEntry* entry = zip_side.entries.first; entry != nullptr; entry = entry->next)
    estimated_size += central_header_size(entry);
  const char* output = zip_side.new_archive_path.GetAnsi();
  bool rewritten = false;
  // Runs once, or twice when the directory is started afresh on a later part; every count is reset
  // at the top, so nothing of the first pass remains in end. An empty list leaves zero counts and
  // the current position.
  for (;;) {
    if (!span_end_record(out, 0)) raise_zip_error(ZipError::kWriteError, output);
    uint32_t start_disk = span_part_number(out);
    uint64_t start_offset = out->part_offset;
    end->directory_disk = start_disk;
    end->this_disk = start_disk;
    end->total_entries = 0;
    end->entries_on_disk = 0;
    end->directory_size = 0;
    bool again = false;
    for (ZipEntry* entry = zip_side.entries.first; entry != nullptr; entry = entry->next) {
      if (ask_cancel && (end->total_entries + 1) % kPollEvery == 0 && check_cancel())
        raise_zip_error(ZipError::kInterrupted, nullptr);
      int32_t code = write_central_header(entry, out);
      if (code != kOk) raise_zip_error(ZipError(code), output);
      // Read after the write, since a header that did not fit has gone to the next part.
      uint32_t disk = span_part_number(out);
      if (entry == zip_side.entries.first) {
        end->directory_disk = disk;
        end->this_disk = disk;
        // The first header opened a new part, so the directory begins at that part's start and not
        // at the offset taken before.
        if (disk != start_disk) start_offset = 0;
      } else if (disk != end->directory_disk && !rewritten) {
        // Set whether or not the rewrite happens, so only the first crossing is considered and the
        // loop cannot restart twice.
        rewritten = true;
        uint64_t room = disc_output_active() ? out->part_size - out->part_offset
                                             : disk_free_space(out->name, nullptr, nullptr);
        // An unknown free space rules the rewrite out, and the fit is strict: an estimate of 5,000
        // with exactly 5,000 available goes on across the parts.
        if (profile_int("Tarlok", "RewriteCdir", 1, "tarlok32.ini") != 0 && room != kAllOnes &&
            estimated_size < room + span_bytes_to_end(out)) {
          if (span_seek(out, 0, 0) == kAllOnes) raise_zip_error(ZipError::kWriteError, output);
          out->part_offset = 0;
          again = true;
          break;
        }
      }
      if (disk != end->this_disk) {
        // entries_on_disk counts only the last part. Three headers on part 0 and two on part 1 end
        // as 5 in total, 2 on this disk, directory_disk 0 and this_disk 1.
        end->this_disk = disk;
        end->entries_on_disk = 0;
      }
      end->total_entries++;
      end->entries_on_disk++;
      end->directory_size += central_header_size(entry);
    }
    if (!again) {
      end->directory_offset = start_offset;
      return;
    }
  }
}

bool end_records_need_zip64(const DirectoryEnd& end) {
  const Zip64Limits& l = limits();
  // Entry counts need Zip64 on reaching their limit, the other values only on passing it. The
  // directory size is held against the fixed 32-bit maximum, not against a limit of the run.
  return end.total_entries >= l.max_files || end.entries_on_disk >= l.max_files ||
         end.this_disk > l.max_parts || end.directory_disk > l.max_parts ||
         end.directory_size > kLargestDirectory || end.directory_offset > l.max_offset ||
         l.force_zip64_format != 0;
}

int32_t write_end_records(const DirectoryEnd& end, SpanFile* out) {
  if (end.comment_length > kMaxFieldLength)
    report_assert_failure(kSourceName, kLineCommentTooLong);
  if (!span_end_record(out, 0)) return kWriteFailed;
  // Remembered after the flush and before the records, so a different number afterwards can only
  // come from the records themselves moving on.
  uint32_t part = span_part_number(out);
  if (!put_end_records(end, out) || !span_end_record(out, 1)) return kWriteFailed;
  if (span_part_number(out) == part) return kOk;
  // The records went whole to the next part: written again from its start
  // for the disk they stand on, which holds no entries. Counting stays off
  // so that the part is not changed again.
  uint64_t end_offset = out->part_offset;
  if (span_seek(out, 0, 0) == kAllOnes) return kWriteFailed;
  int32_t counting = set_part_counting(out, 0);
  out->part_offset = 0;
  // Works on a copy, so the caller's figures stay as the directory writer left them.
  DirectoryEnd moved = end;
  moved.this_disk = end.this_disk + 1;
  moved.entries_on_disk = 0;
  bool ok = put_end_records(moved, out) && span_end_record(out, 1);
  set_part_counting(out, counting);
  out->part_offset = end_offset;
  return ok ? kOk : kWriteFailed;
}

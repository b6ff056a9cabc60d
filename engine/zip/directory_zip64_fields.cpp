// Zip64 extra fields of the directory reader (directory_zip64_fields.h).
//
// A field holds the values of the marked header fields in the order
// uncompressed size, compressed size, offset, then the disk. The version
// needed does not decide whether an entry is Zip64 (the writers of Zip64
// entries disagree about it): the evidence is the markers and the values
// that stand for them.
#include "zip/directory_zip64_fields.h"

#include "zip/directory_record_input.h"

#include "failure.h"

namespace directory_reading {

namespace {

// Calls apply with every Zip64 field of the list; a block of that id that
// is no Zip64 field is an internal failure.
template <typename Apply>
void for_each_zip64_field(ExtraFieldList& list, Apply apply) {
  for (TkExtraType* record = list.First(); record != nullptr; record = list.Next()) {
    if (record->headerId != kExtraZip64) continue;
    TkExtraZip64* field = dynamic_cast<TkExtraZip64*>(record);
    if (field == nullptr) report_assert_failure(kSourceName, __LINE__);
    apply(field);
  }
}

}  // namespace

void apply_local_zip64_extra(ZipEntry* entry, ExtraFieldList& list) {
  for_each_zip64_field(list, [entry](TkExtraZip64* field) {
    entry->uses_zip64 = 1;
    if (field->GetValueCount() != 2) return;
    if (entry->uncompressed_size == kZip64Marker) entry->uncompressed_size = field->GetValue(0);
    if (entry->compressed_size == kZip64Marker) entry->compressed_size = field->GetValue(1);
  });
}

void apply_central_zip64_extra(ZipEntry* entry, ExtraFieldList& list) {
  for_each_zip64_field(list, [entry](TkExtraZip64* field) {
    uint64_t* marked[3] = {};
    int32_t markers = 0;
    if (entry->uncompressed_size == kZip64Marker) marked[markers++] = &entry->uncompressed_size;
    if (entry->compressed_size == kZip64Marker) marked[markers++] = &entry->compressed_size;
    if (entry->local_header_offset == kZip64Marker) marked[markers++] = &entry->local_header_offset;
    bool disk_marked = entry->disk == kZip64Marker16;
    int32_t values = field->GetValueCount() > 0 ? field->GetValueCount() : 0;
    if (!is_zip64_version(entry->version_needed)) {
      // A writer that raised no version: only a field whose values answer
      // the markers exactly is taken, and the versions become 45.
      if (markers == 0 || values != markers || disk_marked != field->HasDiskNumber()) return;
      entry->version_needed = version_field(kVersionZip64, host_byte(entry->version_needed));
      entry->version_made_by = version_field(kVersionZip64, host_byte(entry->version_made_by));
      entry->version_raised_on_read = 1;
    }
    for (int32_t i = 0; i < markers && i < values; ++i) *marked[i] = field->GetValue(i);
    if (disk_marked && field->HasDiskNumber()) entry->disk = field->GetDiskNumber();
    entry->uses_zip64 = 1;
  });
}

}  // namespace directory_reading

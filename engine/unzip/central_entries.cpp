// The central-directory entries of an extraction (central_entries.h).
#include "unzip/central_entries.h"

#include "frame/host_output.h"
#include "frame/messages.h"
#include "frame/texts.h"
#include "frame/unzip_run_release.h"
#include "frame/unzip_run_scope.h"
#include "unzip/unzip_input.h"

#include "check.h"
#include "extra_fields.h"
#include "method_host.h"
#include "zip_format.h"
#include "zipcrypt.h"

#include <map>
#include <utility>

namespace {

// Builds and walks the sorted list that joins the two passes, and turns header and extra-field
// data into the state they share in unzip_shared. In the first pass apply_central_extra_fields
// must run before add_central_entry, because the version and method checks read the encryption
// fields it sets. An accepted entry is copied into central_entries; rewind_central_entries must
// then place cursor before the list is walked. In the second pass next_central_entry copies a
// record back to EntryInfo, from which apply_local_extra_fields takes the sizes when the local
// header leaves them to a data descriptor.
const char kSourceName[] = "central_entries.cpp";

constexpr uint8_t kHighestOpenVmsVersion = 42;
constexpr uint8_t kHighestVersion = 61;
constexpr uint8_t kVersionBzip2Strong = 50;
constexpr uint8_t kVersionStrongAes = 61;
constexpr uint8_t kArchiveAttribute = 0x20;
constexpr uint32_t kTextAttribute = 0x1;
// The flag bits an entry keeps between the passes.
constexpr uint32_t kKeptFlags = kEntryFlagEncrypted | kEntryFlagDataDescriptor | kEntryText |
                                kEntryConvertText | kEntryLowerCaseName | kEntryVolumeLabel |
                                kEntryNotOem | kEntryZip64 | kEntryFlagAes | kEntryFlagStrong |
                                kEntryAe2 | kEntryFlagCryptoApi | kEntryUtf8Name;

// Ordered by (disk, offset); an entry goes before those of the same key.
using EntryKey = std::pair<uint32_t, uint64_t>;
using EntryList = std::multimap<EntryKey, CentralEntryRecord>;
// Null until the first entry is accepted; owned here and deleted by free_central_entries.
EntryList* central_entries;
// Meaningful from a rewind until the list is freed. Insertions do not invalidate it, but an entry
// added ahead of its position is not seen until the next rewind.
EntryList::iterator cursor;

uint8_t version_needed() { return unzip_shared.central_header.version_needed; }

bool is_bzip2_entry() {
  uint8_t v = version_needed();
  bool strong = (unzip_shared.central_header.flags & kFlagStrongEncryption) != 0;
  // Version 50 counts as bzip2 only without the strong-encryption flag; with the flag the entry
  // has to pass is_decryptable_scheme instead.
  return (v == kVersionBzip2 || (v == kVersionBzip2Strong && !strong)) &&
         unzip_shared.central_header.method == kMethodBzip2;
}

// The version current tools write for PPMd (on its own or inside AES).
bool is_ppmd_entry() {
  return version_needed() == kVersionPpmd &&
         unzip_shared.entry_info_record.real_method == kMethodPpmd;
}

// The version byte holds major times ten plus minor, so 45 prints as 4.5. OpenVMS entries have
// their own ceiling, 42, and skip the feature checks in is_version_supported.
bool check_version(const char* name) {
  uint8_t v = version_needed();
  if (unzip_shared.central_header.version_needed_host == kHostOpenVms) {
    if (v <= kHighestOpenVmsVersion) return true;
    host_printf(nullptr, message_text(kMessageVersionOpenVms), name, v / 10, v % 10, "4.2");
    return false;
  }
  if (v <= kVersionDeflate || is_version_supported()) return true;
  host_printf(nullptr, message_text(kMessageVersion), name, v / 10, v % 10,
              unzip_shared.central_header.method);
  return false;
}

bool check_method(const char* name) {
  uint16_t method = unzip_shared.central_header.method;
  uint16_t real = unzip_shared.entry_info_record.real_method;
  if (is_supported_method(method)) return true;
  bool encrypted = (unzip_shared.central_header.flags & kFlagEncrypted) != 0;
  // An AES entry passes on two conditions: the scheme can be decrypted and the method underneath,
  // taken from the extra field, has a decoder.
  if (method == kMethodAes && is_decryptable_scheme() && is_supported_method(real)) return true;
  // The reasons run from the most specific: an unrecognised vendor field, then a known inner
  // method under a scheme that cannot be decrypted, then the method itself. For an encrypted AES
  // entry the last message gives the inner method's number, not that of the AES wrapper.
  if (unzip_shared.entry_info_record.flags & kEntryUnknownVendor) {
    host_printf(nullptr, message_text(kMessageUnknownVendor), name,
                unzip_shared.entry_info_record.unknown_vendor_id,
                unzip_shared.entry_info_record.unknown_vendor_version);
  } else if (method == kMethodAes && encrypted && is_supported_method(real)) {
    host_printf(nullptr, message_text(kMessageEncryption), name);
  } else {
    host_printf(nullptr, message_text(kMessageMethod), name,
                method == kMethodAes && encrypted ? real : method);
  }
  return false;
}

uint32_t text_option() {
  int32_t option = unzip_shared.request != nullptr ? unzip_shared.request->text_conversion : 0;
  // Clamps to 0..2: -3 gives 0 and 7 gives 2. A run without a request counts as 0.
  return option < 0 ? 0 : option > 2 ? 2 : uint32_t(option);
}

// A negative index stands for no matching pattern and gives 0; any other index must lie within the
// request's array.
uint32_t prefix_length(int32_t pattern_index) {
  if (unzip_shared.request == nullptr || unzip_shared.request->strip_prefix_lengths == nullptr ||
      pattern_index < 0)
    return 0;
  return unzip_shared.request->strip_prefix_lengths[pattern_index];
}

bool fill_central_entry(CentralEntryRecord* record, int32_t pattern_index) {
  const char* name = unzip_shared.output_name.GetAnsi();
  // Both checks come before the first write to the record, so a refused entry leaves it as it was.
  // The name is needed for their messages.
  if (!check_version(name) || !check_method(name)) return false;
  const EntryInfo& e = unzip_shared.entry_info_record;
  const CentralHeaderRecord& c = unzip_shared.central_header;
  // The four bits masked out here are worked out again below from the central header and the
  // request, so values left in EntryInfo cannot leak into the record.
  uint32_t flags = e.flags & kKeptFlags & ~(kEntryFlagEncrypted | kEntryFlagDataDescriptor |
                                            kEntryText | kEntryConvertText);
  if (c.flags & kFlagEncrypted) flags |= kEntryFlagEncrypted;
  if (c.flags & kFlagDataDescriptor) flags |= kEntryFlagDataDescriptor;
  if (c.internal_attributes & kTextAttribute) flags |= kEntryText;
  uint32_t option = text_option();
  // Option 2 converts each entry, option 1 just those whose internal attributes mark them as text,
  // and option 0 none.
  if (option == 2 || (option == 1 && (flags & kEntryText))) flags |= kEntryConvertText;
  record->flags = flags;
  record->host = e.host;
  record->real_method = e.real_method;
  record->key_bits = e.key_bits;
  record->record_size_1 = e.record_size_1;
  record->record_size_2 = e.record_size_2;
  record->strong_algorithm = e.strong_algorithm;
  record->strong_flags = e.strong_flags;
  record->crc32 = c.crc32;
  record->compressed_size = c.compressed_size;
  record->uncompressed_size = c.uncompressed_size;
  record->local_header_offset = c.local_header_offset;
  record->disk = c.start_disk;
  record->name = unzip_shared.output_name;
  record->name_prefix_length = prefix_length(pattern_index);
  // The low byte alone is kept and the archive bit is added: 0x81A40001 becomes 0x21.
  record->attributes = (c.external_attributes & 0xFF) | kArchiveAttribute;
  return true;
}

void apply_zip64_central(TkExtraZip64* field) {
  unzip_shared.entry_info_record.flags |= kEntryZip64;
  CentralHeaderRecord& c = unzip_shared.central_header;
  // The field stores values just for the saturated header fields, in this fixed order, so a
  // value's position depends on which fields are saturated. With an uncompressed size of 5000 and
  // the other two saturated, value 0 is the compressed size and value 1 the offset. Reordering
  // this array would mix them up.
  uint64_t* saturable[] = {&c.uncompressed_size, &c.compressed_size, &c.local_header_offset};
  int32_t taken = 0;
  for (uint64_t* value : saturable) {
    if (*value != kZip64Marker) continue;
    // With too few values the remaining fields keep the marker.
    if (taken >= field->GetValueCount()) break;
    *value = field->GetValue(taken++);
  }
  if (field->HasDiskNumber()) c.start_disk = field->GetDiskNumber();
}

void apply_vendor_crypt(TkExtraType* field) {
  EntryInfo& e = unzip_shared.entry_info_record;
  // The object's class, not the header id, tells the schemes apart, as they share one id. Each
  // known scheme replaces real_method, until then the AES wrapper, with the method of the data
  // beneath.
  if (auto* aes = dynamic_cast<TkExtraAesCrypt*>(field)) {
    e.real_method = aes->GetMethod();
    e.key_bits = aes->GetKeyBits();
    e.flags |= kEntryFlagAes;
    if (aes->vendorVersion == kAesVendorVersion2) e.flags |= kEntryAe2;
  } else if (auto* tk = dynamic_cast<TkExtraCryptoAPI*>(field)) {
    e.real_method = tk->GetMethod();
    e.key_bits = tk->GetKeyBits();
    e.record_size_1 = tk->erdSize;
    e.record_size_2 = tk->vSize;
    e.flags |= kEntryFlagCryptoApi;
  } else if (auto* other = dynamic_cast<TkExtraGeneric*>(field)) {
    e.flags |= kEntryUnknownVendor;
    e.unknown_vendor_version = 0;
    e.unknown_vendor_id[0] = e.unknown_vendor_id[1] = '?';
    e.unknown_vendor_id[2] = 0;
    if (other->dataSize >= kVendorExtraMinSize) {
      const uint8_t* d = other->Data();
      e.unknown_vendor_version = read_u16_le(d + kVendorExtraVersion);
      e.unknown_vendor_id[0] = char(d[kVendorExtraId]);
      e.unknown_vendor_id[1] = char(d[kVendorExtraId + 1]);
    }
  }
}

void apply_strong_crypt(TkExtraPKCrypt* field) {
  EntryInfo& e = unzip_shared.entry_info_record;
  e.flags |= kEntryFlagStrong;
  e.key_bits = field->bitLength;
  e.strong_algorithm = field->algId;
  e.strong_flags = field->flags;
}

}  // namespace

bool is_supported_method(uint16_t method) {
  // The range takes in stored, shrunk, reduced and imploded data. The AES wrapper is not a method
  // here; callers test the method inside it.
  return method <= kMethodImplode || method == kMethodDeflate || method == kMethodDeflate64 ||
         method == kMethodBzip2 || method == kMethodPpmd;
}

bool is_decryptable_scheme() {
  const EntryInfo& e = unzip_shared.entry_info_record;
  // Without strong encryption either vendor scheme is enough. With it, the algorithm must lie in
  // the AES range, a password must be able to open the entry, and the version must be one of the
  // two accepted.
  if (!(e.flags & kEntryFlagStrong)) return (e.flags & (kEntryFlagAes | kEntryFlagCryptoApi)) != 0;
  uint8_t v = version_needed();
  return e.strong_algorithm >= kStrongAes128 && e.strong_algorithm <= kStrongAes256 &&
         (e.strong_flags & kStrongPasswordKey) && (v == kVersionAes || v == kVersionStrongAes);
}

bool is_version_supported() {
  uint8_t v = version_needed();
  // PPMd comes first, so neither the version ceiling nor the patch flag applies to it.
  if (is_ppmd_entry()) return true;
  if (v > kHighestVersion || (unzip_shared.central_header.flags & kFlagPatchData)) return false;
  if ((v == kVersionDeflate64 && unzip_shared.central_header.method == kMethodDeflate64) ||
      v == kVersionZip64)
    return true;
  return is_decryptable_scheme() || is_bzip2_entry();
}

bool add_central_entry(int32_t pattern_index) {
  CentralEntryRecord record{};
  if (!fill_central_entry(&record, pattern_index)) return false;
  if (central_entries == nullptr) central_entries = new EntryList;
  EntryKey key(record.disk, record.local_header_offset);
  // lower_bound finds the first entry with an equal or larger key, and the hint places the new one
  // just before it. Keys compare by disk first, so (0, 900) precedes (1, 0). The key is built
  // before the record is moved from.
  central_entries->emplace_hint(central_entries->lower_bound(key), key, std::move(record));
  return true;
}

void rewind_central_entries() {
  if (central_entries != nullptr) cursor = central_entries->begin();
}

bool has_next_central_entry() {
  return central_entries != nullptr && cursor != central_entries->end();
}

// On false, *info and unzip_shared stay untouched. The record's flags replace those of *info
// entirely, so bits outside kKeptFlags do not survive into the second pass.
bool next_central_entry(EntryInfo* info) {
  if (!has_next_central_entry()) return false;
  const CentralEntryRecord& r = cursor->second;
  info->local_header_offset = r.local_header_offset;
  info->compressed_size = r.compressed_size;
  info->uncompressed_size = r.uncompressed_size;
  info->crc32 = r.crc32;
  info->disk = r.disk;
  info->host = r.host;
  info->attributes = r.attributes;
  info->flags = r.flags;
  info->real_method = r.real_method;
  info->key_bits = r.key_bits;
  info->record_size_1 = r.record_size_1;
  info->record_size_2 = r.record_size_2;
  info->strong_algorithm = r.strong_algorithm;
  info->strong_flags = r.strong_flags;
  unzip_shared.entry_name = r.name;
  unzip_shared.central_name_prefix_length = r.name_prefix_length;
  // Advanced last, since r refers to the element under the cursor.
  ++cursor;
  return true;
}

void free_central_entries() {
  delete central_entries;
  // Null makes the walking functions treat the list as empty and never look at the stale cursor.
  central_entries = nullptr;
}

void apply_central_extra_fields(uint32_t length) {
  TK_ASSERT(length <= unzip_shared.extra_field_length);
  ExtraFieldList fields(unzip_shared.header_buffer, int32_t(length));
  // Settled before the loop because apply_vendor_crypt overwrites real_method; tested inside it,
  // the condition would change after the first vendor field.
  bool vendor_crypt = unzip_shared.entry_info_record.real_method == kMethodAes &&
                      (unzip_shared.central_header.flags & kFlagEncrypted);
  // Both bits are required: the strong flag on an entry not marked encrypted does not count.
  bool strong = (unzip_shared.central_header.flags & (kFlagStrongEncryption | kFlagEncrypted)) ==
                (kFlagStrongEncryption | kFlagEncrypted);
  for (TkExtraType* field = fields.First(); field != nullptr; field = fields.Next()) {
    if (field->headerId == kExtraZip64)
      apply_zip64_central(static_cast<TkExtraZip64*>(field));
    else if (field->headerId == kExtraVendorCrypt && vendor_crypt)
      apply_vendor_crypt(field);
    else if (field->headerId == kExtraStrongCrypt && strong)
      if (auto* pk = dynamic_cast<TkExtraPKCrypt*>(field)) apply_strong_crypt(pk);
  }
}

int32_t apply_local_extra_fields(uint32_t length) {
  TK_ASSERT(length <= unzip_shared.extra_field_length);
  ExtraFieldList fields(unzip_shared.header_buffer, int32_t(length));
  LocalHeaderRecord& l = unzip_shared.local_header;
  auto* zip64 = dynamic_cast<TkExtraZip64*>(fields.Find(kExtraZip64));
  if (zip64 != nullptr) {
    bool saturated = l.uncompressed_size == kZip64Marker || l.compressed_size == kZip64Marker;
    // Unlike the central form, a local field has to carry both sizes, so the positions are fixed:
    // value 0 is the uncompressed size even when just the compressed one is saturated.
    if (zip64->GetValueCount() == 2) {
      if (l.uncompressed_size == kZip64Marker) l.uncompressed_size = zip64->GetValue(0);
      if (l.compressed_size == kZip64Marker) l.compressed_size = zip64->GetValue(1);
    } else if (saturated && !(l.flags & kFlagDataDescriptor)) {
      // A value the header points to is missing: the header is bad, not
      // the engine.
      host_printf(nullptr, message_text(kMessageBadField), unzip_shared.entry_name.GetAnsi(),
                  "lokal");
      return 2;
    }
  }
  // A descriptor follows the data, so its sizes are not known yet at this point; those of the
  // central directory stand in.
  bool descriptor = (l.flags & kFlagDataDescriptor) != 0;
  uint64_t compressed =
      descriptor ? unzip_shared.entry_info_record.compressed_size : l.compressed_size;
  uint64_t expected =
      descriptor ? unzip_shared.entry_info_record.uncompressed_size : l.uncompressed_size;
  // The counter is signed: a size above INT64_MAX is capped, as a plain cast would make it
  // negative.
  entry_bytes_left = compressed > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(compressed);
  decoder_entry.output_limit = expected;
  return 0;
}

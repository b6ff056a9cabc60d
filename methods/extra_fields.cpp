// Extra-field records and their list.
//
// Parsing never fails: a block of a wrong size is skipped whole, a block of
// an unknown vendor, version or format is kept opaque, and a block that runs
// past the area ends the walk. What a skipped block meant is then simply
// absent, and the reader of the list decides what that means for its entry.
#include "extra_fields.h"

#include <new>
#include <string.h>

#include "method_host.h"

namespace {

// Turns the extra area of a zip header into a linked list of records and back into bytes. Parse
// walks the raw blocks and hands each to make_record, which asks a record class's static Classify
// for a verdict and then builds a typed record, an opaque one or none. In the other direction
// WriteAll chains the records' Write methods; each starts with WriteHeader and returns the end of
// its output, or null when the room is too small. TotalSize and WriteHeader both rely on dataSize,
// so it must match the record's contents before either runs. The list owns its nodes and records
// and keeps one cursor for First and Next.
const char kSourceName[] = "extra_fields";
#define EXTRA_CHECK(cond) \
  do {                    \
    if (!(cond)) report_assert_failure(kSourceName, __LINE__); \
  } while (0)

// Vendor fields of a raw block are read only after it has been classified.
const uint8_t kNoVendor[2] = {0, 0};

// These three read without a bounds check: the caller guarantees a complete header at block, and
// Parse also makes sure that the data lies inside the area.
inline uint16_t block_id(const uint8_t* block) { return read_u16_le(block + kExtraId); }
inline uint16_t block_size(const uint8_t* block) { return read_u16_le(block + kExtraDataSize); }
inline const uint8_t* block_data(const uint8_t* block) { return block + kExtraHeaderSize; }

// Take means that the class can represent the block, generic that the block is sound but not of
// this class's kind, and bad that it is to be passed over; only bad carries the number of data
// bytes to skip.
constexpr ExtraVerdict take() { return {ExtraVerdict::kTake, 0}; }
constexpr ExtraVerdict bad(int32_t skip) { return {ExtraVerdict::kBad, skip}; }
constexpr ExtraVerdict generic() { return {ExtraVerdict::kGeneric, 0}; }

// The raw-block constructors act on their class's verdict.
void enforce(ExtraVerdict v) {
#if defined(TK_STUB_BUILD)
  // The stub constructs typed records only through the parser, which has
  // classified the block first.
  EXTRA_CHECK(v.kind == ExtraVerdict::kTake);
#else
  // The exception hands the skip count to whoever constructs a record directly from a raw block.
  // make_record classifies first and constructs only on take, so its records do not reach either
  // throw.
  if (v.kind == ExtraVerdict::kBad)
    throw TkBadExtraData{v.skip};
  if (v.kind == ExtraVerdict::kGeneric)
    throw TkGenericExtraData{};
#endif
}

// Returns a new array that the caller owns, or null for n = 0. Null is therefore a normal value
// for an empty block, and the Write methods test the size before memcpy, which must not be given a
// null pointer even for zero bytes.
uint8_t* copy_bytes(const uint8_t* src, uint32_t n) {
  if (n == 0)
    return nullptr;
  uint8_t* p = new (std::nothrow) uint8_t[n];
  if (p == nullptr)
    report_out_of_memory();
  memcpy(p, src, n);
  return p;
}

// The inverse of the key size computed in the raw-block constructor. The default path has no
// return value, so it relies on report_assert_failure not returning.
uint16_t aes_strength(uint16_t key_bits) {
  switch (key_bits) {
    case 128: return 1;
    case 192: return 2;
    case 256: return 3;
  }
  report_assert_failure(kSourceName, __LINE__);
}

}  // namespace

// Needs dataSize to be final, since it is both written and checked against room. The header size
// is tested first because room is unsigned: with room 3, subtracting the 4 header bytes would wrap
// to a huge value and pass. With room 10 and dataSize 7, 6 < 7 gives null. Nothing is written on
// failure; otherwise the result points to where the data goes.
uint8_t* TkExtraType::WriteHeader(uint8_t* out, uint32_t room) const {
  if (room < kExtraHeaderSize || room - kExtraHeaderSize < dataSize)
    return nullptr;
  write_u16_le(out + kExtraId, headerId);
  write_u16_le(out + kExtraDataSize, dataSize);
  return out + kExtraHeaderSize;
}

// --- 0x9901 records, both vendors -------------------------------------------

TkExtraCryptFields::TkExtraCryptFields(const uint8_t* block, ExtraVerdict verdict)
    : TkExtraCrypt(block_id(block), block_size(block), 0, kNoVendor) {
  // Up to here the base holds version 0 and kNoVendor, because a block that is too short has no
  // vendor bytes to read. The derived class's Classify has already run, as a constructor argument,
  // and enforce stops anything but take before the two reads below.
  EXTRA_CHECK(headerId == kExtraVendorCrypt);
  enforce(verdict);
  vendorVersion = read_u16_le(block_data(block) + kVendorExtraVersion);
  vendorId = read_u16_le(block_data(block) + kVendorExtraId);
}

// --- 0x9901 "AE" ------------------------------------------------------------

TkExtraAesCrypt::TkExtraAesCrypt(uint16_t m)
    : TkExtraCryptFields(kExtraVendorCrypt, kAesExtraSize, kAesVendorVersion2,
                         reinterpret_cast<const uint8_t*>("AE")) {
  // Only the method is set here. Write also needs keyBits to be 128, 192 or 256, or aes_strength
  // reports a failure.
  method = m;
}

// The order of the tests decides what survives. The minimum size comes first so that version and
// vendor can be read; a foreign vendor or version is then generic whatever its size, and only a
// block known to be this kind must have the exact size. An AE block of version 1 with 9 data bytes
// is bad(9), while one of version 3 is generic.
ExtraVerdict TkExtraAesCrypt::Classify(const uint8_t* block) {
  uint16_t size = block_size(block);
  const uint8_t* d = block_data(block);
  if (size < kVendorExtraMinSize)
    return bad(size);
  uint16_t version = read_u16_le(d + kVendorExtraVersion);
  if ((version != kAesVendorVersion1 && version != kAesVendorVersion2) ||
      read_u16_le(d + kVendorExtraId) != kVendorAes)
    return generic();
  if (size != kAesExtraSize)
    return bad(size);
  if (d[kAesExtraStrength] < 1 || d[kAesExtraStrength] > 3)
    return bad(kAesExtraSize);
  return take();
}

TkExtraAesCrypt::TkExtraAesCrypt(const uint8_t* block)
    : TkExtraCryptFields(block, Classify(block)) {
  const uint8_t* d = block_data(block);
  // Strength 1, 2 or 3 becomes 128, 192 or 256 bits, for example 64 + 64 * 2 = 192. Classify has
  // refused other values.
  keyBits = uint16_t(64 + 64 * d[kAesExtraStrength]);
  method = read_u16_le(d + kAesExtraMethod);
}

uint8_t* TkExtraAesCrypt::Write(uint8_t* out, uint32_t room) {
  uint8_t* p = WriteHeader(out, room);
  if (p == nullptr)
    return nullptr;
  write_u16_le(p + kVendorExtraVersion, vendorVersion);
  write_u16_le(p + kVendorExtraId, vendorId);
  p[kAesExtraStrength] = uint8_t(aes_strength(keyBits));
  write_u16_le(p + kAesExtraMethod, method);
  return p + kAesExtraSize;
}

// --- 0x9901 "TK" ------------------------------------------------------------

TkExtraCryptoAPI::TkExtraCryptoAPI()
    : TkExtraCryptFields(kExtraVendorCrypt, kCryptoApiExtraSize, kCryptoApiVendorVersion,
                         reinterpret_cast<const uint8_t*>("TK")) {}

// Tests in the same order as the AES record, so a vendor block that neither class recognises comes
// out generic from both and is kept.
ExtraVerdict TkExtraCryptoAPI::Classify(const uint8_t* block) {
  uint16_t size = block_size(block);
  const uint8_t* d = block_data(block);
  if (size < kVendorExtraMinSize)
    return bad(size);
  if (read_u16_le(d + kVendorExtraVersion) != kCryptoApiVendorVersion ||
      read_u16_le(d + kVendorExtraId) != kVendorCryptoApi)
    return generic();
  if (size != kCryptoApiExtraSize)
    return bad(size);
  return take();
}

TkExtraCryptoAPI::TkExtraCryptoAPI(const uint8_t* block)
    : TkExtraCryptFields(block, Classify(block)) {
  const uint8_t* d = block_data(block);
  keyBits = read_u16_le(d + kCryptoApiExtraKeyBits);
  method = read_u16_le(d + kCryptoApiExtraMethod);
  erdSize = read_u16_le(d + kCryptoApiExtraErdSize);
  vSize = read_u16_le(d + kCryptoApiExtraVSize);
}

uint8_t* TkExtraCryptoAPI::Write(uint8_t* out, uint32_t room) {
  uint8_t* p = WriteHeader(out, room);
  if (p == nullptr)
    return nullptr;
  write_u16_le(p + kVendorExtraVersion, vendorVersion);
  write_u16_le(p + kVendorExtraId, vendorId);
  write_u16_le(p + kCryptoApiExtraKeyBits, keyBits);
  write_u16_le(p + kCryptoApiExtraMethod, method);
  write_u16_le(p + kCryptoApiExtraErdSize, erdSize);
  write_u16_le(p + kCryptoApiExtraVSize, vSize);
  return p + kCryptoApiExtraSize;
}

// --- 0x0001 Zip64 -----------------------------------------------------------

TkExtraZip64::TkExtraZip64() : TkExtraType(kExtraZip64, 0) {}

// Only the shape is checked: up to three 8-byte values and an optional 4-byte disk number, so a
// multiple of 4. Which values are present depends on the entry's header fields, which are not
// available here.
ExtraVerdict TkExtraZip64::Classify(const uint8_t* block) {
  uint16_t size = block_size(block);
  if (size % 4 != 0 || size > kZip64ExtraMaxSize)
    return bad(size);
  return take();
}

TkExtraZip64::TkExtraZip64(const uint8_t* block) : TkExtraType(block_id(block), block_size(block)) {
  EXTRA_CHECK(headerId == kExtraZip64);
  enforce(Classify(block));
  const uint8_t* d = block_data(block);
  // The division gives the number of whole values and the remainder shows the disk number: 20 data
  // bytes are two values and a disk number, 24 are three values without one.
  valueCount = dataSize / kZip64ExtraValueSize;
  for (int32_t i = 0; i < valueCount; i++)
    value[i] = read_u64_le(d + kZip64ExtraValueSize * i);
  if (dataSize % kZip64ExtraValueSize == kZip64ExtraDiskSize) {
    diskNumber = read_u32_le(d + kZip64ExtraValueSize * valueCount);
    hasDiskNumber = 1;
  }
}

// Stores the value without changing valueCount or dataSize; a value at or beyond valueCount is not
// written until SetValueCount includes it.
void TkExtraZip64::SetValue(int32_t index, uint64_t v) {
  EXTRA_CHECK(index >= 0 && index <= 2);
  value[index] = v;
}

uint64_t TkExtraZip64::GetValue(int32_t index) {
  EXTRA_CHECK(index >= 0 && index <= 2);
  return value[index];
}

void TkExtraZip64::SetValueCount(int32_t count) {
  EXTRA_CHECK(count >= 0 && count <= 3);
  valueCount = count;
  UpdateSize();
}

// Returns the number it replaces. Setting any number, 0 included, makes the field part of the
// record and enlarges dataSize.
uint32_t TkExtraZip64::SetDiskNumber(uint32_t disk) {
  uint32_t previous = diskNumber;
  diskNumber = disk;
  hasDiskNumber = 1;
  UpdateSize();
  return previous;
}

void TkExtraZip64::ClearDiskNumber() {
  diskNumber = 0;
  hasDiskNumber = 0;
}

// Recomputes dataSize from the value count and the disk flag: two values with a disk number give
// 16 + 4 = 20. Write emits exactly these parts, so the two must be changed together.
void TkExtraZip64::UpdateSize() {
  uint32_t size = (valueCount < 1 ? 0 : kZip64ExtraValueSize * uint32_t(valueCount)) +
                  (hasDiskNumber ? kZip64ExtraDiskSize : 0);
  EXTRA_CHECK(size < 0x10000);
  dataSize = uint16_t(size);
}

uint8_t* TkExtraZip64::Write(uint8_t* out, uint32_t room) {
  uint8_t* p = WriteHeader(out, room);
  if (p == nullptr)
    return nullptr;
  for (int32_t i = 0; i < valueCount; i++, p += kZip64ExtraValueSize)
    write_u64_le(p, value[i]);
  if (hasDiskNumber) {
    write_u32_le(p, diskNumber);
    p += kZip64ExtraDiskSize;
  }
  return p;
}

// --- opaque blocks ----------------------------------------------------------

TkExtraGeneric::TkExtraGeneric(const uint8_t* block)
    : TkExtraType(block_id(block), block_size(block)),
      data(copy_bytes(block_data(block), block_size(block))) {}

// The data is duplicated because each record's destructor deletes its own array.
TkExtraGeneric::TkExtraGeneric(const TkExtraGeneric& other)
    : TkExtraType(other.headerId, other.dataSize), data(copy_bytes(other.data, other.dataSize)) {}

TkExtraGeneric& TkExtraGeneric::operator=(const TkExtraGeneric& other) {
  if (this != &other) {
    // The new copy is made before the old array is freed, so this record is still whole if the
    // allocation fails.
    uint8_t* copy = copy_bytes(other.data, other.dataSize);
    delete[] data;
    data = copy;
    headerId = other.headerId;
    dataSize = other.dataSize;
  }
  return *this;
}

TkExtraGeneric::~TkExtraGeneric() { delete[] data; }

uint8_t* TkExtraGeneric::Write(uint8_t* out, uint32_t room) {
  uint8_t* p = WriteHeader(out, room);
  if (p == nullptr)
    return nullptr;
  if (dataSize != 0)
    memcpy(p, data, dataSize);
  return p + dataSize;
}

#if !defined(TK_STUB_BUILD)
uint8_t* TkExtraFiller::Write(uint8_t* out, uint32_t room) {
  uint8_t* p = WriteHeader(out, room);
  if (p == nullptr)
    return nullptr;
  // The contents are generated from dataSize at write time, so the size alone determines the
  // output.
  memset(p, 0xAB, dataSize);
  return p + dataSize;
}
#endif

// --- 0x0017 strong encryption -----------------------------------------------

ExtraVerdict TkExtraPKCrypt::Classify(const uint8_t* block) {
  uint16_t size = block_size(block);
  if (size < kStrongExtraMinSize)
    return bad(size);
  // An unknown format is kept opaque, since the meaning of the fields after it would depend on
  // that format.
  if (read_u16_le(block_data(block) + kStrongExtraFormat) != kStrongCryptFormat)
    return generic();
  return take();
}

TkExtraPKCrypt::TkExtraPKCrypt(const uint8_t* block)
    : TkExtraType(block_id(block), block_size(block)) {
  EXTRA_CHECK(headerId == kExtraStrongCrypt);
  enforce(Classify(block));
  const uint8_t* d = block_data(block);
  format = read_u16_le(d + kStrongExtraFormat);
  algId = read_u16_le(d + kStrongExtraAlgId);
  bitLength = read_u16_le(d + kStrongExtraBitLength);
  flags = read_u16_le(d + kStrongExtraFlags);
  // Cannot go below zero, because Classify refused anything shorter than the fixed fields.
  // Whatever follows them is certificate data, possibly none, in which case certData is null.
  certDataSize = uint16_t(dataSize - kStrongExtraMinSize);
  certData = copy_bytes(d + kStrongExtraMinSize, certDataSize);
}

TkExtraPKCrypt::~TkExtraPKCrypt() { delete[] certData; }

uint8_t* TkExtraPKCrypt::Write(uint8_t* out, uint32_t room) {
  uint8_t* p = WriteHeader(out, room);
  if (p == nullptr)
    return nullptr;
  write_u16_le(p + kStrongExtraFormat, format);
  write_u16_le(p + kStrongExtraAlgId, algId);
  write_u16_le(p + kStrongExtraBitLength, bitLength);
  write_u16_le(p + kStrongExtraFlags, flags);
  // WriteHeader checked the room against dataSize, not certDataSize, so dataSize must stay the
  // fixed part plus certDataSize.
  if (certDataSize != 0)
    memcpy(p + kStrongExtraMinSize, certData, certDataSize);
  return p + kStrongExtraMinSize + certDataSize;
}

// --- the list ---------------------------------------------------------------

namespace {

// The record for one raw block, or null when the block is to be skipped
// (*skip then holds the data bytes to pass over).
TkExtraType* make_record(const uint8_t* block, int32_t* skip) {
  // Starting as generic makes a block with an id not listed below an opaque record.
  ExtraVerdict v = generic();
  TkExtraType* record = nullptr;
  switch (block_id(block)) {
    case kExtraZip64:
      v = TkExtraZip64::Classify(block);
      if (v.kind == ExtraVerdict::kTake)
        record = new (std::nothrow) TkExtraZip64(block);
      break;
    case kExtraStrongCrypt:
      v = TkExtraPKCrypt::Classify(block);
      if (v.kind == ExtraVerdict::kTake)
        record = new (std::nothrow) TkExtraPKCrypt(block);
      break;
    case kExtraVendorCrypt:
      // Both vendors share this id. The AES class is asked first, and only its generic verdict
      // passes the block on; a bad verdict from either class drops it.
      v = TkExtraAesCrypt::Classify(block);
      if (v.kind == ExtraVerdict::kTake) {
        record = new (std::nothrow) TkExtraAesCrypt(block);
      } else if (v.kind == ExtraVerdict::kGeneric) {
        v = TkExtraCryptoAPI::Classify(block);
        if (v.kind == ExtraVerdict::kTake)
          record = new (std::nothrow) TkExtraCryptoAPI(block);
      }
      break;
  }
  if (v.kind == ExtraVerdict::kBad) {
    *skip = v.skip;
    return nullptr;
  }
  if (v.kind == ExtraVerdict::kGeneric)
    record = new (std::nothrow) TkExtraGeneric(block);
  // Every verdict except bad should have produced a record by now, so null means that an
  // allocation failed.
  if (record == nullptr)
    report_out_of_memory();
  *skip = record->dataSize;
  return record;
}

}  // namespace

// Adds to the records already in the list; a caller that wants only the new ones must call Clear
// first. The cursor ends at the head.
void ExtraFieldList::Parse(const uint8_t* area, int32_t size) {
  cursor = head;
  if (area == nullptr || size <= 0)
    return;
  const uint8_t* p = area;
  int64_t left = size;
  // The block must fit with its header before it is looked at. With 20 bytes, a first block of 8
  // data bytes uses 12 and leaves 8; a second that claims 6 needs 10, so the walk stops there.
  while (left >= kExtraHeaderSize && int64_t(block_size(p)) + kExtraHeaderSize <= left) {
    int32_t skip = 0;
    TkExtraType* record = make_record(p, &skip);
    // A failed Append has not taken the record over, so it is still deleted here.
    if (record != nullptr && !Append(record)) {
      delete record;
      report_out_of_memory();
    }
    // For a record as for a bad block, skip equals the block's own data size, which keeps the walk
    // in step and within the size tested by the loop.
    p += skip + kExtraHeaderSize;
    left -= skip + kExtraHeaderSize;
  }
  cursor = head;
}

ExtraFieldList& ExtraFieldList::operator=(const ExtraFieldList& other) {
  if (this == &other)
    return *this;
  // The copy goes through bytes: the other list is written to a buffer and parsed again, so no
  // record is shared between the lists. The self-assignment test above is essential, as Clear
  // would otherwise destroy the source.
  Clear();
  ExtraFieldList& source = const_cast<ExtraFieldList&>(other);
  uint32_t size = source.TotalSize() % 0x10000;
  if (size == 0)
    return *this;
  uint8_t* buffer = new (std::nothrow) uint8_t[size];
  if (buffer == nullptr)
    report_out_of_memory();
  source.WriteAll(buffer, size);
  Parse(buffer, int32_t(size));
  delete[] buffer;
  return *this;
}

ExtraFieldList::~ExtraFieldList() { Clear(); }

// Takes ownership of the record only when it returns true.
bool ExtraFieldList::Append(TkExtraType* record) {
  Node* node = new (std::nothrow) Node{tail, nullptr, record};
  if (node == nullptr)
    return false;
  if (tail != nullptr)
    tail->next = node;
  else
    head = node;
  tail = node;
  count++;
  return true;
}

// Returns the first match in list order and leaves the cursor alone; the list keeps ownership.
TkExtraType* ExtraFieldList::Find(uint16_t headerId) {
  for (Node* n = head; n != nullptr; n = n->next)
    if (n->record->headerId == headerId)
      return n->record;
  return nullptr;
}

bool ExtraFieldList::WriteAll(uint8_t* buffer, uint32_t room) {
  uint8_t* p = buffer;
  for (Node* n = head; n != nullptr; n = n->next) {
    uint8_t* end = n->record->Write(p, room);
    if (end == nullptr)
      return false;
    // Room shrinks by what the record really wrote. On a false result the records before the
    // failing one are already in the buffer.
    room -= uint32_t(end - p);
    p = end;
  }
  return true;
}

// Records of 7 and 16 data bytes give 11 + 20 = 31, the buffer size that WriteAll needs.
uint32_t ExtraFieldList::TotalSize() {
  uint32_t total = 0;
  for (Node* n = head; n != nullptr; n = n->next)
    total += n->record->dataSize + kExtraHeaderSize;
  return total;
}

void ExtraFieldList::Unlink(Node* node) {
  if (node->prev != nullptr)
    node->prev->next = node->next;
  else
    head = node->next;
  if (node->next != nullptr)
    node->next->prev = node->prev;
  else
    tail = node->prev;
  // The cursor leaves the node before it is deleted, so it never points to freed memory.
  if (cursor == node)
    cursor = node->next;
  count--;
  delete node->record;
  delete node;
}

void ExtraFieldList::Clear() {
  while (head != nullptr)
    Unlink(head);
  cursor = nullptr;
}

// Compares by address and deletes the record, so the caller's pointer is invalid afterwards; a
// record that is not in the list changes nothing.
void ExtraFieldList::Remove(TkExtraType* record) {
  for (Node* n = head; n != nullptr; n = n->next)
    if (n->record == record) {
      Unlink(n);
      return;
    }
}

void ExtraFieldList::RemoveById(uint16_t headerId) {
  for (Node* n = head; n != nullptr;) {
    // The successor is read first because Unlink frees the node. Unlike Remove, the loop goes on
    // to the end and drops duplicates too.
    Node* next = n->next;
    if (n->record->headerId == headerId)
      Unlink(n);
    n = next;
  }
}

// Reports the size of what is left, headers included, in the 16-bit form of a zip header's extra
// length; it is 0 when no Zip64 record exists.
void ExtraFieldList::RemoveAllButZip64(uint16_t* total) {
  uint32_t sum = 0;
  for (Node* n = head; n != nullptr;) {
    Node* next = n->next;
    if (n->record->headerId != kExtraZip64)
      Unlink(n);
    else
      sum += n->record->dataSize + kExtraHeaderSize;
    n = next;
  }
  *total = uint16_t(sum);
}

TkExtraType* ExtraFieldList::First() {
  cursor = head;
  return cursor != nullptr ? cursor->record : nullptr;
}

// Once past the end the cursor stays null and further calls keep returning null until First
// restarts the walk. There is one cursor per list, so two walks over the same list cannot be
// nested.
TkExtraType* ExtraFieldList::Next() {
  if (cursor != nullptr)
    cursor = cursor->next;
  return cursor != nullptr ? cursor->record : nullptr;
}

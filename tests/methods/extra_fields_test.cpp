// Extra-field records: what the parser makes of each kind of block (one
// table), write -> parse round trips, and the Zip64 record's size rules.
#include "extra_fields.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds extra-field areas byte by byte, hands them to ExtraFieldList or to the typed record
// constructors, and checks the records that result. The helpers nest: vendor makes the data of a
// 0x9901 block, block puts the little-endian id and data size in front, and cat joins blocks into
// an area. In the other direction, written serializes a list so that its bytes can be compared
// with the input or parsed again. The later tests cover removal, the Zip64 size rules, internal
// errors and the exceptions of the typed constructors.
Bytes block(uint16_t id, const Bytes& data) {
  Bytes b(kExtraHeaderSize + data.size());
  write_u16_le(b.data() + kExtraId, id);
  write_u16_le(b.data() + kExtraDataSize, uint16_t(data.size()));
  std::copy(data.begin(), data.end(), b.begin() + kExtraHeaderSize);
  return b;
}

// Joins the parts without padding or checks, so a part may also be a broken fragment, such as
// three stray bytes after a whole block.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Data of a 0x9901 block: version, vendor, then the rest.
Bytes vendor(uint16_t version, const char* id, const Bytes& rest) {
  // The vendor id is exactly two characters, copied without a terminator.
  Bytes d(kVendorExtraMinSize + rest.size());
  write_u16_le(d.data() + kVendorExtraVersion, version);
  d[kVendorExtraId] = uint8_t(id[0]);
  d[kVendorExtraId + 1] = uint8_t(id[1]);
  std::copy(rest.begin(), rest.end(), d.begin() + kVendorExtraMinSize);
  return d;
}

// For example, version 2, "AE" and {3, 8, 0} give 01 99, 07 00, 02 00, 'A' 'E', 03 08 00: seven
// data bytes after the four-byte header.
Bytes vendor_block(uint16_t version, const char* id, const Bytes& rest) {
  return block(kExtraVendorCrypt, vendor(version, id, rest));
}

// The buffer is exactly TotalSize bytes, so this also checks that TotalSize and WriteAll agree. A
// failed write is reported, but the buffer is still returned.
Bytes written(ExtraFieldList& list) {
  Bytes out(list.TotalSize());
  EXPECT_TRUE(list.WriteAll(out.data(), uint32_t(out.size())));
  return out;
}

enum Kind { kNone, kGeneric, kZip64, kAes, kCryptoApi, kPKCrypt };

// Tells the record classes apart by their dynamic type. TkExtraGeneric is tried first, so a class
// derived from it would be reported as kGeneric.
Kind kind_of(TkExtraType* r) {
  if (r == nullptr) return kNone;
  if (dynamic_cast<TkExtraGeneric*>(r)) return kGeneric;
  if (dynamic_cast<TkExtraZip64*>(r)) return kZip64;
  if (dynamic_cast<TkExtraAesCrypt*>(r)) return kAes;
  if (dynamic_cast<TkExtraCryptoAPI*>(r)) return kCryptoApi;
  if (dynamic_cast<TkExtraPKCrypt*>(r)) return kPKCrypt;
  return kNone;
}

TEST(ExtraFieldList, WhatTheParserMakesOfEachBlock) {
  // Each case pairs a raw area with the records expected from it. A block can become a typed
  // record, be kept opaque as kGeneric, or be dropped without a record. In "second block overruns"
  // the second header claims 10 data bytes where 3 remain, so only the first block counts. Zip64
  // data of 12 bytes is one 8-byte value and a 4-byte disk number, while 6 bytes fit no such
  // layout and 32 would need more than three values.
  struct Case {
    const char* what;
    Bytes area;
    std::vector<Kind> kinds;  // records in order
  } cases[] = {
      {"empty area", {}, {}},
      {"1 byte", {1}, {}},
      {"3 bytes", {1, 0, 0}, {}},
      {"second block overruns",
       cat({block(0x5555, {1, 2}), {0x66, 0x66, 10, 0, 1, 2, 3}}),
       {kGeneric}},
      {"trailing 3 bytes", cat({block(0x5555, {}), {1, 2, 3}}), {kGeneric}},
      {"AE version 2", vendor_block(2, "AE", {3, 8, 0}), {kAes}},
      {"AE version 1", vendor_block(1, "AE", {1, 8, 0}), {kAes}},
      {"AE version 3 kept opaque", vendor_block(3, "AE", {1, 8, 0}), {kGeneric}},
      {"AE size 8 dropped", vendor_block(2, "AE", {1, 8, 0, 0}), {}},
      {"AE strength 0 dropped", vendor_block(2, "AE", {0, 8, 0}), {}},
      {"AE strength 4 dropped", vendor_block(2, "AE", {4, 8, 0}), {}},
      {"9901 size 3 dropped", block(kExtraVendorCrypt, {2, 0, 'A'}), {}},
      {"TK version 1", vendor_block(1, "TK", {0, 1, 8, 0, 144, 0, 128, 0}), {kCryptoApi}},
      {"TK version 2 kept opaque", vendor_block(2, "TK", {0, 1, 8, 0, 144, 0, 128, 0}),
       {kGeneric}},
      {"TK size 10 dropped", vendor_block(1, "TK", {0, 1, 8, 0, 144, 0}), {}},
      {"other vendor kept opaque", vendor_block(1, "XY", {1, 8, 0}), {kGeneric}},
      {"Zip64 size 12", block(kExtraZip64, Bytes(12, 1)), {kZip64}},
      {"Zip64 size 6 dropped", block(kExtraZip64, Bytes(6, 1)), {}},
      {"Zip64 size 32 dropped", block(kExtraZip64, Bytes(32, 1)), {}},
      {"0017 format 2", block(kExtraStrongCrypt, {2, 0, 0x0E, 0x66, 128, 0, 1, 0}), {kPKCrypt}},
      {"0017 size 6 dropped", block(kExtraStrongCrypt, {2, 0, 0x0E, 0x66, 128, 0}), {}},
      {"0017 format 3 kept opaque", block(kExtraStrongCrypt, {3, 0, 0x0E, 0x66, 128, 0, 1, 0}),
       {kGeneric}},
      {"dropped block does not stop the walk",
       cat({block(kExtraZip64, Bytes(6, 1)), vendor_block(2, "AE", {2, 8, 0}),
            block(0x7075, {1, 2, 3})}),
       {kAes, kGeneric}},
  };
  for (const Case& c : cases) {
    ExtraFieldList list(c.area.empty() ? nullptr : c.area.data(), int32_t(c.area.size()));
    std::vector<Kind> kinds;
    // First and Next share a position kept in the list, so one list supports one walk at a time.
    for (TkExtraType* r = list.First(); r != nullptr; r = list.Next())
      kinds.push_back(kind_of(r));
    EXPECT_EQ(c.kinds, kinds) << c.what;
    EXPECT_EQ(int32_t(c.kinds.size()), list.Count()) << c.what;
    // Opaque blocks are written back byte for byte.
    if (c.kinds.size() == 1 && c.kinds[0] == kGeneric && c.area.size() >= kExtraHeaderSize &&
        c.area.size() == size_t(read_u16_le(c.area.data() + kExtraDataSize)) + kExtraHeaderSize) {
      // The size condition leaves out areas with bytes after the block. "trailing 3 bytes" is 7
      // bytes long while its block takes 4, so writing it back could not give the same area.
      EXPECT_EQ(c.area, written(list)) << c.what;
    }
  }
}

TEST(ExtraFieldList, TypedFieldsAreRead) {
  Bytes area = cat({block(kExtraZip64, {1, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0}),
                    vendor_block(2, "AE", {2, 12, 0}),
                    block(kExtraStrongCrypt, {2, 0, 0x10, 0x66, 0, 1, 1, 0, 0xC1, 0xC2})});
  ExtraFieldList list(area.data(), int32_t(area.size()));
  auto* z = dynamic_cast<TkExtraZip64*>(list.Find(kExtraZip64));
  ASSERT_NE(nullptr, z);
  // Twelve data bytes split into one 8-byte value and the 4-byte disk number.
  EXPECT_EQ(1, z->GetValueCount());
  EXPECT_EQ(1u, z->GetValue(0));
  EXPECT_TRUE(z->HasDiskNumber());
  EXPECT_EQ(7u, z->GetDiskNumber());
  auto* a = dynamic_cast<TkExtraAesCrypt*>(list.Find(kExtraVendorCrypt));
  ASSERT_NE(nullptr, a);
  // Strength byte 2 stands for 192 bits.
  EXPECT_EQ(192, a->GetKeyBits());
  EXPECT_EQ(12, a->GetMethod());
  EXPECT_EQ(2, a->vendorVersion);
  auto* p = dynamic_cast<TkExtraPKCrypt*>(list.Find(kExtraStrongCrypt));
  ASSERT_NE(nullptr, p);
  // The fields are little-endian: 10 66 reads as 0x6610 and 00 01 as 256. Eight of the ten data
  // bytes are fixed fields, which leaves two for certData.
  EXPECT_EQ(0x6610, p->algId);
  EXPECT_EQ(256, p->bitLength);
  EXPECT_EQ(2, p->certDataSize);
  EXPECT_EQ(0xC2, p->certData[1]);
  EXPECT_EQ(nullptr, list.Find(0x1234));
}

TEST(ExtraFieldList, WriteThenParseGivesTheSameRecords) {
  ExtraFieldList list;
  auto* z = new TkExtraZip64;
  z->SetValueCount(3);
  // Values 0 and 2 need more than 32 bits and the disk number more than 16, so a field cut short
  // in writing or parsing would show.
  z->SetValue(0, 0x100000000ull);
  z->SetValue(1, 5);
  z->SetValue(2, 0xFFFFFFFFFull);
  z->SetDiskNumber(70000);
  list.Append(z);
  auto* a = new TkExtraAesCrypt(uint16_t(8));
  a->SetKeyBits(256);
  list.Append(a);
  auto* c = new TkExtraCryptoAPI;
  c->SetKeyBits(256);
  c->SetMethod(98);
  c->erdSize = 144;
  c->vSize = 128;
  list.Append(c);
  // The 20 is the size of the whole block: a 4-byte header and 16 bytes of data.
  list.Append(new TkExtraFiller(uint32_t(20)));

  Bytes raw = written(list);
  // Each term is a header plus data, with the filler's header already in its 20. The Zip64 data is
  // 3 * 8 + 4 = 28, and the total is 79 bytes.
  ASSERT_EQ(4u + 28 + 4 + 7 + 4 + 12 + 20, raw.size());
  ExtraFieldList back(raw.data(), int32_t(raw.size()));
  ASSERT_EQ(4, back.Count());
  auto* z2 = dynamic_cast<TkExtraZip64*>(back.First());
  ASSERT_NE(nullptr, z2);
  EXPECT_EQ(3, z2->GetValueCount());
  EXPECT_EQ(0x100000000ull, z2->GetValue(0));
  EXPECT_EQ(0xFFFFFFFFFull, z2->GetValue(2));
  EXPECT_EQ(70000u, z2->GetDiskNumber());
  auto* a2 = dynamic_cast<TkExtraAesCrypt*>(back.Next());
  ASSERT_NE(nullptr, a2);
  EXPECT_EQ(256, a2->GetKeyBits());
  EXPECT_EQ(8, a2->GetMethod());
  // The test never sets this version; a record built from a method alone is written as version 2.
  EXPECT_EQ(2, a2->vendorVersion);
  auto* c2 = dynamic_cast<TkExtraCryptoAPI*>(back.Next());
  ASSERT_NE(nullptr, c2);
  EXPECT_EQ(256, c2->GetKeyBits());
  EXPECT_EQ(98, c2->GetMethod());
  EXPECT_EQ(144, c2->erdSize);
  EXPECT_EQ(128, c2->vSize);
  auto* f = dynamic_cast<TkExtraGeneric*>(back.Next());
  ASSERT_NE(nullptr, f);
  // No typed record exists for the filler's id, so it comes back as an opaque block with its fill
  // bytes intact.
  EXPECT_EQ(0xAABB, f->headerId);
  EXPECT_EQ(Bytes(16, 0xAB), Bytes(f->Data(), f->Data() + 16));
  EXPECT_EQ(raw, written(back));

  // A copy is made from the bytes: same records, new objects.
  ExtraFieldList copy(back);
  EXPECT_EQ(raw, written(copy));
  EXPECT_NE(copy.First(), back.First());
  // Self-assignment must keep the records; an assignment that cleared its target before reading
  // the source would lose them.
  copy = copy;
  EXPECT_EQ(raw, written(copy));
}

TEST(ExtraFieldList, WriteAllStopsAtTheFirstRecordThatDoesNotFit) {
  ExtraFieldList list;
  list.Append(new TkExtraAesCrypt(uint16_t(8)));
  list.Append(new TkExtraFiller(uint32_t(10)));
  const size_t aes_block = kExtraHeaderSize + kAesExtraSize;
  // The AES block takes 11 bytes, so 9 are left for a filler that needs 10. The 0xEE fill shows
  // which bytes were written.
  Bytes out(aes_block + 9, 0xEE);
  EXPECT_FALSE(list.WriteAll(out.data(), uint32_t(out.size())));
  // The record before the failing one has already been written, so a false result can leave a
  // partly filled buffer.
  EXPECT_EQ(0x01, out[0]);
  EXPECT_EQ(0x99, out[1]);
  EXPECT_EQ(0xEE, out[aes_block + kExtraHeaderSize]);  // nothing of the filler's data
  Bytes room(aes_block + 10);
  EXPECT_TRUE(list.WriteAll(room.data(), uint32_t(room.size())));
  // The 0x9901 records need their whole block.
  TkExtraAesCrypt aes(uint16_t(0));
  uint8_t small[10];
  // The block needs 4 + 7 = 11 bytes, so each size from 0 to 10 is too small and must give null.
  for (uint32_t r = 0; r <= 10; r++)
    EXPECT_EQ(nullptr, aes.Write(small, r)) << r;
}

TEST(ExtraFieldList, RemoveOperations) {
  Bytes area = cat({block(0x5555, {1}), block(kExtraZip64, Bytes(16, 2)), block(0x5555, {2}),
                    block(0x6666, {})});
  ExtraFieldList list(area.data(), int32_t(area.size()));
  // Removes both blocks with this id, not just the first, which leaves two of the four records.
  list.RemoveById(0x5555);
  EXPECT_EQ(2, list.Count());
  list.Remove(list.Find(0x6666));
  EXPECT_EQ(1, list.Count());
  ExtraFieldList other(area.data(), int32_t(area.size()));
  uint16_t total = 0;
  other.RemoveAllButZip64(&total);
  // The total covers what remains, header included: 4 + 16 = 20.
  EXPECT_EQ(20, total);
  EXPECT_EQ(1, other.Count());
  EXPECT_EQ(20u, other.TotalSize());
}

TEST(TkExtraZip64, SizeFollowsCountAndDiskNumber) {
  TkExtraZip64 z;
  // A new record has no value count yet, which reads as -1 and differs from a count of 0.
  EXPECT_EQ(-1, z.GetValueCount());
  EXPECT_EQ(0, z.dataSize);
  z.SetValueCount(2);
  z.SetValue(0, 1);
  z.SetValue(1, 2);
  EXPECT_EQ(16, z.dataSize);
  EXPECT_EQ(0u, z.SetDiskNumber(9));
  EXPECT_EQ(20, z.dataSize);
  // Index 2 is a valid slot, but storing there does not raise the count. SetValueCount decides how
  // many values belong to the record, so the size stays at 2 * 8 + 4 = 20.
  z.SetValue(2, 3);
  EXPECT_EQ(2, z.GetValueCount());
  EXPECT_EQ(20, z.dataSize);
  z.ClearDiskNumber();
  EXPECT_EQ(20, z.dataSize);  // until the next size update
  z.UpdateSize();
  EXPECT_EQ(16, z.dataSize);
  TkExtraZip64 copy = z;
  EXPECT_EQ(2u, copy.GetValue(1));
}

TEST(ExtraFieldRecords, InternalErrors) {
  TkExtraZip64 z;
  // Slots run from 0 to 2, so index 3, index -1 and a count of 4 are each just out of range.
  EXPECT_TRUE(test_host::expect_failure([&] { z.SetValue(3, 0); }).happened);
  EXPECT_TRUE(test_host::expect_failure([&] { z.GetValue(-1); }).happened);
  EXPECT_TRUE(test_host::expect_failure([&] { z.SetValueCount(4); }).happened);
  TkExtraAesCrypt a(uint16_t(0));
  a.SetKeyBits(100);
  uint8_t out[16];
  // SetKeyBits accepts 100 without failing; the failure comes at Write, which has no strength for
  // it. The 16 bytes exceed the 11 of the block, so lack of room is not the cause.
  test_host::Failure f = test_host::expect_failure([&] { a.Write(out, 16); });
  EXPECT_TRUE(f.happened);
  EXPECT_EQ("extra_fields", f.file);
  // Eight data bytes would hold one Zip64 value, so it is the id that makes the constructor fail.
  Bytes wrong = block(0x5555, Bytes(8, 0));
  EXPECT_TRUE(test_host::expect_failure([&] { TkExtraZip64 bad(wrong.data()); }).happened);
}

// The constructors throw two types: TkBadExtraData for a malformed block of their own kind, and
// TkGenericExtraData for a block that belongs to another vendor or format. These match the dropped
// and the opaque cases of the parser table.
TEST(ExtraFieldRecords, TypedConstructorsThrow) {
  Bytes short_aes = vendor_block(2, "AE", {1, 8, 0, 0});
  try {
    TkExtraAesCrypt a(short_aes.data());
    FAIL();
  } catch (const TkBadExtraData& e) {
    // skip is the data size without the header, here 4 bytes of version and vendor plus 4 more,
    // which is the distance from the data to the next block.
    EXPECT_EQ(8, e.skip);
  }
  Bytes strength = vendor_block(2, "AE", {5, 8, 0});
  try {
    TkExtraAesCrypt a(strength.data());
    FAIL();
  } catch (const TkBadExtraData& e) {
    // The size is right this time, 4 + 3 = 7, and only strength 5 is out of range.
    EXPECT_EQ(7, e.skip);
  }
  Bytes tk = vendor_block(1, "TK", Bytes(8, 0));
  EXPECT_THROW(TkExtraAesCrypt a(tk.data()), TkGenericExtraData);
  Bytes pk = block(kExtraStrongCrypt, {3, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_THROW(TkExtraPKCrypt p(pk.data()), TkGenericExtraData);
}

}  // namespace

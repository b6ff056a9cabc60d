// Zip extra-field records: the blocks of a local or central header's extra
// field (16-bit header id, 16-bit data size, data) as objects, and the list
// that parses a raw extra area into them and writes them back.
//
// Ids understood: 0x0001 Zip64 sizes, 0x9901 AES ("AE", AE-1/AE-2) or this
// system's CryptoAPI scheme ("TK"), 0x0017 strong-encryption header, 0xAABB
// filler (written only). Any other block is kept byte for byte. A typed
// record built from a raw block that does not fit its class throws
// TkBadExtraData (skip the block) or TkGenericExtraData (keep it opaque);
// the list's parser asks the same questions up front through each class's
// Classify, so it never relies on exceptions (the stub is built without).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "byte_order.h"
#include "zip_format.h"

// Thrown by a typed raw-block constructor when the block's size is wrong:
// the parser skips skip data bytes (plus the 4-byte block header).
struct TkBadExtraData {
  int32_t skip;
};
// Thrown when a block is of a vendor, version or format that its class does
// not take: the block is kept as a TkExtraGeneric.
struct TkGenericExtraData {};

// What a class would make of a raw block.
struct ExtraVerdict {
  enum Kind { kTake, kBad, kGeneric } kind;
  int32_t skip;  // kBad: data bytes to skip
};

class TkExtraType {
 public:
  TkExtraType(uint16_t id, uint16_t size) : headerId(id), dataSize(size) {}
  virtual ~TkExtraType() {}
  // Writes the whole block at out; returns the byte after it, or null
  // (nothing written) when it does not fit into room bytes.
  virtual uint8_t* Write(uint8_t* out, uint32_t room) = 0;

  uint16_t headerId;
  uint16_t dataSize;

 protected:
  // The block header, when room holds the whole block; else null.
  uint8_t* WriteHeader(uint8_t* out, uint32_t room) const;
};

class TkExtraCrypt : public TkExtraType {
 public:
  TkExtraCrypt(uint16_t id, uint16_t size, uint16_t version, const uint8_t* vendor)
      : TkExtraType(id, size), vendorVersion(version), vendorId(read_u16_le(vendor)) {}
  virtual uint16_t GetMethod() = 0;
  virtual void SetMethod(uint16_t method) = 0;
  virtual uint16_t GetKeyBits() = 0;
  virtual void SetKeyBits(uint16_t bits) = 0;

  uint16_t vendorVersion;
  uint16_t vendorId;
};

// Both 0x9901 records hold key bits first and the actual method second and
// share one implementation of the accessors.
class TkExtraCryptFields : public TkExtraCrypt {
 public:
  using TkExtraCrypt::TkExtraCrypt;
  uint16_t GetMethod() override { return method; }
  void SetMethod(uint16_t m) override { method = m; }
  uint16_t GetKeyBits() override { return keyBits; }
  void SetKeyBits(uint16_t bits) override { keyBits = bits; }

  uint16_t keyBits = 128;
  uint16_t method = 0;

 protected:
  // From a raw 0x9901 block, on the verdict of the class's Classify; the
  // vendor fields are read once the verdict has accepted the block.
  TkExtraCryptFields(const uint8_t* block, ExtraVerdict verdict);
};

class TkExtraAesCrypt : public TkExtraCryptFields {
 public:
  explicit TkExtraAesCrypt(uint16_t method);
  explicit TkExtraAesCrypt(const uint8_t* block);
  uint8_t* Write(uint8_t* out, uint32_t room) override;
  static ExtraVerdict Classify(const uint8_t* block);
};

class TkExtraCryptoAPI : public TkExtraCryptFields {
 public:
  TkExtraCryptoAPI();
  explicit TkExtraCryptoAPI(const uint8_t* block);
  uint8_t* Write(uint8_t* out, uint32_t room) override;
  static ExtraVerdict Classify(const uint8_t* block);

  uint16_t erdSize = 0;
  uint16_t vSize = 0;
};

class TkExtraZip64 : public TkExtraType {
 public:
  TkExtraZip64();
  explicit TkExtraZip64(const uint8_t* block);
  TkExtraZip64(const TkExtraZip64&) = default;
  TkExtraZip64& operator=(const TkExtraZip64&) = default;
  uint8_t* Write(uint8_t* out, uint32_t room) override;
  static ExtraVerdict Classify(const uint8_t* block);

  void SetValue(int32_t index, uint64_t v);
  uint64_t GetValue(int32_t index);
  int32_t GetValueCount() { return valueCount; }
  void SetValueCount(int32_t count);
  uint32_t GetDiskNumber() { return diskNumber; }
  bool HasDiskNumber() { return hasDiskNumber != 0; }
  uint32_t SetDiskNumber(uint32_t disk);
  void ClearDiskNumber();
  void UpdateSize();

  int32_t valueCount = -1;  // -1: never set
  uint64_t value[3] = {};   // uncompressed size, compressed size, local-header offset
  uint32_t diskNumber = 0;
  uint8_t hasDiskNumber = 0;
};

class TkExtraGeneric : public TkExtraType {
 public:
  explicit TkExtraGeneric(const uint8_t* block);
  TkExtraGeneric(const TkExtraGeneric& other);
  TkExtraGeneric& operator=(const TkExtraGeneric& other);
  ~TkExtraGeneric() override;
  uint8_t* Write(uint8_t* out, uint32_t room) override;
  const uint8_t* Data() const { return data; }

 private:
  uint8_t* data = nullptr;  // dataSize bytes, owned
};

#if !defined(TK_STUB_BUILD)
class TkExtraFiller : public TkExtraType {
 public:
  // total counts the 4-byte block header.
  explicit TkExtraFiller(uint32_t total)
      : TkExtraType(kExtraFiller, uint16_t(total - kExtraHeaderSize)) {}
  TkExtraFiller(uint16_t id, uint16_t size) : TkExtraType(id, size) {}
  uint8_t* Write(uint8_t* out, uint32_t room) override;
};
#endif

class TkExtraPKCrypt : public TkExtraType {
 public:
  explicit TkExtraPKCrypt(const uint8_t* block);
  TkExtraPKCrypt(const TkExtraPKCrypt&) = delete;
  TkExtraPKCrypt& operator=(const TkExtraPKCrypt&) = delete;
  ~TkExtraPKCrypt() override;
  uint8_t* Write(uint8_t* out, uint32_t room) override;
  static ExtraVerdict Classify(const uint8_t* block);

  uint16_t format = kStrongCryptFormat;
  uint16_t algId = 0x660E;
  uint16_t bitLength = 128;
  uint16_t flags = 1;
  uint16_t certDataSize = 0;
  uint8_t* certData = nullptr;  // certDataSize bytes, owned; null when 0
};

class ExtraFieldList {
 public:
  ExtraFieldList() {}
  ExtraFieldList(const uint8_t* area, int32_t size) { Parse(area, size); }
  ExtraFieldList(const ExtraFieldList& other) { *this = other; }
  // The copy holds new records parsed from other's written bytes.
  ExtraFieldList& operator=(const ExtraFieldList& other);
  ~ExtraFieldList();

  void Parse(const uint8_t* area, int32_t size);
  bool Append(TkExtraType* record);
  TkExtraType* Find(uint16_t headerId);
  bool WriteAll(uint8_t* buffer, uint32_t room);
  uint32_t TotalSize();
  void Clear();
  void Remove(TkExtraType* record);
  void RemoveById(uint16_t headerId);
  void RemoveAllButZip64(uint16_t* total);

  int32_t Count() const { return count; }
  // Walking the list: First sets the cursor to the first record.
  TkExtraType* First();
  TkExtraType* Next();

 private:
  struct Node {
    Node* prev;
    Node* next;
    TkExtraType* record;
  };
  void Unlink(Node* node);

  Node* cursor = nullptr;
  Node* head = nullptr;
  Node* tail = nullptr;
  int32_t count = 0;
};

// The directory reader's input and the helpers its record readers share
// (zip_directory_reader.h tells how the reader walks an archive).
#pragma once

#include "frame/report_sources.h"
#include "frame/texts.h"
#include "frame/zip_errors.h"
#include "io/engine_file.h"
#include "zip/zip_entry.h"

#include "byte_order.h"
#include "zip_error.h"
#include "zip_format.h"

#include <string.h>

#include <memory>

namespace directory_reading {

constexpr const char* kSourceName = kReportZipRecords;

constexpr uint32_t kInputBufferSize = 64 * 1024;
// The record buffer holds the largest fixed part read behind a signature.
constexpr uint32_t kRecordBufferSize = kZip64EndRecordSize;

// A buffered, bounded view of the archive file. Invariants: the buffer
// holds the file's bytes [start_, start_ + fill_); position_ never passes
// size_; failed_ records a read or seek error (as against the file's end).
class RecordInput {
 public:
  RecordInput(EngineFile* file, uint64_t size)
      : file_(file), size_(size), buffer_(new uint8_t[kInputBufferSize]) {}

  uint64_t position() const { return position_; }
  uint64_t size() const { return size_; }
  bool failed() const { return failed_; }
  // What a short read means: 11 after a read error, else 2.
  ZipError short_read() const { return failed_ ? ZipError::kReadError : ZipError::kUnexpectedEnd; }

  int getc() {
    if (!buffered() && !refill()) return -1;
    return buffer_[position_++ - start_];
  }
  bool read(void* out, uint64_t count) {
    uint8_t* to = static_cast<uint8_t*>(out);
    while (count != 0) {
      if (!buffered() && !refill()) return false;
      uint64_t piece = start_ + fill_ - position_;
      if (piece > count) piece = count;
      memcpy(to, buffer_.get() + (position_ - start_), size_t(piece));
      to += piece;
      position_ += piece;
      count -= piece;
    }
    return true;
  }
  // False, the position unchanged, for a position past the file's end.
  bool seek(uint64_t position) {
    if (position > size_) return false;
    position_ = position;
    return true;
  }
  // The bytes from here to the file's end.
  uint64_t left() const { return size_ - position_; }

 private:
  bool buffered() const { return position_ >= start_ && position_ < start_ + fill_; }
  bool refill() {
    start_ = position_;
    fill_ = 0;
    if (position_ >= size_) return false;
    if (file_seek(file_, 0, int64_t(position_)) != 0) {
      failed_ = true;
      return false;
    }
    fill_ = file_read(buffer_.get(), 1, kInputBufferSize, file_);
    if (fill_ == 0) failed_ = file_error(file_) != 0;
    return fill_ != 0;
  }

  EngineFile* file_;
  uint64_t size_;
  std::unique_ptr<uint8_t[]> buffer_;
  uint64_t start_ = 0;
  uint32_t fill_ = 0;
  uint64_t position_ = 0;
  bool failed_ = false;
};

// True when the mask (kScan... bits) enables the signature.
bool signature_in_mask(uint32_t signature, uint32_t mask);

// The records that may follow an entry's data and its descriptor.
constexpr uint32_t kRecordAfterEntry = kScanLocalHeader | kScanCentralHeader;

// Finds the next enabled signature from the current position: kOk with
// *at at its first byte and the input just behind it, kUnexpectedEnd at the
// file's end, kReadError.
ZipError scan_for_signature(uint32_t mask, RecordInput& in, uint64_t* at, uint32_t* signature);
ZipError read_signature(RecordInput& in, uint32_t* signature);

// A header's field at its documented offset, in the bytes read behind the
// signature.
inline uint16_t field16(const uint8_t* behind, uint32_t offset) {
  return read_u16_le(behind + offset - kZipSignatureSize);
}
inline uint32_t field32(const uint8_t* behind, uint32_t offset) {
  return read_u32_le(behind + offset - kZipSignatureSize);
}
inline uint64_t field64(const uint8_t* behind, uint32_t offset) {
  return read_u64_le(behind + offset - kZipSignatureSize);
}

void warn(uint32_t message, const char* detail);

// A message with printf fields, formatted, as the warning's first part.
template <typename... Args>
void warn_formatted(uint32_t message, const char* second, Args... args) {
  char text[1024];
  format_bounded(kSourceName, text, sizeof text, message_text(message), args...);
  report_warning_line(text, second);
}

void warn_entry_number(uint32_t message, uint64_t number);
void warn_entry_offset(uint32_t message, uint64_t offset);
const char* name_text(const ZipEntry* entry);
bool is_zip64_version(uint16_t version);

}  // namespace directory_reading

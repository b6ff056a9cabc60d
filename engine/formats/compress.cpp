// The decoder of Unix compress data (compress.h).
//
// The bit position counts from the start of the input buffer, which always
// begins at a group boundary of the current width: a refill moves only the
// unread whole bytes to the front, and is made only where the codes read
// so far fill whole groups (the usable bits are rounded down to a multiple
// of eight codes while reads still return data), at a width change or
// after a clear. A code is read as three little-endian bytes shifted, so
// the buffer keeps three zero bytes beyond its data.
#include "formats/compress.h"

#include "formats/uncompress_output.h"
#include "formats/uncompress_run_state.h"

#include "frame/host_callbacks.h"
#include "frame/host_output.h"
#include "frame/messages.h"
#include "frame/texts.h"

#include "check.h"

#include <string.h>

#include <memory>

namespace {

const char kSourceName[] = "compress.cpp";

constexpr uint8_t kWidthMask = 0x1F;
constexpr uint8_t kReservedFlags = 0x60;
constexpr uint8_t kBlockMode = 0x80;
constexpr uint32_t kMaxWidth = 16;
constexpr uint32_t kFirstWidth = 9;
constexpr uint32_t kClear = 256;
constexpr uint32_t kFirstFree = 257;
constexpr uint32_t kTableSize = 1u << kMaxWidth;
// A refill when fewer bytes than this are left unread.
constexpr uint32_t kRefillBelow = 64;
constexpr uint32_t kInputSize = kUncompressReadSize + kRefillBelow;
constexpr uint32_t kInputSlack = 3;

struct LzwTables {
  uint16_t prefix[kTableSize];
  uint8_t suffix[kTableSize];
  // A string is unwound from its last byte to its first: at most one byte
  // per table entry.
  uint8_t stack[kTableSize];
  uint8_t input[kInputSize + kInputSlack];
};

class LzwDecoder {
 public:
  explicit LzwDecoder(uint8_t flags)
      : tables_(new LzwTables()),
        block_mode_((flags & kBlockMode) != 0),
        max_width_(flags & kWidthMask),
        max_max_code_(1u << (flags & kWidthMask)) {
    if (flags & kReservedFlags) fail(kMessageUnknownParameters);
    if (max_width_ > kMaxWidth) fail(kMessageTooManyBits);
    for (uint32_t code = 0; code < 256; code++) tables_->suffix[code] = uint8_t(code);
  }

  void run() {
    uint32_t width = kFirstWidth;
    uint32_t max_code = (1u << width) - 1;
    uint32_t mask = max_code;
    uint32_t free_entry = block_mode_ ? kFirstFree : kClear;
    int32_t old_code = -1;
    uint8_t final_byte = 0;
    uint64_t position = 0;  // bits from the buffer's start
    uint32_t held = 0;      // bytes in the buffer
    int32_t last_read = 0;  // what the last read returned
    uint8_t* const input = tables_->input;
    uint8_t* const stack_end = tables_->stack + kTableSize;
    for (;;) {
      // The unread whole bytes to the front, more read behind them.
      uint32_t offset = uint32_t(position >> 3);
      uint32_t kept = offset <= held ? held - offset : 0;
      memmove(input, input + offset, kept);
      held = kept;
      position = 0;
      if (held < kRefillBelow) {
        last_read = read_source(input + held, kUncompressReadSize);
        if (last_read < 0) fail(kMessageCompressRead);
        held += uint32_t(last_read);
        advance_uncompress_progress(false, uint32_t(last_read));
      }
      memset(input + held, 0, kInputSlack);
      int64_t usable = last_read > 0 ? int64_t(held - held % width) << 3
                                     : (int64_t(held) << 3) - int64_t(width - 1);
      bool regrouped = false;
      while (usable > int64_t(position)) {
        if (free_entry > max_code) {
          position = round_up(position, width);
          width++;
          max_code = width == max_width_ ? max_max_code_ : (1u << width) - 1;
          mask = (1u << width) - 1;
          regrouped = true;
          break;
        }
        const uint8_t* p = input + (position >> 3);
        uint32_t code =
            ((uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16) >> (position & 7)) &
            mask;
        position += width;
        if (old_code == -1) {
          if (code >= 256) fail(kMessageCompressBadInput);
          old_code = int32_t(code);
          final_byte = uint8_t(code);
          put(&final_byte, 1);
          continue;
        }
        if (code == kClear && block_mode_) {
          free_entry = kClear;
          position = round_up(position, width);
          width = kFirstWidth;
          max_code = (1u << width) - 1;
          mask = max_code;
          regrouped = true;
          break;
        }
        uint32_t in_code = code;
        uint8_t* top = stack_end;
        if (code >= free_entry) {
          if (code > free_entry) {
            flush();
            fail(kMessageCompressBadInput);
          }
          *--top = final_byte;
          code = uint32_t(old_code);
        }
        // Entries made from a code before a clear can chain into a loop in
        // a crafted stream: a string longer than the table is damage.
        while (code >= 256) {
          if (top == tables_->stack) fail(kMessageCompressBadInput);
          *--top = tables_->suffix[code];
          code = tables_->prefix[code];
        }
        if (top == tables_->stack) fail(kMessageCompressBadInput);
        final_byte = tables_->suffix[code];
        *--top = final_byte;
        put(top, uint32_t(stack_end - top));
        if (free_entry < max_max_code_) {
          tables_->prefix[free_entry] = uint16_t(old_code);
          tables_->suffix[free_entry] = final_byte;
          free_entry++;
        }
        old_code = int32_t(in_code);
      }
      // A new width or a clear: the rest of the group was padding, and the
      // buffer starts again at the next group.
      if (regrouped) continue;
      if (last_read <= 0) break;
    }
    flush();
  }

 private:
  // The next multiple of eight codes of the width, in bits.
  static uint64_t round_up(uint64_t position, uint32_t width) {
    uint64_t group = uint64_t(width) << 3;
    return (position + group - 1) / group * group;
  }

  void put(const uint8_t* bytes, uint32_t count) {
    if (filled_ + count > kUncompressOutputBufferSize) flush();
    memcpy(uncompress_run->output_buffer.get() + filled_, bytes, count);
    filled_ += count;
    if (filled_ >= kUncompressWriteSize) flush();
  }

  void flush() {
    uint8_t* buffer = uncompress_run->output_buffer.get();
    for (uint32_t done = 0; done < filled_;) {
      uint32_t n = filled_ - done < kUncompressWriteSize ? filled_ - done : kUncompressWriteSize;
      update_uncompress_crc(buffer + done, n);
      write_uncompress_output(buffer + done, n, false);
      done += n;
    }
    filled_ = 0;
  }

  [[noreturn]] void fail(uint32_t message) {
    tables_.reset();
    fail_unix_compress(message);
  }

  std::unique_ptr<LzwTables> tables_;
  const bool block_mode_;
  const uint32_t max_width_;
  const uint32_t max_max_code_;
  uint32_t filled_ = 0;
};

}  // namespace

void decode_unix_compress(uint8_t flags) {
  uncompress_run->crc = 0;
  {
    LzwDecoder decoder(flags);
    decoder.run();
  }
  close_uncompress_output(nullptr, false);
}

void fail_unix_compress(uint32_t message) {
  show_host_box(nullptr, message_text(message), nullptr, 0);
  throw int(kUncompressFailed);
}

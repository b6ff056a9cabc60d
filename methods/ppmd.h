// Zip method 98 (PPMd variant I): the entry glue around the model of
// ppmd_model.h. The entry's data begins with a 16-bit little-endian
// parameter word:
//
//   bits 0-3   model order - 1        (orders 2..16 are valid)
//   bits 4-11  memory size in MiB - 1 (1..256)
//   bits 12-15 restart method         (0 restart, 1 cut off, 2 freeze)
//
// followed by the range coder's bytes, which end with the escape out of the
// order -1 context (no length is stored) and the coder's four final bytes.
//
// The decoder is in every build that decodes; the encoder (PpmdEncoderStream)
// only in the engine's.
#pragma once

#include "method_host.h"

#include <stdint.h>

struct PpmdOptions {
  int32_t memory_mb;  // 1..256
  int32_t order;      // 2..16
  int32_t restart;    // 0..2
};

bool ppmd_check_options(const PpmdOptions& options);
// Splits a parameter word; the fields may be out of range (check them).
PpmdOptions ppmd_parse_parameter_word(uint16_t word);
// The word of valid options (anything else is an internal failure).
uint16_t ppmd_write_parameter_word(const PpmdOptions& options);

// Results of ppmd_decode_entry.
enum PpmdDecodeResult : int32_t {
  kPpmdOk = 0,
  kPpmdDataError = 2,      // the data cannot be what an encoder wrote, it
                           // decodes past the declared size, or it ends early
  kPpmdNoMemory = 4,       // the model memory the word asks for is not there
  kPpmdBadWord = 50,       // invalid parameter word, or flush_output failed
  kPpmdNoWord = 51,        // the data ends before the parameter word (engine)
};

// The decoder's output: bytes collect in decoder_window and go to
// flush_output a window at a time.
class PpmdOutputSink {
 public:
  PpmdOutputSink() : pointer_(decoder_window), count_(0) {}
  ~PpmdOutputSink() { pointer_ = nullptr; }
  PpmdOutputSink(const PpmdOutputSink&) = delete;
  PpmdOutputSink& operator=(const PpmdOutputSink&) = delete;

  // The window's free end and its room (*room bytes), after a full window
  // went to the host; null when that flush failed.
  uint8_t* Space(uint32_t* room) {
    if (count_ == kDecoderWindowSize && !Flush()) return nullptr;
    *room = kDecoderWindowSize - count_;
    return pointer_;
  }
  // n bytes written at Space.
  void Commit(uint32_t n) {
    pointer_ += n;
    count_ += n;
  }
  bool Flush();

 private:
  uint8_t* pointer_;
  uint32_t count_;
};

// The decoder's byte source: the entry's next compressed byte, -1 past its end.
int ppmd_read_byte();

// Decodes the current entry (decoder_entry.output_limit bounds its output)
// through the sink. The engine's build releases the model memory on every
// way out, a host exception from flush_output included. The stub's build
// keeps it for the next entry (the stub calls ppmd_stop_memory when its
// extraction ends), and a model block that cannot be allocated is its
// fatal "not enough memory" (report_out_of_memory).
PpmdDecodeResult ppmd_decode_entry(PpmdOutputSink& sink);
// The model's part of it: reads the coder's first four bytes, starts the
// model and puts decoded bytes into the sink until the end marker (the
// sink is not flushed at the end). The model memory must be there.
PpmdDecodeResult ppmd_decode_stream(PpmdOutputSink& sink, unsigned order, unsigned restart);

#if !defined(TK_STUB_BUILD) && !defined(TK_BUILDER_BUILD)
struct EngineFile;
struct SpanFile;

// Compresses one file entry: the parameter word, then the model's output,
// all through write_encrypted. Engine errors (kReadError, kWriteError) are
// raised through raise_zip_error; the model memory is released on every way
// out.
class PpmdEncoderStream {
 public:
  static constexpr uint32_t kBufferSize = 0x100000;

  PpmdEncoderStream(EngineFile* input, SpanFile* output, int32_t level);
  ~PpmdEncoderStream();
  PpmdEncoderStream(const PpmdEncoderStream&) = delete;
  PpmdEncoderStream& operator=(const PpmdEncoderStream&) = delete;

  void Encode();
  // At most one byte in five looked binary (bytes below 7 or from 128).
  bool LooksLikeText() const { return binary_count_ <= text_count_ / 4; }

  int GetByte() {
    if (in_pos_ == in_count_ && !Refill()) return -1;
    return input_buffer_[in_pos_++];
  }
  void PutByte(uint8_t byte) {
    if (out_count_ == kBufferSize && !Flush()) raise_zip_error(ZipError::kWriteError, nullptr);
    output_buffer_[out_count_++] = byte;
  }
  bool Flush();

  // The parameters Encode uses for the level and the "PPMd" settings.
  static PpmdOptions OptionsForLevel(int32_t level);

  uint32_t crc() const { return crc_; }
  uint64_t bytes_read() const { return bytes_read_; }
  uint64_t bytes_written() const { return bytes_written_; }

 private:
  bool Refill();

  uint32_t crc_ = 0;
  uint64_t bytes_read_ = 0;
  uint64_t bytes_written_ = 0;
  uint8_t* input_buffer_;
  uint32_t in_pos_ = 0;
  uint32_t in_count_ = 0;
  int32_t level_;
  EngineFile* input_;
  SpanFile* output_;
  uint64_t binary_count_ = 0;
  uint64_t text_count_ = 0;
  uint8_t* output_buffer_;
  uint32_t out_count_ = 0;
};

// Starts the model and codes the stream's bytes until its GetByte returns
// -1, then the end marker and the coder's final four bytes, all through its
// PutByte. The model memory must be there.
void ppmd_encode_stream(PpmdEncoderStream& stream, unsigned order, unsigned restart);
#endif

// PPMd entry encoder (method 98), engine build only.
#include "ppmd.h"

#include "byte_order.h"
#include "ppmd_model.h"
#include "zipcrypt.h"

#include <stdlib.h>

namespace {

const char kSourceName[] = "ppmdenc";
const char kIniFile[] = "tarlok32.ini";

void put_coder_byte(void* context, uint8_t byte) {
  static_cast<PpmdEncoderStream*>(context)->PutByte(byte);
}

// Runs in the constructor's initialiser list, when no other buffer is held yet, so a failure here
// has nothing to free.
uint8_t* allocate_buffer() {
  uint8_t* p = static_cast<uint8_t*>(malloc(PpmdEncoderStream::kBufferSize));
  if (p == nullptr) report_out_of_memory();
  return p;
}

}  // namespace

PpmdEncoderStream::PpmdEncoderStream(EngineFile* input, SpanFile* output, int32_t level)
    : input_buffer_(allocate_buffer()), level_(level), input_(input), output_(output),
      output_buffer_(nullptr) {
  // The destructor does not run for an object whose constructor throws, so the first buffer is
  // freed by hand before the failure is reported.
  output_buffer_ = static_cast<uint8_t*>(malloc(kBufferSize));
  if (output_buffer_ == nullptr) {
    free(input_buffer_);
    report_out_of_memory();
  }
}

PpmdEncoderStream::~PpmdEncoderStream() {
  free(input_buffer_);
  free(output_buffer_);
}

PpmdOptions PpmdEncoderStream::OptionsForLevel(int32_t level) {
  PpmdOptions o = level == 9 ? PpmdOptions{50, 8, 0} : PpmdOptions{10, 4, 0};
  // The three keys count only when this switch is nonzero. A missing or out-of-range memory size
  // or order keeps the level's value, since the default 0 fails both range checks.
  if (profile_int("PPMd", "SetPPMdOptions", 0, kIniFile) != 0) {
    int32_t memory = profile_int("PPMd", "SubAlloc", 0, kIniFile);
    if (memory >= 1 && memory <= int32_t(kPpmdMaxMemoryMb)) o.memory_mb = memory;
    int32_t order = profile_int("PPMd", "MaxModelOrder", 0, kIniFile);
    if (order >= int32_t(kPpmdMinOrder) && order <= int32_t(kPpmdMaxOrder)) o.order = order;
    int32_t restart = profile_int("PPMd", "ModelRestartMethod", 0, kIniFile);
    if (restart >= 0 && restart <= int32_t(kPpmdFreeze)) o.restart = restart;
  }
  return o;
}

// The parameter word goes straight to the output, ahead of anything buffered; the coder's bytes
// then collect in output_buffer_, and the last Flush writes what remains of them.
void PpmdEncoderStream::Encode() {
  if (level_ < 1 || level_ > 9) report_assert_failure(kSourceName, __LINE__);
  if (output_ == nullptr) report_assert_failure(kSourceName, __LINE__);
  PpmdOptions options = OptionsForLevel(level_);

  crc_ = update_zip_crc(nullptr, 0);
  // Level 9 without overrides: order 8 gives 7, 50 MB gives 49 << 4, restart 0 adds nothing, so
  // the word is 0x0317, stored as 17 03.
  uint16_t word = ppmd_write_parameter_word(options);
  uint8_t word_bytes[2];
  write_u16_le(word_bytes, word);
  if (!write_encrypted(word_bytes, 1, 2, output_)) raise_zip_error(ZipError::kWriteError, nullptr);
  bytes_written_ = 2;

  // The model memory comes from the heap like every engine allocation: a
  // block that cannot be had is out of memory for the run.
  if (!ppmd_start_memory(uint32_t(options.memory_mb))) report_out_of_memory();
  // Declared only after the allocation succeeded; its destructor also frees the model when an
  // exception leaves the coding or the last flush.
  struct Release {
    ~Release() { ppmd_stop_memory(); }
  } release;
  ppmd_encode_stream(*this, unsigned(options.order), unsigned(options.restart));
  if (!Flush()) raise_zip_error(ZipError::kWriteError, nullptr);
}

void ppmd_encode_stream(PpmdEncoderStream& stream, unsigned order, unsigned restart) {
  ppmd_encoder_begin(order, restart, put_coder_byte, &stream);
  for (int b; (b = stream.GetByte()) >= 0;) ppmd_encode_symbol(b);
  // The decoder learns the length only from this marker, so empty input gets one too.
  ppmd_encode_symbol(-1);
  ppmd_encoder_flush();
}

bool PpmdEncoderStream::Refill() {
  int32_t n = read_with_progress(input_, input_buffer_, kBufferSize);
  if (n < 0) raise_zip_error(ZipError::kReadError, nullptr);
  // Reset before the end test, so that at end of input the buffer counts as empty.
  in_pos_ = 0;
  in_count_ = uint32_t(n);
  if (n == 0) return false;
  uint64_t binary = 0;
  // Values 0 to 6 and 128 to 255 count as binary: 41 0A 00 E9 adds two to each total.
  for (uint32_t i = 0; i < in_count_; i++) binary += input_buffer_[i] < 7 || input_buffer_[i] >= 128;
  binary_count_ += binary;
  text_count_ += in_count_ - binary;
  crc_ = update_zip_crc(input_buffer_, in_count_);
  bytes_read_ += in_count_;
  return true;
}

bool PpmdEncoderStream::Flush() {
  if (out_count_ > kBufferSize) report_assert_failure(kSourceName, __LINE__);
  if (out_count_ == 0) return true;
  bool ok = write_encrypted(output_buffer_, 1, out_count_, output_);
  if (ok) bytes_written_ += out_count_;
  // Cleared even after a failed write: those bytes are dropped and not counted, so the caller must
  // act on false.
  out_count_ = 0;
  return ok;
}

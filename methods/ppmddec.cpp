// PPMd entry decoder (method 98), in the engine's and the stub's builds.
//
// The model decodes until the end marker; nothing in the data says how
// long it is. Damaged data would make it decode on without bound, so the
// output stops at the size the entry declares and the input at the entry's
// end: a stream that needs more than either is a data error.
#include "ppmd.h"

#include "ppmd_model.h"

namespace {

const char kSourceName[] = "ppmddec";

#if !defined(TK_STUB_BUILD)
// Releases the model memory however decoding ends (the engine's flush may
// throw its cancel code through the decoder).
struct ModelMemory {
  bool held = false;
  ~ModelMemory() {
    if (held) ppmd_stop_memory();
  }
};
#endif

struct Input {
  bool overrun = false;
};

int read_coder_byte(void* context) {
  int b = ppmd_read_byte();
  if (b < 0) static_cast<Input*>(context)->overrun = true;
  return b;
}

}  // namespace

bool ppmd_check_options(const PpmdOptions& o) {
  return o.memory_mb >= 1 && o.memory_mb <= int32_t(kPpmdMaxMemoryMb) &&
         o.order >= int32_t(kPpmdMinOrder) && o.order <= int32_t(kPpmdMaxOrder) &&
         o.restart >= 0 && o.restart <= int32_t(kPpmdFreeze);
}

PpmdOptions ppmd_parse_parameter_word(uint16_t word) {
  PpmdOptions o;
  o.order = (word & 0x0F) + 1;
  o.memory_mb = ((word >> 4) & 0xFF) + 1;
  o.restart = word >> 12;
  return o;
}

uint16_t ppmd_write_parameter_word(const PpmdOptions& o) {
  if (!ppmd_check_options(o)) report_assert_failure(kSourceName, __LINE__);
  return uint16_t((o.order - 1) | (o.memory_mb - 1) << 4 | o.restart << 12);
}

bool PpmdOutputSink::Flush() {
  if (count_ > kDecoderWindowSize) report_assert_failure(kSourceName, __LINE__);
  if (count_ == 0) return true;
  int32_t r = flush_output(decoder_window, count_, 0);
  pointer_ = decoder_window;
  count_ = 0;
  return r == 0;
}

#if defined(TK_STUB_BUILD)
int ppmd_read_byte() {
  uint16_t cell;
  if (load_input_byte(&cell) == 0) return -1;
  return cell & 0xFF;
}
#else
int ppmd_read_byte() { return take_input_byte(); }
#endif

PpmdDecodeResult ppmd_decode_entry(PpmdOutputSink& sink) {
  int lo = ppmd_read_byte();
  int hi = ppmd_read_byte();
  if (lo < 0 || hi < 0) {
#if defined(TK_STUB_BUILD)
    // The stub has no code for data that ends before the word: a word cut
    // short is an invalid word.
    return kPpmdBadWord;
#else
    return kPpmdNoWord;
#endif
  }
  PpmdOptions options = ppmd_parse_parameter_word(uint16_t(lo | hi << 8));
  if (options.order < int32_t(kPpmdMinOrder) || options.restart > int32_t(kPpmdFreeze))
    return kPpmdBadWord;

#if defined(TK_STUB_BUILD)
  // The block stays for the entries after this one, which mostly ask for
  // the same size: a block of megabytes fresh from the system costs a page
  // fault for every page the model touches, entry after entry. The stub
  // releases it when its extraction ends.
  if (!ppmd_start_memory(uint32_t(options.memory_mb))) report_out_of_memory();
#else
  ModelMemory memory;
  if (!ppmd_start_memory(uint32_t(options.memory_mb))) return kPpmdNoMemory;
  memory.held = true;
#endif

  PpmdDecodeResult result =
      ppmd_decode_stream(sink, unsigned(options.order), unsigned(options.restart));
  if (result == kPpmdOk && !sink.Flush()) result = kPpmdBadWord;
  return result;
}

// The model decodes into the window a run at a time. A run reaches one
// symbol past the declared size, so that a stream with more data than that
// fails while one whose end marker comes right after its last byte passes;
// a run that read past the entry's data fails whatever it decoded (nothing
// of a failed stream is flushed).
PpmdDecodeResult ppmd_decode_stream(PpmdOutputSink& sink, unsigned order, unsigned restart) {
  Input input;
  ppmd_decoder_begin(order, restart, read_coder_byte, &input);
  uint64_t left = decoder_entry.output_limit;  // what the entry may still produce
  for (;;) {
    uint32_t room;
    uint8_t* out = sink.Space(&room);
    if (out == nullptr) return kPpmdBadWord;
    if (left < room) room = uint32_t(left) + 1;
    int end;
    const uint32_t n = ppmd_decode_symbols(out, room, &end);
    if (input.overrun || end == -2 || n > left) return kPpmdDataError;
    sink.Commit(n);
    left -= n;
    if (end == -1) return kPpmdOk;
  }
}

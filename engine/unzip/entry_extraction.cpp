// The extraction of one entry (entry_extraction.h).
#include "unzip/entry_extraction.h"

#include "frame/host_callbacks.h"
#include "frame/host_output.h"
#include "frame/messages.h"
#include "frame/texts.h"
#include "frame/unzip_run_scope.h"
#include "io/archive_reader.h"
#include "io/engine_file.h"
#include "unzip/output_close.h"
#include "unzip/output_open.h"
#include "unzip/unzip_input.h"
#include "unzip/unzip_output.h"
#include "unzip/unzip_records.h"

#include "bzip2.h"
#include "check.h"
#include "explode.h"
#include "inflate.h"
#include "method_host.h"
#include "ppmd.h"
#include "unreduce.h"
#include "unshrink.h"
#include "zip_format.h"
#include "zipcrypt.h"

#include <string.h>

#include <string>

namespace {

// Takes one entry from input to output and sums up the result as a level: 0, a warning (1) or an
// error. extract_entry opens the output or prints the test line, fills decoder_entry and calls
// decode, which picks the decoder by the local header's method; authentication, CRC and size are
// checked afterwards. The local header and entry_bytes_left must be set beforehand. Input deferred
// before decoding is resumed on each return after that point. With an error level a file being
// written is left open for the caller to deal with.
const char kSourceName[] = "entry_extraction.cpp";

constexpr int32_t kCodeNotAuthentic = 55;
constexpr int32_t kLevelWarning = 1;
constexpr int32_t kLevelEntry = 2;
constexpr int32_t kLevelReadError = 6;
constexpr int32_t kLevelWriteFailed = 50;
constexpr int32_t kAbortRun = 2;

constexpr int kShortNameLength = 24;
constexpr int kShortNameTail = 21;

// Box styles: none (OK alone), and the caption of the data-error box.
constexpr unsigned kPlainBox = 0;
constexpr size_t kCaptionSize = 513;

// Decoder results that mean "not enough memory" and "read error".
constexpr int32_t kNoMemory = 4;
constexpr int32_t kReadError = 3;

void report_failure(int32_t code, uint32_t reason, uint32_t method_word) {
  host_print_coded(code, message_text(kMessageFailed), plain_message_text(reason),
                   plain_message_text(method_word));
}

// Stored data: the bytes as they come, a window at a time. A strong-encrypted
// entry's data ends at its uncompressed size (its last block is padded);
// any other ends with its input.
void copy_stored(bool exact_size) {
  // UINT64_MAX amounts to no limit. With an exact size of 30 and 32 decrypted bytes, copying stops
  // at 30 and the 2 padding bytes are left out.
  uint64_t left = exact_size ? unzip_shared.local_header.uncompressed_size : UINT64_MAX;
  uint32_t filled = 0;
  while (left > 0 && unzip_shared.entry_abort == 0) {
    if (input_count <= 0) {
      // With the buffer empty, a single byte is fetched through next_input_byte, whose negative
      // result marks the end of the input; whatever is buffered after that is copied in blocks.
      int32_t c = next_input_byte();
      if (c < 0) break;
      decoder_window[filled++] = uint8_t(c);
      left--;
    } else {
      uint64_t n = uint64_t(input_count);
      // The smallest of three amounts wins: with 100 bytes buffered, room for 10 and 4 left to
      // copy, n is 4. The bound by the window also keeps the narrowing casts below exact.
      if (n > kDecoderWindowSize - filled) n = kDecoderWindowSize - filled;
      if (n > left) n = left;
      memcpy(decoder_window + filled, input_pointer, size_t(n));
      input_pointer += n;
      input_count -= int32_t(n);
      filled += uint32_t(n);
      left -= n;
    }
    // Flushing a full window at once guarantees room for at least one byte at the top of the loop;
    // without it n would be 0 and the loop would not advance.
    if (filled == kDecoderWindowSize) {
      flush_output(decoder_window, filled, 0);
      filled = 0;
    }
  }
  if (filled > 0 && unzip_shared.entry_abort == 0) flush_output(decoder_window, filled, 0);
}

int32_t decode_implode(const UnzipRun& run) {
  ExplodeResult r = explode_entry();
  if (r == kExplodeOk) return 0;
  // Running short of input this way is just a warning, so extract_entry still compares the CRC and
  // size, which decide whether the output is good.
  if (r == kExplodeBytesLeft && decoder_entry.used_compressed <= decoder_entry.compressed_size) {
    bool testing = run.testing();
    std::string name = unzip_shared.output_name.GetAnsi();
    host_print_coded(kLevelWarning, message_text(kMessageImplodeShort), testing ? "\n" : "",
                     plain_message_text(kMessageWarningLabel), decoder_entry.used_compressed,
                     unzip_shared.local_header.uncompressed_size, decoder_entry.compressed_size,
                     testing ? "" : " [", testing ? "" : name.c_str(), testing ? "" : "]");
    return kLevelWarning;
  }
  int32_t level = r == kReadError ? kLevelReadError : kLevelEntry;
  report_failure(level, r == kReadError ? kMessageNoMemory : kMessageBadData, kMessageExplode);
  return level;
}

// The decoder of the entry's method; the entry's level (0, a warning or an
// error), or -1 for a method without a decoder.
int32_t decode(const UnzipRun& run) {
  uint16_t method = unzip_shared.local_header.method;
  switch (method) {
    case kMethodStored:
      copy_stored((unzip_shared.entry_info_record.flags & kEntryFlagStrong) != 0);
      return 0;
    case kMethodShrink: {
      int32_t r = unshrink_entry();
      if (r != 0) report_failure(r, kMessageNoMemory, kMessageUnshrink);
      clear_data_exhausted();
      return r;
    }
    case kMethodReduce1:
    case kMethodReduce1 + 1:
    case kMethodReduce1 + 2:
    case kMethodReduce4:
      // No result comes back from this decoder; damage shows up later as a CRC or size mismatch.
      unreduce_entry(method);
      return 0;
    case kMethodImplode:
      return decode_implode(run);
    case kMethodDeflate:
    case kMethodDeflate64: {
      int32_t r = inflate_entry(method == kMethodDeflate64);
      if (r == 0) return 0;
      // Result 3 becomes level 6 and any other failure level 2, so result 4 prints the memory
      // message but returns 2. The bzip2 and PPMd cases return the decoder's result as the level
      // unchanged.
      int32_t level = r == kReadError ? kLevelReadError : kLevelEntry;
      report_failure(level, r == kNoMemory ? kMessageNoMemory : kMessageBadData, kMessageInflate);
      return level;
    }
    case kMethodBzip2: {
      int32_t r = bunzip2_entry();
      if (r != 0)
        report_failure(r, r == kNoMemory ? kMessageNoMemory : kMessageBadData, kMessageBunzip);
      return r;
    }
    case kMethodPpmd: {
      PpmdOutputSink sink;
      int32_t r = ppmd_decode_entry(sink);
      if (r != 0)
        report_failure(r, r == kNoMemory ? kMessageNoMemory : kMessageBadData, kMessagePpmd);
      return r;
    }
    default:
      return -1;
  }
}

bool uses_traditional_cipher_only() {
  uint32_t flags = unzip_shared.entry_info_record.flags;
  return (flags & kEntryFlagEncrypted) &&
         !(flags & (kEntryFlagAes | kEntryFlagStrong | kEntryFlagCryptoApi));
}

// The CRC-32 does not match: the messages and, unless quiet, a box. A
// traditionally encrypted Deflate entry that began with a stored block and
// still gave its full size gets the box that names a data error that may
// be recovered instead (its password was right).
void report_crc_failure(bool quiet) {
  host_print_coded(kLevelEntry, "%s", message_text(kMessageCrcFailed));
  // The full size matters: output that stopped short is not called recoverable. The flag
  // stored_then_huffman must belong to this entry, which is why extract_entry clears it first.
  bool recoverable = uses_traditional_cipher_only() && stored_then_huffman &&
                     unzip_shared.output_byte_count == unzip_shared.local_header.uncompressed_size;
  // Quiet holds back this box alone; the recoverable one below is shown either way.
  if (!quiet && !recoverable)
    show_host_box(nullptr, message_text(kMessageCrcBox), message_text(kMessageCaption), kPlainBox);
  if (recoverable) {
    std::unique_ptr<char[]> text = format_host_line(kSourceName, message_text(kMessageRecoverable),
                                                    unzip_shared.output_name.GetAnsi());
    char caption[kCaptionSize];
    snprintf(caption, sizeof caption, "%s - %s", plain_message_text(kMessageCaption),
             shorten_name(unzip_shared.output_name).GetAnsi());
    show_host_box(nullptr, text.get(), caption, kPlainBox);
    host_printf(nullptr, "%s\n", text.get());
  } else if (uses_traditional_cipher_only()) {
    host_printf(nullptr, "%s", message_text(kMessageMaybePassword));
  }
  host_printf(nullptr, "\n");
}

// The bytes of the output compared with the declared size: those decoded
// for an entry whose line ends were converted (its file differs in size by
// design), else the file as written.
int32_t check_size(uint64_t written) {
  bool converted = (unzip_shared.entry_info_record.flags & kEntryConvertText) != 0;
  // If 100 decoded bytes become 105 in the file through longer line ends, the 100 are compared.
  uint64_t size = converted ? unzip_shared.output_byte_count : written;
  if (size == unzip_shared.local_header.uncompressed_size) return 0;
  const char* name = unzip_shared.output_name.GetAnsi();
  if (unzip_shared.entry_info_record.flags & kEntryFlagAes) {
    host_print_coded(kLevelEntry, message_text(kMessageAesSizeDiffers), name, size,
                     unzip_shared.local_header.uncompressed_size);
    host_printf(nullptr, "\n");
  } else {
    host_print_coded(kLevelEntry, message_text(kMessageSizeDiffers), name, size,
                     unzip_shared.local_header.uncompressed_size);
  }
  return kLevelEntry;
}

}  // namespace

FidString shorten_name(const FidString& name) {
  // Up to 24 characters pass unchanged; a name of 25 becomes "..." and its last 21, again 24.
  if (name.GetLength() <= kShortNameLength) return name;
  return FidString(L"...") + name.MidFrom(name.GetLength() - kShortNameTail);
}

int32_t extract_entry(UnzipRun& run, int32_t existing_state, const FileInfoRecord& existing) {
  TK_ASSERT(existing_state >= kNoExistingFile && existing_state <= 1);
  bool quiet = run.quiet_entry;
  // Quiet holds for one entry: it is read into a local and cleared at once, so an early return
  // cannot pass it on to the next.
  run.quiet_entry = false;
  run.method_not_handled = false;
  start_entry_output();
  stored_then_huffman = 0;

  if (run.writes_files()) {
    int32_t opened = open_output_file(existing_state, existing);
    // Nothing has been deferred yet, so this return needs no resume_deferred_input.
    if (opened != 0) return opened;
  } else if (run.testing()) {
    // The texts are looked up for the first tested entry and reused from the run after that.
    if (run.test_line_form.empty()) {
      run.test_line_form = message_text(kMessageTestLine);
      run.test_word = plain_message_text(kMessageTest);
      run.test_ok = message_text(kMessageOk);
    }
    host_printf(nullptr, run.test_line_form.c_str(), run.test_word.c_str(),
                unzip_shared.output_name.GetAnsi(), "", "");
  }
  if (!quiet) unzip_host.announce_entry(unzip_shared.output_name.GetData());

  // This string owns the characters decoder_entry.name points to, so it must outlive the decoding,
  // and the pointer is cleared on both ways out before the string goes.
  std::string name = unzip_shared.output_name.GetAnsi();
  // A negative count is taken as 0, as the cast would turn it into a huge size.
  decoder_entry.compressed_size = entry_bytes_left > 0 ? uint64_t(entry_bytes_left) : 0;
  decoder_entry.flags = unzip_shared.local_header.flags;
  decoder_entry.quiet = unzip_shared.run_quiet ? 1 : 0;
  decoder_entry.name = name.c_str();
  decoder_entry.used_compressed = 0;
  defer_input_beyond_entry();

  int32_t level;
  try {
    level = decode(run);
  } catch (int code) {
    // After a failed write every later run of output throws the cancel
    // code to stop the decoder: the entry ends as a write failure.
    decoder_entry.name = nullptr;
    // Just code 0 together with an aborted run means a failed write; any other exception goes on
    // to the caller. Level 0 merely gets past the test for an unknown method, and the abort test
    // below then returns 50.
    if (code != 0 || unzip_shared.entry_abort != kAbortRun) throw;
    level = 0;
  }
  decoder_entry.name = nullptr;
  if (level < 0) {
    // The flag is raised for a quiet entry alone, while the message is printed in both cases.
    if (quiet) run.method_not_handled = true;
    host_printf(nullptr, message_text(kMessageUnknownMethod), name.c_str());
    resume_deferred_input();
    return kLevelEntry;
  }
  // Tested here as well because a decoder can also stop and return normally after a failed write.
  if (unzip_shared.entry_abort == kAbortRun) {
    resume_deferred_input();
    return kLevelWriteFailed;
  }
  uint64_t written = 0;
  if (run.writes_files()) {
    int64_t size = file_size(unzip_shared.output_file);
    // A failed size query counts as 0 bytes, which check_size reports unless the entry is declared
    // empty.
    written = size < 0 ? 0 : uint64_t(size);
  }

  if (!check_aes_authentication()) {
    host_print_coded(kCodeNotAuthentic, "%s", message_text(kMessageNotAuthentic));
    host_printf(nullptr, "\n");
    // The printed code is 55 but the level is 2, which also skips the CRC and size checks below.
    level = kLevelEntry;
  }
  if (level <= kLevelWarning) {
    // AE-2 entries do not carry a usable CRC; their authentication code, checked above, takes its
    // place.
    if (!(unzip_shared.entry_info_record.flags & kEntryAe2) &&
        unzip_shared.output_crc != unzip_shared.local_header.crc32) {
      level = kLevelEntry;
      report_crc_failure(quiet);
    } else if (run.testing()) {
      host_printf(nullptr, "%s", run.test_ok.c_str());
    }
    // Runs after a CRC mismatch too, so one entry can report both faults.
    if (run.writes_files() && check_size(written) != 0) level = kLevelEntry;
  }
  resume_deferred_input();
  if (level > kLevelWarning || !run.writes_files()) return level;
  int32_t closed = close_output_file(run.zone, nullptr);
  // A failure to close outranks the decoder's level; otherwise a warning is passed on.
  return closed != 0 ? closed : level;
}

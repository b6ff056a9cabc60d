// The export glue (tkarc.h).
#include "tkarc.h"

#include "frame/host_callbacks.h"
#include "frame/host_output.h"
#include "frame/messages.h"
#include "frame/out_of_memory.h"
#include "frame/texts.h"
#include "frame/unzip_run_scope.h"
#include "io/engine_file.h"
#include "io/file_ops.h"

#include "check.h"
#include "fidstring.h"

#include <strsafe.h>
#include <wchar.h>

#include <memory>

namespace {

const char kSourceName[] = "glue.cpp";

constexpr int kCodeError = 2;
constexpr uint32_t kPieceSize = 32768;
constexpr size_t kPromptSize = 1260;
// The host's buffer for a part's name: a name and its NUL, MAX_PATH + 1.
constexpr size_t kPartNameSize = 261;

// How a join ends when the host does not cancel it.
enum class JoinEnd { kListComplete, kNotCreated, kNotWritten };

enum class PartEnd { kAppended, kNotAppended, kWriteFailed };

// One join's state, held by glue for the length of its call.
struct JoinRun {
  FidString first_part;
  FidString output;
  std::unique_ptr<uint8_t[]> piece;
};

// Copies the part behind the output's end, piece by piece, with the
// percentage of the part done after each piece. False when a write fails
// or the output did not grow by the part's size: a full disk under Wine
// can cut a write short and still report success.
bool copy_part(JoinRun& run, EngineFile* part, EngineFile* out) {
  if (file_seek(out, 2, 0) != 0) return false;
  int64_t start = file_tell(out);
  int64_t size = file_size(part);
  uint64_t done = 0;
  for (;;) {
    uint32_t got = file_read(run.piece.get(), 1, kPieceSize, part);
    if (got == 0) break;
    done += got;
    if (unzip_host.report_extract_progress(size > 0 ? done * 100 / uint64_t(size) : 0) == 0)
      raise_interruption();
    if (file_write(run.piece.get(), 1, got, out) != got) return false;
  }
  uint64_t expected = size >= 0 ? uint64_t(size) : done;
  return start >= 0 && file_size(out) == start + int64_t(expected);
}

PartEnd append_part(JoinRun& run, const FidString& part_name) {
  EngineFile* part = file_open(part_name, "rb", 1);
  if (part == nullptr) {
    host_print_coded(kCodeError, message_text(kMessageInputNotOpened), part_name.GetAnsi());
    return PartEnd::kNotAppended;
  }
  host_printf(nullptr, message_text(kMessageAppending), part_name.GetAnsi(),
              run.output.GetAnsi());
  EngineFile* out = file_open(run.output, "r+b", 1);
  if (out == nullptr) {
    file_close(part);
    host_print_coded(kCodeError, message_text(kMessageOutputNotCreated), run.output.GetAnsi());
    return PartEnd::kNotAppended;
  }
  bool copied;
  try {
    copied = copy_part(run, part, out);
  } catch (...) {
    file_close(part);
    file_close(out);
    throw;
  }
  file_close(part);
  if (file_close(out) != 0) copied = false;
  if (copied) return PartEnd::kAppended;
  host_print_coded(kCodeError, message_text(kMessageWriteFailed), run.output.GetAnsi());
  return PartEnd::kWriteFailed;
}

// Asks for the name of part n; an empty name (blanks aside) ends the list,
// a cancel throws the interruption.
FidString ask_for_part(const JoinRun& run, int32_t n) {
  char prompt[kPromptSize];
  // The prompt only shows the first part's name: one too long for the
  // buffer is cut rather than stopping the join.
  StringCchPrintfA(prompt, kPromptSize, message_text(kMessageNextPart), n,
                   run.first_part.GetAnsi());
  wchar_t name[kPartNameSize] = {};
  if (unzip_host.ask_next_split_part(prompt, name) == 0) raise_interruption();
  TK_FITS_CHECK(wmemchr(name, 0, kPartNameSize) != nullptr);
  FidString part(name);
  part.TrimLeft().TrimRight();
  return part;
}

JoinEnd join_parts(JoinRun& run) {
  EngineFile* created = file_open(run.output, "wb", 1);
  if (created == nullptr) {
    host_print_coded(kCodeError, message_text(kMessageOutputNotCreated), run.output.GetAnsi());
    return JoinEnd::kNotCreated;
  }
  file_close(created);
  run.piece.reset(new uint8_t[kPieceSize]);
  for (int32_t n = 1;;) {
    FidString part = ask_for_part(run, n);
    if (part.IsEmpty()) return JoinEnd::kListComplete;
    switch (append_part(run, part)) {
      case PartEnd::kAppended: n++; break;
      case PartEnd::kNotAppended: break;
      case PartEnd::kWriteFailed: return JoinEnd::kNotWritten;
    }
  }
}

}  // namespace

uint32_t TK_CALL glue(const wchar_t* first_part, const wchar_t* output, int32_t reserved_a,
                      int32_t reserved_b) {
  // A host that breaks the contract is refused before anything is touched,
  // so that it can go on.
  if (unzip_host.ask_next_split_part == nullptr || first_part == nullptr || output == nullptr ||
      reserved_a != 0 || reserved_b != 0)
    return kGlueFailed;
  string_lookup_hook = unzip_host.lookup_unzip_string;
  ExportCallGuards guards;
  JoinRun run{FidString(first_part), FidString(output), nullptr};
  try {
    switch (join_parts(run)) {
      case JoinEnd::kListComplete: return kGlueJoined;
      case JoinEnd::kNotCreated: return kGlueFailed;
      case JoinEnd::kNotWritten: break;
    }
  } catch (int) {
    delete_file(run.output);
    host_printf(nullptr, "%s", message_text(kMessageUnzipInterrupted));
    return kGlueCancelled;
  } catch (...) {
    // Nothing else is thrown here today; whatever it is must not reach a
    // host that cannot catch it.
  }
  delete_file(run.output);
  return kGlueFailed;
}

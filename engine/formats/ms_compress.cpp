// MS-compress files through the system's lz32 (ms_compress.h).
#include "formats/ms_compress.h"

#include "formats/uncompress_output.h"
#include "formats/uncompress_run_state.h"

#include "frame/host_output.h"
#include "frame/messages.h"
#include "frame/texts.h"
#include "io/archive_reader.h"
#include "io/engine_file.h"

#include "cryptoapi.h"
#include "fileinfo.h"

#include <windows.h>

namespace {

// Expands one file by handing its handle to lz32 and copying what comes back into the run's
// output. The library is loaded and its three functions resolved first, then the output is
// prepared, the source rewound and opened through lz32, and a read loop fills the shared output
// buffer and writes it out. The total written is compared with the expected size only at the end,
// so decoding errors surface there.
const char kSourceName[] = "ms_compress.cpp";

constexpr int32_t kClassLibrary = 7001;
constexpr int32_t kClassFiles = 7004;
constexpr int32_t kClassNotExpanded = 7005;

// LZInit's answers (the library's LZERROR_ values).
constexpr INT kLzBadInHandle = -1;
constexpr INT kLzGlobalAlloc = -5;
constexpr INT kLzGlobalLock = -6;
constexpr INT kLzUnknownAlgorithm = -8;

constexpr uint32_t kReadSize = 16384;

using LzInitFn = INT(WINAPI*)(INT);
using LzReadFn = INT(WINAPI*)(INT, LPSTR, INT);
using LzCloseFn = VOID(WINAPI*)(INT);

// lz32 for the length of the operation.
class Lz32 {
 public:
  Lz32() : module_(load_system_library("lz32.dll")) {
    if (module_ == nullptr) return;
    init = reinterpret_cast<LzInitFn>(reinterpret_cast<void*>(GetProcAddress(module_, "LZInit")));
    read = reinterpret_cast<LzReadFn>(reinterpret_cast<void*>(GetProcAddress(module_, "LZRead")));
    close =
        reinterpret_cast<LzCloseFn>(reinterpret_cast<void*>(GetProcAddress(module_, "LZClose")));
  }
  // handle_ turns non-negative only after a successful init, so close is not called through a null
  // pointer when an export was not found. The handle is closed before the library that owns it is
  // unloaded.
  ~Lz32() {
    if (handle_ >= 0) close(handle_);
    if (module_ != nullptr) FreeLibrary(module_);
  }
  Lz32(const Lz32&) = delete;
  Lz32& operator=(const Lz32&) = delete;

  bool usable() const { return module_ != nullptr && init && read && close; }
  // LZInit over a duplicate of the source's handle (LZClose closes it).
  INT open(HANDLE source) {
    HANDLE copy;
    if (!DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
      return kLzBadInHandle;
    // Windows handles carry only 32 significant bits, so narrowing one to INT loses nothing.
    INT result = init(INT(HandleToLong(copy)));
    if (result < 0)
      CloseHandle(copy);  // LZInit failed: the copy is still ours to close.
    else
      handle_ = result;
    return result;
  }
  INT read_expanded(uint8_t* buffer, INT count) {
    return read(handle_, reinterpret_cast<LPSTR>(buffer), count);
  }

  LzInitFn init = nullptr;
  LzReadFn read = nullptr;
  LzCloseFn close = nullptr;

 private:
  HMODULE module_;
  INT handle_ = -1;
};

uint32_t init_failure_message(INT result) {
  switch (result) {
    case kLzGlobalAlloc:
    case kLzGlobalLock:
      return kMessageOutOfMemory;
    case kLzUnknownAlgorithm:
      return kMessageExpandUnknownMethod;
    // A failed DuplicateHandle ends up here too, since open answers kLzBadInHandle for it.
    default:
      return kMessageExpandBadHandle;
  }
}

FidString output_name() {
  wchar_t** names = uncompress_run->request->include_patterns;
  return names != nullptr && names[0] != nullptr ? FidString(names[0]) : FidString();
}

}  // namespace

void unpack_ms_compress() {
  UncompressRun& run = *uncompress_run;
  Lz32 lz;
  if (!lz.usable()) {
    show_host_box(nullptr, message_text(kMessageExpandLibraryNotLoaded), nullptr, MB_ICONHAND);
    return;
  }
  FileInfoRecord info;
  if (!FillFileInfo(run.source_path, &info, 1)) return;
  const DateTimeValue time = info.lastWrite;
  const uint64_t expected = run.request->dos_date_time;
  FidString name = output_name();
  if (!name.HasText() || !prepare_uncompress_output(name, &time, expected)) return;
  if (!run.test_run) create_uncompress_output();
  // A duplicated handle shares its file position with the original, so this seek also puts the
  // copy at the header that LZInit reads.
  if (!seek_source(0)) fail_source_read();
  INT opened = lz.open(unzip_shared.archive_reader->part_handle.Get());
  if (opened < 0) fail_uncompress(kUncompressFailed, kClassLibrary, init_failure_message(opened));
  show_member_status();
  uint8_t* buffer = run.output_buffer.get();
  uint64_t total = 0;
  for (;;) {
    INT got = lz.read_expanded(buffer, kReadSize);
    // A read error ends the loop without a message of its own; the size check below reports it if
    // bytes are missing.
    if (got < 0) break;
    total += uint32_t(got);
    write_uncompress_output(buffer, uint32_t(got), true);
    // A short read marks the end: 40,000 bytes arrive as 16,384, 16,384 and 7,232. An exact
    // multiple takes one more read, which returns 0.
    if (uint32_t(got) < kReadSize) break;
  }
  if (total != expected) {
    // As many bytes out as the source holds means lz32 copied the file unexpanded.
    if (total == run.source_size)
      report_uncompress_error(kClassNotExpanded, kMessageNotExpanded);
    else
      report_uncompress_error(kClassFiles, kMessageExpandedSizeDiffers);
  }
  // The extracted-file hook's cancel does not end this run: the output is
  // complete by then.
  close_uncompress_output(&time, true);
}

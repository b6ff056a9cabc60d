// A stand-in for the engine TKARC.DLL: the five exports the builder binds
// and (fake_engine.rc) the version resource of each case of the start-up's
// tests.
//
// zip_init keeps the twenty values; fake_zip_slot hands each back, so that
// a test calls the builder's callbacks as the engine would.
//
// zipsplit appends the archive to its target the way the engine does in
// split mode 8: every offset in the archive's records moved by the size the
// target already has; it copies in pieces of 1 MiB, so that its memory does
// not grow with the archive. On the way it shows a status line, reports
// progress and polls for a cancel (result 9). Mode 6 (spanning) writes the same to
// the target, shifted when the target is the .exe, as it stands otherwise.
// FAKE_ZIPSPLIT_ERROR=<code> in the environment makes it report that
// error through the callbacks and answer it as its result;
// FAKE_ZIPSPLIT_SECOND_DISK makes a spanning run ask for disk 2 first.
//
// check_multi_volume answers what a test asks for through
// fake_check_multi_volume_answers (by default an end record on disk 0),
// and keeps the path of its last call for the test to read.
#include "tkarc.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <vector>

namespace {

void* slots[20];

uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return u16(p) | uint32_t(u16(p + 2)) << 16; }
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The archive's tail from its central directory on, and where that begins
// (archives without Zip64, as the builder's scan admits them).
bool read_tail(FILE* in, std::vector<uint8_t>* tail, uint32_t* cd_offset) {
  if (_fseeki64(in, 0, SEEK_END) != 0) return false;
  const int64_t size = _ftelli64(in);
  const int64_t window = size < 65557 ? size : 65557;
  std::vector<uint8_t> end(size_t(window), 0);
  if (window < 22 || _fseeki64(in, size - window, SEEK_SET) != 0 ||
      fread(end.data(), 1, end.size(), in) != end.size())
    return false;
  size_t at = end.size() - 22;
  while (u32(&end[at]) != 0x06054B50) {
    if (at == 0) return false;
    --at;
  }
  *cd_offset = u32(&end[at + 16]);
  if (*cd_offset > size) return false;
  tail->resize(size_t(size - *cd_offset));
  return _fseeki64(in, *cd_offset, SEEK_SET) == 0 &&
         fread(tail->data(), 1, tail->size(), in) == tail->size();
}

// Moves the central directory's offset and every local header offset in
// the tail by `shift`.
bool shift_tail(std::vector<uint8_t>* tail, uint32_t cd_offset, uint32_t shift) {
  uint8_t* z = tail->data();
  const size_t size = tail->size();
  size_t end = size - 22;
  while (u32(z + end) != 0x06054B50) {
    if (end == 0) return false;
    --end;
  }
  const uint32_t entries = u16(z + end + 10);
  put32(z + end + 16, cd_offset + shift);
  size_t at = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    if (at + 46 > size || u32(z + at) != 0x02014B50) return false;
    put32(z + at + 42, u32(z + at + 42) + shift);
    at += 46 + u16(z + at + 28) + u16(z + at + 30) + u16(z + at + 32);
  }
  return true;
}

template <typename Fn>
Fn slot(int n) {
  return reinterpret_cast<Fn>(slots[n - 1]);
}

}  // namespace

extern "C" {

__declspec(dllexport) void* fake_zip_slot(int n) { return slots[n - 1]; }

__declspec(dllexport) int TK_CALL zip_init(EditEntryCommentFn a1, EditArchiveCommentFn a2,
                                           ShowStatusFn a3, ReportErrorFn a4, ReportWarningFn a5,
                                           PollCancelFn a6, StartProgressFn a7, SetProgressFn a8,
                                           ReservedHookFn a9, ShowMessageBoxFn a10,
                                           NotifyFailureFn a11, NotifyFailureFn a12,
                                           SaveRestoreStatusFn a13, AskInsertDiskFn a14,
                                           AskInsertDiskTextFn a15, ReservedHookFn a16,
                                           AskPartNameFn a17, LookupStringFn a18,
                                           DiscUiEventFn a19, const char* a20) {
  void* values[20] = {(void*)a1,  (void*)a2,  (void*)a3,  (void*)a4,  (void*)a5,
                      (void*)a6,  (void*)a7,  (void*)a8,  a9,         (void*)a10,
                      (void*)a11, (void*)a12, (void*)a13, (void*)a14, (void*)a15,
                      a16,        (void*)a17, (void*)a18, (void*)a19, (void*)a20};
  memcpy(slots, values, sizeof slots);
  return 0;
}

__declspec(dllexport) int TK_CALL zipsplit(ZipOptions* request) {
  request->result = 0;
  if (const char* code = getenv("FAKE_ZIPSPLIT_ERROR")) {
    request->result = atoi(code);
    slot<ReportErrorFn>(4)(request->result, "fake engine failure");
    return 1;
  }
  // A spanned set that needs a second disk: asked for once, nothing more
  // written to it.
  const bool spanned = request->action == kSplitToParts + kSplitDescriptorsFilled;
  if (spanned && getenv("FAKE_ZIPSPLIT_SECOND_DISK") != nullptr &&
      slot<AskInsertDiskFn>(14)(2, L"A:", "Bitte legen Sie Datentr\xe4ger %d in Laufwerk %s ein.") ==
          2) {
    request->result = 9;
    return 1;
  }
  FILE* in = _wfopen(request->archive, L"rb");
  FILE* out = _wfopen(request->new_archive, L"ab");
  if (in == nullptr || out == nullptr) {
    request->result = 18;
    if (in != nullptr) fclose(in);
    if (out != nullptr) fclose(out);
    return 1;
  }
  _fseeki64(out, 0, SEEK_END);
  const int64_t shift = _ftelli64(out);
  const size_t length = wcslen(request->new_archive);
  const bool shifted = request->action == kSplitAppended + kSplitDescriptorsFilled ||
                       (length > 4 && _wcsicmp(request->new_archive + length - 4, L".exe") == 0);
  std::vector<uint8_t> tail;
  uint32_t cd_offset = 0;
  if (!read_tail(in, &tail, &cd_offset) ||
      (shifted && !shift_tail(&tail, cd_offset, uint32_t(shift)))) {
    request->result = 3;
  } else {
    slot<ShowStatusFn>(3)(0, "Kopiere Archiv");
    slot<StartProgressFn>(7)(100);
    slot<SetProgressFn>(8)(0);
    std::vector<uint8_t> chunk(1 << 20);
    uint64_t copied = 0;
    _fseeki64(in, 0, SEEK_SET);
    while (request->result == 0 && copied < cd_offset) {
      const size_t piece = size_t(cd_offset - copied < chunk.size() ? cd_offset - copied
                                                                     : chunk.size());
      if (fread(chunk.data(), 1, piece, in) != piece ||
          fwrite(chunk.data(), 1, piece, out) != piece)
        request->result = 14;
      copied += piece;
      if (slot<PollCancelFn>(6)()) request->result = 9;
      slot<SetProgressFn>(8)(unsigned(copied * 100 / cd_offset));
    }
    if (request->result == 0 && fwrite(tail.data(), 1, tail.size(), out) != tail.size())
      request->result = 14;
  }
  fclose(in);
  fclose(out);
  return 1;
}

__declspec(dllexport) void TK_CALL ziplabelDiskette(const wchar_t*, int) {}
__declspec(dllexport) int TK_CALL zipwipeDiskette(const wchar_t*) { return 0; }

#ifndef FAKE_NO_CHECK_MULTI_VOLUME
static int answer = 1;
static int answer_disk = 0;
static char last_archive[1024];

// The answer of the following calls, and the disk they store with it.
__declspec(dllexport) void fake_check_multi_volume_answers(int result, int disk) {
  answer = result;
  answer_disk = disk;
}

// The archive path of the last call ("" before the first).
__declspec(dllexport) const char* fake_check_multi_volume_archive(void) { return last_archive; }

__declspec(dllexport) int32_t TK_CALL check_multi_volume(const char* archive, int32_t* disk) {
  strncpy(last_archive, archive ? archive : "", sizeof last_archive - 1);
  if (disk) *disk = answer ? answer_disk : -1;
  return answer;
}
#endif
}

// Temporary names (temp_names.h).
#include "io/temp_names.h"

#include "frame/report_sources.h"
#include "frame/zip_run_state.h"
#include "io/engine_file.h"

#include "check.h"
#include "file_handle.h"
#include "fileid.h"

#include <windows.h>

#include <memory>

namespace {

// Temporary names are made in two ways. The archive name and the extraction's output take a suffix
// from next_suffix and let an exclusive create decide whether the name is free, trying again on a
// clash; make_temp_name_in_folder leaves the choice to GetTempFileNameW. The suffixes of both
// retrying functions come from one shared state, so each try moves on from the last.
constexpr const char* kSourceName = kReportFileOperations;

const wchar_t kArchiveTemplate[] = L"_Z";
const wchar_t kOutputTemplate[] = L"TK";
constexpr int kSuffixLength = 6;
constexpr int kPathLimit = 261;
constexpr int kTries = 1000;

// A fresh suffix for every try: clashes with other runs and processes are
// found by CREATE_NEW, so the suffix only has to vary.
uint32_t suffix_state;

void next_suffix(wchar_t* out) {
  static const wchar_t kDigits[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  // Zero means not yet seeded, and the "| 1" keeps the seed from being zero. The process id in the
  // upper half separates processes that start in the same tick.
  if (suffix_state == 0) suffix_state = (GetTickCount() ^ (GetCurrentProcessId() << 16)) | 1;
  suffix_state = suffix_state * 1664525u + 1013904223u;
  uint32_t value = suffix_state;
  for (int i = 0; i < kSuffixLength; i++) {
    // The lowest base-36 digit comes first: 37 gives "b", then "b" for the remaining 1, then four
    // times "a".
    out[i] = kDigits[value % 36];
    value /= 36;
  }
  out[kSuffixLength] = L'\0';
}

}  // namespace

FidString make_temp_archive_name() {
  FidString folder;
  if (zip_side.work_folder.HasText()) {
    folder = zip_side.work_folder;
    folder.EnsureTrailingSeparator();
  } else {
    folder.MakeEmpty();
  }
  // A folder of 252 characters gives 260 and passes; one of 253 gives 261 and is refused.
  if (folder.GetLength() + 2 + kSuffixLength >= kPathLimit) return FidString(0);
  for (int attempt = 0; attempt < kTries; attempt++) {
    wchar_t suffix[kSuffixLength + 1];
    next_suffix(suffix);
    FidString name = folder + kArchiveTemplate + suffix;
    DWORD need = GetFullPathNameW(name.GetData(), 0, nullptr, nullptr);
    if (need == 0) return FidString(0);
    std::unique_ptr<wchar_t[]> full(new wchar_t[need + 1]);
    if (GetFullPathNameW(name.GetData(), need + 1, full.get(), nullptr) == 0) return FidString(0);
    FidString made(full.get());
    // The handle is a temporary that closes at the end of the test; the empty file stays behind
    // and holds the name.
    if (OpenFileHandle(made, GENERIC_WRITE, 0, CREATE_NEW).IsOpen()) return made;
    DWORD error = GetLastError();
    // Another suffix helps against a taken name alone; any other error would come back on each of
    // the 1000 tries.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return FidString(0);
  }
  return FidString(0);
}

namespace {

// The folder a temporary name beside path goes into.
FidString folder_of(const FidString& path) {
  FidString folder = GetDriveAndDirectoryPart(path);
  if (!folder.HasText()) {
    folder = L".\\";
  } else if (folder.IsSeparator()) {
    drive_of_path(FidString(L""), &folder);
    folder.EnsureTrailingSeparator();
  }
  return folder;
}

}  // namespace

uint32_t make_temp_name_in_folder(const FidString& path, FidString* out, bool keep_file) {
  wchar_t name[MAX_PATH + 1];
  // The 0 lets the system pick the number and create the file to reserve the name.
  UINT unique = GetTempFileNameW(folder_of(path).GetData(), kOutputTemplate, 0, name);
  if (unique == 0) return 0;
  TK_FITS_CHECK(wcslen(name) < size_t(kPathLimit));
  if (!keep_file) DeleteFileW(name);
  *out = FidString(name);
  return unique;
}

EngineFile* create_temp_file_in_folder(const FidString& path, FidString* out) {
  FidString folder = folder_of(path);
  // A bare "C:" means the current folder of that drive; a separator behind it would turn it into
  // the root.
  if (folder.GetLastChar() != L':') folder.EnsureTrailingSeparator();
  for (int attempt = 0; attempt < kTries; attempt++) {
    wchar_t suffix[kSuffixLength + 1];
    next_suffix(suffix);
    FidString name = folder + kOutputTemplate + suffix + L".tmp";
    if (name.GetLength() >= kPathLimit) {
      // No system call has failed here, so the error is set by hand for the caller to read.
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return nullptr;
    }
    // The "x" makes an existing file an error instead of emptying it.
    EngineFile* file = file_open(name, "wbx", 1);
    if (file != nullptr) {
      *out = name;
      return file;
    }
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return nullptr;
  }
  return nullptr;
}

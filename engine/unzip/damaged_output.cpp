// The output of a failed entry (damaged_output.h).
#include "unzip/damaged_output.h"

#include "frame/host_output.h"
#include "frame/messages.h"
#include "frame/texts.h"
#include "frame/unzip_run_scope.h"
#include "io/engine_file.h"
#include "unzip/output_open.h"

#include "check.h"
#include "fileid.h"

#include <windows.h>

#include <stdio.h>

namespace {

// Settles what a failed entry left in unzip_shared: an open file, a temporary name or both.
// Removal goes through discard_output_file; keeping the file closes it, moves it and clears both
// fields here, so a second call finds nothing to do.
const char kSourceName[] = "damaged_output.cpp";

constexpr size_t kQuestionSize = 1260;
constexpr unsigned kStopYesNo = MB_ICONSTOP | MB_YESNO;

}  // namespace

FidString damaged_output_name(const FidString& output_name) {
  // No separator is added, so the folder part has to end with its own.
  return GetFolderPart(output_name) + L"CORRUPT." + GetFileNamePart(output_name);
}

void handle_damaged_output(const UnzipRun& run) {
  if (unzip_shared.output_file == nullptr && !unzip_shared.output_temp_name.IsValid()) return;
  if (!run.repair_mode) {
    discard_output_file();
    return;
  }
  FidString keep = damaged_output_name(unzip_shared.output_name);
  char question[kQuestionSize];
  int n = snprintf(question, sizeof question, message_text(kMessageKeepPartialFile),
                   unzip_shared.output_name.GetAnsi(), keep.GetAnsi());
  // snprintf returns the length it needed, so this also catches a question cut short.
  TK_ASSERT(n >= 0 && size_t(n) < sizeof question);
  // Any answer but No keeps the file.
  if (show_host_box(nullptr, question, message_text(kMessageCaption), kStopYesNo) == IDNO) {
    discard_output_file();
    return;
  }
  // Closed before the move, since Windows can refuse to rename or delete a file that is still
  // open.
  if (unzip_shared.output_file != nullptr) file_close(unzip_shared.output_file);
  unzip_shared.output_file = nullptr;
  // A failure to keep the file is not reported: it goes with the rest.
  if (!MoveFileExW(unzip_shared.output_temp_name.GetData(), keep.GetData(),
                   MOVEFILE_REPLACE_EXISTING))
    DeleteFileW(unzip_shared.output_temp_name.GetData());
  unzip_shared.output_temp_name.MakeNull();
}

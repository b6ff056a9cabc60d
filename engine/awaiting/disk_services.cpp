// Stand-in for the zip side's disk question of the record writers' part:
// message 851 in the run's box, Abort, Retry and Ignore.
#include "disk_services.h"

#include "texts.h"
#include "zip_errors.h"

#include <windows.h>

namespace {
const char kSourceName[] = "zipdll.c";
constexpr uint32_t kMessageNotEnoughSpace = 851;
}  // namespace

int32_t ask_not_enough_space(const FidString& drive, uint64_t bytes_needed) {
  char text[512];
  format_bounded(kSourceName, text, sizeof text, message_text(kMessageNotEnoughSpace),
                 drive.GetAnsi(), (long long)((bytes_needed + 1023) / 1024));
  return ask_run_box(text, MB_ABORTRETRYIGNORE | MB_ICONSTOP);
}

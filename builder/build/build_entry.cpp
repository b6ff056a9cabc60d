#include "build_entry.h"

#include "archive_scan.h"
#include "disk_dialogs.h"
#include "stub_choice.h"

int run_build(HWND owner) {
  try {
    return select_stub(owner);
  } catch (...) {
    destroy_span_progress_dialog();
    close_scan_handle();
    return 0;
  }
}

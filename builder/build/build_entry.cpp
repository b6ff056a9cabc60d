/*
 * Turns an exception from select_stub into 0, after ending the dialog and scan.
 */
#include "build/build_entry.h"

#include "build/archive_scan.h"
#include "build/stub_choice.h"
#include "ui/disk_dialogs.h"

int run_build(HWND owner) {
  try {
    return select_stub(owner);
  } catch (...) {
    destroy_span_progress_dialog();
    close_scan_handle();
    return 0;
  }
}

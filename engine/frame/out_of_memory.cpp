// The out-of-memory stop (out_of_memory.h).
#include "frame/out_of_memory.h"

#include "frame/host_callbacks.h"
#include "frame/host_output.h"

#include "method_host.h"

namespace {

// Ends the process with a box when an allocation fails, and makes that stop the new-handler while
// an ExportCallGuards object lives. The guard's constructor saves the old error mode and handler,
// and its destructor puts them back in reverse order. Guards may nest, since each restores what it
// found.
const char kBuiltInText[] =
    "There is not enough memory available for Tarlok to continue.\n\n"
    "Please close some of your other applications or free up some memory another way "
    "before trying to run Tarlok again.";

}  // namespace

void handle_out_of_memory() {
  show_host_box(nullptr,
                zip_host.out_of_memory_text != nullptr ? zip_host.out_of_memory_text : kBuiltInText,
                "Tarlok", MB_ICONSTOP);
  // Must not return: operator new calls its handler again and again until the allocation succeeds.
  ExitProcess(1);
}

void report_out_of_memory() { handle_out_of_memory(); }

void install_out_of_memory_handler(std::new_handler* previous) {
  std::new_handler old = std::set_new_handler(handle_out_of_memory);
  if (previous != nullptr) *previous = old;
}

void restore_out_of_memory_handler(std::new_handler previous) {
  std::set_new_handler(previous);
}

ExportCallGuards::ExportCallGuards() {
  previous_error_mode_ = SetErrorMode(SEM_FAILCRITICALERRORS);
  install_out_of_memory_handler(&previous_handler_);
}

ExportCallGuards::~ExportCallGuards() {
  restore_out_of_memory_handler(previous_handler_);
  SetErrorMode(previous_error_mode_);
}

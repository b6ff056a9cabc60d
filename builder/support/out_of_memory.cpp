/*
 * Turns a failed C++ allocation into a message box and the end of the process.
 */
#include "support/out_of_memory.h"

#include "program.h"
#include "support/builder_seam.h"
#include "ui/boxes.h"

#include <new>

const char kOutOfMemoryText[] =
    "There is not enough memory available for Tarlok to continue.\n\n"
    "Please close some of your other applications or free up some memory another way before "
    "trying to run Tarlok again.";

void install_builder_memory_handler() {
  // operator new calls its handler again after each failed retry, so the handler must end the
  // process instead of returning.
  std::set_new_handler(out_of_memory_handler);
}

void out_of_memory_handler() { report_out_of_memory(); }

void report_out_of_memory() {
  builder_seam().message_box(get_owner_window(true), kOutOfMemoryText, kProgramTitle,
                             MB_OK | MB_ICONSTOP);
  ExitProcess(1);
}

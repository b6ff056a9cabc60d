// Running out of memory inside an export: the host's out-of-memory text
// (or the built-in one) in a box captioned "Tarlok", then the end of the
// host process with exit code 1. Nothing is cleaned up.
//
// Every operation export installs the handler on entry and restores the
// previous one before it returns; under it operator new never returns
// empty. The run-time library of this toolchain exports no way to have
// malloc call the handler (the "new mode"), so every C allocation of the
// engine and the methods tests its result and calls handle_out_of_memory
// (the methods: report_out_of_memory) itself.
#pragma once

#include <windows.h>

#include <new>

[[noreturn]] void handle_out_of_memory();

// Makes handle_out_of_memory the handler of failed allocations; the
// previous handler goes to *previous when given.
void install_out_of_memory_handler(std::new_handler* previous);
// Puts the previous handler back.
void restore_out_of_memory_handler(std::new_handler previous);

// For the length of one export's call: critical-error boxes off (the
// caller's error mode kept) and handle_out_of_memory installed; both are
// put back when the scope ends.
class ExportCallGuards {
 public:
  ExportCallGuards();
  ~ExportCallGuards();
  ExportCallGuards(const ExportCallGuards&) = delete;
  ExportCallGuards& operator=(const ExportCallGuards&) = delete;

 private:
  UINT previous_error_mode_;
  std::new_handler previous_handler_;
};

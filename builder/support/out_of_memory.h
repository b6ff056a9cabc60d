// The builder's stop when memory runs out: no retry, exit code 1.
#pragma once

// The text of the out-of-memory box, also handed to the engine.
extern const char kOutOfMemoryText[];

// Makes out_of_memory_handler the handler of failed C++ allocations; once,
// at start. (C allocations keep failing with null: the only ones, the text
// block encoder's tables, report their failure in a box and go on.)
void install_builder_memory_handler();

// Calls report_out_of_memory.
void out_of_memory_handler();

// Shows kOutOfMemoryText (stop icon, the program title, owned by the main
// window's last pop-up) and ends the process at once with exit code 1.
[[noreturn]] void report_out_of_memory();

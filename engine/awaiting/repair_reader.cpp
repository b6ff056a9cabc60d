// Stand-ins for the repair reader: no damaged archive can be read yet, so
// no repair can note anything.
#include "zip/repair_reader.h"

#include "failure.h"

namespace {
const char kSourceName[] = "repair_reader.cpp";
}

ZipError read_damaged_archive() { report_assert_failure(kSourceName, __LINE__); }
uint32_t repair_note_level() { return 0; }
void reset_repair_note_level() {}

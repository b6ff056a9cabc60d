// Stand-ins for the repair reader until the issue "Repair (`zipfix`),
// testing a written entry, and the archive structure report" brings it: a
// zip run with repair ends with an internal failure here; since no damaged
// archive can be read yet, no repair can note anything.
#include "zip/repair_reader.h"

#include "failure.h"

namespace {
const char kSourceName[] = "repair_reader.cpp";
}

ZipError read_damaged_archive() { report_assert_failure(kSourceName, __LINE__); }
uint32_t repair_note_level() { return 0; }
void reset_repair_note_level() {}

// Stand-ins for the CD and DVD output of the zip side until the issue "Disc
// writing: the `TkDiscWriter` interface, its kit-based writer, and CD/DVD
// output of the zip run" brings it: no host can hand in a disc writer yet,
// so no disc write is ever under way, and a call that would write one ends
// with an internal failure here.
#include "disc/disc_output.h"

#include "failure.h"

namespace {
const char kSourceName[] = "disc_output.cpp";
}

bool disc_output_active() { return false; }
bool disc_no_further_part() { return false; }
int32_t burn_part(uint32_t, bool) { report_assert_failure(kSourceName, __LINE__); }
uint64_t prepare_disc(uint32_t, uint64_t) { report_assert_failure(kSourceName, __LINE__); }
void begin_disc_write(DiscWriteBlock*, const FidString&) {
  report_assert_failure(kSourceName, __LINE__);
}
void finish_disc_write(int32_t) { report_assert_failure(kSourceName, __LINE__); }
void forget_disc_writer() {}

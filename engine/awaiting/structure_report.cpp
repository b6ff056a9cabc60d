// Stand-ins for the archive structure report until the issue "Repair
// (`zipfix`), testing a written entry, and the archive structure report"
// brings it: a run in report mode ends with an internal failure here.
//
// The stand-ins take the records by reference alone, so that this folder,
// which the engine's lower floors call into, includes nothing of the unzip
// side (a signature that drifts from unzip/structure_report.h fails to link).
#include "failure.h"

#include <stdint.h>

struct UnzipRun;
struct Zip64LocatorInfo;
struct Zip64EndRecordInfo;
struct DataDescriptorInfo;

namespace {
const char kSourceName[] = "structure_report.cpp";
}

void report_record_position(bool, uint32_t, uint32_t, uint64_t) {
  report_assert_failure(kSourceName, __LINE__);
}
void report_end_record_section(const UnzipRun&) { report_assert_failure(kSourceName, __LINE__); }
void report_zip64_locator(const Zip64LocatorInfo&) { report_assert_failure(kSourceName, __LINE__); }
void report_zip64_end_record(const Zip64EndRecordInfo&) {
  report_assert_failure(kSourceName, __LINE__);
}
void begin_central_entry_report() { report_assert_failure(kSourceName, __LINE__); }
void report_central_entry() { report_assert_failure(kSourceName, __LINE__); }
void report_central_name(uint32_t) { report_assert_failure(kSourceName, __LINE__); }
void report_central_extra(uint32_t) { report_assert_failure(kSourceName, __LINE__); }
void report_entry_comment(uint32_t) { report_assert_failure(kSourceName, __LINE__); }
void end_central_entry_report() { report_assert_failure(kSourceName, __LINE__); }
void begin_local_entry_report() { report_assert_failure(kSourceName, __LINE__); }
void report_local_entry() { report_assert_failure(kSourceName, __LINE__); }
void report_local_name(uint32_t) { report_assert_failure(kSourceName, __LINE__); }
void report_local_extra(uint32_t) { report_assert_failure(kSourceName, __LINE__); }
void note_changed_number(const char*, uint64_t, uint64_t) {
  report_assert_failure(kSourceName, __LINE__);
}
void note_changed_text(const char*, const char*, const char*) {
  report_assert_failure(kSourceName, __LINE__);
}
void end_local_entry_report() { report_assert_failure(kSourceName, __LINE__); }
int32_t report_data_descriptor(const DataDescriptorInfo&, bool) {
  report_assert_failure(kSourceName, __LINE__);
}

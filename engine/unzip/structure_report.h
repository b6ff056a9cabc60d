// The archive structure report of an unzip run in report mode: every
// record the run reads, with its place in the archive, its fields decoded,
// its extra fields dumped, sent line by line to the host's message output.
// The end-record readers and the entry walk call these sections in the
// order in which they read the records, and only in report mode.
#pragma once

#include "unzip/unzip_run_state.h"

#include <stdint.h>

// The place of a record or field of length bytes that has just been read,
// offset being the reading position in part (from 0) after it; first
// starts a record.
void report_record_position(bool first, uint32_t part, uint32_t length, uint64_t offset);

void report_end_record_section(const UnzipRun& run);
void report_zip64_locator(const Zip64LocatorInfo& locator);
void report_zip64_end_record(const Zip64EndRecordInfo& record);

// A central entry: its header, then (each when its length is not 0) its
// name, extra field and comment as read; the end sends the section. An
// entry begun while another is still collected sends that one first.
void begin_central_entry_report();
void report_central_entry();
void report_central_name(uint32_t length);
void report_central_extra(uint32_t length);
void report_entry_comment(uint32_t length);
void end_central_entry_report();
// Whether an entry's section is begun and not yet sent.
bool entry_report_open();

// A local entry, and the values in which it differs from the central one
// (field names the value as the report shows it; numbers are shown by
// their lower 32 bits).
void begin_local_entry_report();
void report_local_entry();
void report_local_name(uint32_t length);
void report_local_extra(uint32_t length);
void note_changed_number(const char* field, uint64_t local_value, uint64_t central_value);
void note_changed_text(const char* field, const char* local_text, const char* central_text);
void end_local_entry_report();

// A data descriptor as read: nonzero when its CRC-32 or sizes differ from
// the entry's.
int32_t report_data_descriptor(const DataDescriptorInfo& descriptor, bool zip64);

// The zip side's test of one entry of the archive it works on: the data
// decoded as an unzip test would, nothing written and nothing shown. The
// repair trusts an entry whose sizes it had to guess only after this test,
// and learns from it how many of the compressed bytes the data really
// needed.
//
// The test is a short, quiet unzip run nested in the zip run: the host's
// unzip-side message, progress and question callbacks are replaced for its
// duration and put back afterwards, whatever its outcome; its run scope
// releases the unzip side's password, so the zip run's is copied first and
// put back.
#pragma once

#include "zip/zip_entry.h"

#include <stdint.h>

// Tests the entry of the run's archive (zip_side.archive_path) whose data starts at
// data_offset, with the entry's method, flags, CRC-32 and sizes: 0 when it
// decodes with the right CRC-32; 9 the archive cannot be opened; 2 the data
// offset cannot be reached; begin_decryption's code when an encrypted
// entry's decryption cannot start; 3 a failure thrown during the test;
// otherwise the entry's error level. *remaining (when given) receives the
// compressed bytes the decoder left unread.
int32_t test_written_entry(const ZipEntry& entry, uint64_t data_offset, uint64_t* remaining);

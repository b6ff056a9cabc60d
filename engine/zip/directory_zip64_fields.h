// The Zip64 extra fields of the headers the directory reader reads.
#pragma once

#include "zip/zip_entry.h"

#include "extra_fields.h"

namespace directory_reading {

// The sizes the local header marked, from its Zip64 field.
void apply_local_zip64_extra(ZipEntry* entry, ExtraFieldList& list);
// The sizes, offset and disk the central header marked, from its Zip64
// field; the versions of a writer that raised none become 45 when the
// field answers the markers exactly.
void apply_central_zip64_extra(ZipEntry* entry, ExtraFieldList& list);

}  // namespace directory_reading

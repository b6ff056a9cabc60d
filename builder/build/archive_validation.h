// Whether the Zip archive can become a self-extracting file: its name, the
// engine's word that it is a whole archive with its end record on disk 0,
// the builder's own scan (archive_scan.h), and the name of the .EXE with the
// question whether an existing one may be replaced.
#pragma once

#include "fidstring.h"

// Checks the archive and settles BuildSettings.exe; false after a refusal
// (its box was shown). A name without extension is completed with ".zip"
// (also in BuildSettings.archive). In asking mode (the wizard's archive
// page) an existing .EXE is asked about and noted as agreed, and deleted
// later by the build's own call without asking mode. A refusal by the scan
// is thrown (kScanRefused) with the scan handle left open for the caller.
bool validate_archive(FidString archive, bool asking);

// The wizard's form: the scan marked as the archive page's, its state
// reset, validate_archive in asking mode; a refusal by the scan empties the
// archive and .EXE names and closes the scan handle.
bool validate_archive_from_wizard(const FidString& archive);

// Empties BuildSettings.archive and .exe and resets the scan state.
void clear_archive_names();

// True when the file exists and cannot be opened for writing without
// sharing.
bool file_in_use(const FidString& path);

// The spanning drive's root ("X:\") followed by the path's name without
// its extension, then `extension` (".exe").
FidString path_on_span_drive(const FidString& path, const char* extension);

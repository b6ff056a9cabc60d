// Where the multi-part reader (archive_reader.h) finds part d of a split
// archive. The host names only the last part; the other parts have
// numbered names (NamingScheme) beside it, or the user has put them into
// other folders or onto other media, or every part carries the archive's
// own name in a folder or on a medium of its own. The scheme is detected
// from the part files that exist and refined when the first number of 100
// or more turns up in its other form; a part that is not where its name
// says is asked of the host through locate_part with up to five candidate
// names. Same-name parts are told apart by their signatures: a file that
// has not changed since the part read last is used again only when the
// user says so (message 973).
//
// A cancel of the host throws the unzip side's interruption; a host
// without locate_part makes the search answer false, and the read that
// needed the part fails.
#pragma once

#include "io/archive_parts.h"

#include "fidstring.h"

#include <stdint.h>

#include <vector>

// One candidate name of a part (a file name without folder).
struct PartName {
  FidString file;
  NamingScheme scheme;
};

// True when a file or folder of exactly that path exists.
bool part_file_exists(const FidString& path);

// The name of part n (from 1) of the archive whose file name is
// archive_file, under a numbered scheme (2 to 5).
FidString numbered_part_name(const FidString& archive_file, NamingScheme scheme, uint64_t n);
// The numbered names part n can have, in the order they are tried: for a
// "zip" archive name.z01 (scheme 2), then name.ext.z01 (5), and from 100 on
// also name.100 (3, "zip" only) and name.ext.100 (4).
std::vector<PartName> numbered_part_names(const FidString& archive_file, uint64_t n);

// Part n under any of its numbered names in folder, in that order: true
// with part_path naming the file and the name's scheme in force (found by
// scheme); else failed holds the names tried.
bool find_numbered_part(ArchiveReader* reader, const FidString& folder,
                        const FidString& archive_file, uint64_t n, std::vector<PartName>* failed);

// Called while the reader is on the last part of an archive in parts:
// archive_path becomes part_path; true, with the scheme set, when numbered
// part files of scheme 2 or 5 stand beside the archive.
bool find_split_naming(ArchiveReader* reader);
// Finds part d: true with part_path naming its file and current_disk d (the
// file is opened by the caller); false when it cannot be found and the host
// has no locate_part.
bool locate_split_part(ArchiveReader* reader, uint64_t d);

// The places that the engine's internal-failure reports name (the box, the
// host's notify hooks, "TKARC.RPT"): a source name and a line. Users and
// support read and quote these texts, so the names below stay as the
// reports have always given them, although no file of this tree bears
// them; each stands for the files that now hold its routines. The reports
// of a check that has always had a line of its own give that line (the
// kLine constants); every other report gives __LINE__ of the file that
// makes it. Files not listed here report under their own file names.
//
//   name          files that report under it
//   "zipfile.c"   zip/entry_names, zip/header_writers, zip/moved_files,
//                 zip/zip_directory_reader, zip/zip_entry_list
//   "zipdll.c"    frame/zip_call_frame, frame/worker_relay, frame/zip_errors,
//                 io/disk_services, runs/split_run, zip/zip_limits
//   "zipio"       io/archive_parts, io/archive_reader, io/part_location,
//                 io/part_media
//   "tkutil"      io/engine_file, io/protected_folders
//   "spanio"      io/disk_prep, io/span_continue, io/span_writer
//   "fileio"      io/archive_replace, io/file_ops, io/free_space,
//                 io/temp_names, zip/file_list
//   "zipup"       zip/compress_entry
//   "util"        zip/zip_utilities
//   "tklodlib"    frame/system_library
//   "match"       unzip/wildcard_match
#pragma once

constexpr char kReportZipRecords[] = "zipfile.c";
constexpr char kReportZipFrame[] = "zipdll.c";
constexpr char kReportPartReader[] = "zipio";
constexpr char kReportFileLayer[] = "tkutil";
constexpr char kReportSpanning[] = "spanio";
constexpr char kReportFileOperations[] = "fileio";
constexpr char kReportEntryCompression[] = "zipup";
constexpr char kReportZipUtilities[] = "util";
constexpr char kReportSystemLibraries[] = "tklodlib";
constexpr char kReportWildcards[] = "match";

// The fixed lines, by the name they go with.
// "zipdll.c": the call frame and its worker relay,
constexpr int kLineRelayEvent = 193;           // the worker relay's event not made
constexpr int kLineFoundFiles = 274;           // found files left after their release
constexpr int kLineZipEntries = 284;           // entries left after their release
// the split run,
constexpr int kLineBadMode = 2655;             // a split mode outside 0 to 8
constexpr int kLineWorkFolder = 2692;          // a split request with a work folder
constexpr int kLineNoOutput = 2693;            // a split request without an output
// the DOS time clamp.
constexpr int kLineTimeInRange = 3229;         // a time in range reached the clamp
// "zipfile.c": the record writers.
constexpr int kLineNoCryptField = 2211;        // an AES entry without its 0x9901 field
constexpr int kLineLocalZip64Undone = 2302;    // a local Zip64 field that cannot be taken back
constexpr int kLineNoName = 2517;              // an entry without its name
constexpr int kLineExtrasTooLong = 2531;       // extra fields over 65,535 bytes
constexpr int kLineCentralExtraLength = 2533;  // central extras not of their noted length
constexpr int kLineCommentTooLong = 2688;      // an archive comment over 65,535 bytes
// "fileio": the file list of a zip run.
constexpr int kLineBadLabelDrive = 300;        // a volume label asked of no drive letter
constexpr int kLineNoWildWalk = 391;           // a plain name walked without recursion
constexpr int kLineUnparsedName = 561;         // a found name that does not parse as a path
constexpr int kLineBadStartFolder = 596;       // a start folder without a last component
constexpr int kLineBadPathMode = 628;          // a path mode outside 1 to 7
constexpr int kLineBadShortName = 717;         // a name whose short form cannot be asked
// "util": the CRC of more than 4 GiB in one call.
constexpr int kLineCrcSize = 257;
// "match": a pattern or a name that is not valid.
constexpr int kLineBadPattern = 158;
constexpr int kLineBadName = 159;

// Where an extracted entry goes on a Windows file system: the entry's name
// turned into the full path of its output file below the target folder,
// with the folders on the way created, every component made acceptable to
// the file system, and a volume-label entry turned into the label of the
// target's drive.
//
// map_output_name works on unzip_shared.output_name (the entry's name as read, '/'
// already '\') and leaves the output path there. It builds the path one
// component at a time through build_output_path, which keeps two forms of
// it: the path as the entry names it, for the messages and the length
// limits, and the path as written to disk, where a component the file
// system refuses takes its short form. Every folder that the run has made
// or found is remembered (known_folders, in its disk form), so that later
// entries in the same folder neither query nor create it again.
//
// A name that names a device in any component is skipped (800), as the
// device would take the entry's data. The run's target stays closed to the
// entry: a component of dots only ("..") never moves the folder that is
// queried or created above the target, and an existing folder inside the
// target that is a reparse point (a link the run did not create) is not
// entered.
#pragma once

#include "fidstring.h"

#include <windows.h>

#include <stdint.h>

// map_output_name's results.
constexpr int32_t kMapReady = 0;           // a file path is in unzip_shared.output_name
constexpr int32_t kMapNothingToWrite = 2;  // folder existed, label set, or not created
constexpr int32_t kMapSkipped = 3;         // messages 800, 794 or 803
constexpr int32_t kMapTooLong = 4;         // messages 793, 960
constexpr int32_t kMapCannotCreate = 12;   // messages 955, 956
constexpr int32_t kMapFolderCreated = 77;  // message 799; the caller calls finish_folder
constexpr int32_t kMapLabelRefused = 78;   // the request's label option forbids it

// path_given: unzip_shared.output_name is already a complete path (the host
// changed the name and asks for the check again).
int32_t map_output_name(bool path_given);

// build_output_path's operations.
constexpr int32_t kPathBegin = 1;
constexpr int32_t kPathAddFolder = 2;
constexpr int32_t kPathAddName = 3;
constexpr int32_t kPathTake = 4;  // text receives the disk path
constexpr int32_t kPathEndArchive = 5;
constexpr int32_t kPathEndRun = 6;
int32_t build_output_path(FidString* text, int32_t operation);

// Creates the folder (an existing one counts as made); false after message
// 955 (code 50) with the system's text.
bool make_folder(const FidString& path);

// Hosts whose attribute bits are MS-DOS attributes: 0, 6, 11 and 14.
bool has_dos_attributes(uint32_t host);
// A folder entry by its attributes: a host with MS-DOS attributes and the
// directory bit 0x10, unless the name already ends with a separator.
bool is_folder_by_attributes(const FidString& name, uint32_t host, uint32_t attributes);

// Questions about the volume that holds path (through the VolumeProbe).
bool is_removable_drive(const FidString& path);
// True when the volume keeps names of at most 12 characters, or cannot be
// asked.
bool has_short_names_only(const FidString& path);
// False only when the system refuses the path as a name (invalid or too
// long); a path that does not exist yet is accepted.
bool is_name_accepted(const FidString& path);

// Each character Windows refuses in a name becomes '_' (windows_names.h);
// a drive ("x:") at the very start stays.
FidString replace_illegal_characters(const FidString& text);

// Components of two or more dots and nothing else.
bool has_dots_only_component(const FidString& path);
// The path without such components (and without the separators after
// them).
FidString remove_dots_only_components(const FidString& path);

// The full form of path, as the system resolves ".." and the trailing dots
// and blanks of components, lies below the run's full target folder; with
// on_the_way the target and the folders above it count too (a run may
// create or enter them to reach the target).
bool lies_in_target(const FidString& path, bool on_the_way);

// The run's set of folders known to exist, in their disk form without a
// trailing separator.
bool is_known_folder(const FidString& path);
void remember_folder(const FidString& path);
void forget_folders();

// The system's text for an error (default language); empty when it has
// none.
class SystemErrorText {
 public:
  explicit SystemErrorText(DWORD error);
  ~SystemErrorText();
  SystemErrorText(const SystemErrorText&) = delete;
  SystemErrorText& operator=(const SystemErrorText&) = delete;
  const char* get() const { return text_ != nullptr ? text_ : ""; }

 private:
  char* text_ = nullptr;
};

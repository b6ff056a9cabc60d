// The output paths of extraction (output_paths.h).
#include "unzip/output_paths.h"

#include "frame/host_output.h"
#include "frame/messages.h"
#include "frame/texts.h"
#include "frame/unzip_run_release.h"
#include "frame/unzip_run_scope.h"
#include "io/disk_prep.h"
#include "io/volume_probe.h"
#include "unzip/central_entries.h"
#include "unzip/unzip_records.h"

#include "check.h"
#include "fileid.h"
#include "windows_names.h"
#include "zip_format.h"

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

namespace {

const char kSourceName[] = "output_paths.cpp";

constexpr int kCodeTooLong = 2;
constexpr int kCodeSystem = 50;

// The folder part may hold 257 characters, so that a separator and a
// one-character name still fit the system's 260; the whole path 260.
constexpr int kMaxFolderPath = 257;
constexpr int kMaxFilePath = 260;
constexpr uint32_t kMaxShortComponent = 12;
constexpr int kMaxComponent = 255;
constexpr DWORD kFullPathSize = 261;

// The path builder: it lives from one map_output_name to the next.
FidString build_path;
FidString disk_path;
FidString label_drive;
bool absolute;
bool folder_created;
bool create_folders;

std::unique_ptr<std::set<FidString>> known_folders;
// The volume has_short_names_only last asked about, and its answer; both
// forgotten with the known folders.
FidString short_names_root(0);
bool short_names_only;

bool is_volume_label() { return (unzip_shared.entry_info_record.flags & kEntryVolumeLabel) != 0; }

void null_paths() {
  build_path.MakeNull();
  disk_path.MakeNull();
}

FidString empty_text() {
  FidString text;
  text.MakeEmpty();
  return text;
}

FidString short_form(const FidString& component, int line) {
  FidString shorter;
  if (!FileId(component).BuildShortPath(&shorter)) report_assert_failure(kSourceName, line);
  return shorter;
}

// The current folder's drive ("C:" or "\\server\share"); false when its
// full path does not fit.
bool current_drive(FidString* drive) {
  wchar_t full[kFullPathSize];
  DWORD length = GetFullPathNameW(L".", kFullPathSize, full, nullptr);
  if (length == 0 || length >= kFullPathSize) return false;
  *drive = GetDrivePart(FidString(full));
  return true;
}

std::vector<wchar_t> full_path(const FidString& path) {
  DWORD size = GetFullPathNameW(path.GetData(), 0, nullptr, nullptr);
  std::vector<wchar_t> full(size + 1, 0);
  if (size == 0 || GetFullPathNameW(path.GetData(), size + 1, full.data(), nullptr) > size)
    full.assign(1, 0);
  size_t length = wcslen(full.data());
  while (length > 0 && IsPathSeparator(full[length - 1])) full[--length] = 0;
  return full;
}

// a begins with b, then ends or goes on with a separator.
bool begins_with_path(const std::vector<wchar_t>& a, const std::vector<wchar_t>& b) {
  size_t length = wcslen(b.data());
  return length > 0 && PathTextCompareN(a.data(), b.data(), int(length)) == 0 &&
         (a[length] == 0 || IsPathSeparator(a[length]));
}

int32_t begin_path(const FidString& text) {
  build_path = empty_text();
  disk_path = empty_text();
  if (!is_volume_label()) {
    if (absolute) {
      build_path = text;
      disk_path = text;
    }
    return 0;
  }
  FidString drive;
  bool drive_given = text.GetLength() >= 2 && (text[1] == L':' || (IsPathSeparator(text[0]) &&
                                                                    IsPathSeparator(text[1])));
  if (absolute && drive_given) {
    drive = GetDrivePart(text);
  } else if (!current_drive(&drive)) {
    host_printf(nullptr, message_text(kMessagePathTooLong), unzip_shared.output_name.GetAnsi());
    return kMapTooLong;
  }
  label_drive = drive;
  label_drive.MakeLower();
  int32_t option = unzip_shared.request->volume_labels;
  if (option == 0 || (option == 1 && !is_removable_drive(label_drive))) {
    null_paths();
    return kMapLabelRefused;
  }
  return 0;
}

int32_t fail_folder(int32_t result) {
  null_paths();
  return result;
}

// A folder path as known_folders keeps it: no separator at its end, except
// a drive's root.
FidString folder_key(FidString folder) {
  int last = folder.GetLength() - 1;
  if (last > 0 && IsPathSeparator(folder[last]) && folder[last - 1] != L':') folder.DropLastChar();
  return folder;
}

int32_t add_folder(FidString text) {
  while (text.HasText() && text.GetLastChar() == L' ') text.DropLastChar();
  build_path += text;
  // A folder that this run has made or met under its own name was asked
  // about then: the file system is not asked again for every entry in it.
  bool known = is_known_folder(folder_key(remove_dots_only_components(disk_path + text)));
  disk_path += known || is_name_accepted(build_path) ? text : short_form(text, __LINE__);
  bool too_long = build_path.GetLength() > kMaxFolderPath;
  FidString folder = remove_dots_only_components(disk_path);
  if (!known && !lies_in_target(folder, true)) {
    host_printf(nullptr, message_text(kMessageNoUsableName), unzip_shared.output_name.GetAnsi());
    return fail_folder(kMapSkipped);
  }
  folder = folder_key(folder);
  if (!is_known_folder(folder)) {
    DWORD attributes = GetFileAttributesW(folder.GetData());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (!create_folders) return fail_folder(kMapNothingToWrite);
      if (too_long) {
        host_print_coded(kCodeTooLong, message_text(kMessagePathTooLong), build_path.GetAnsi());
        return fail_folder(kMapTooLong);
      }
      if (!make_folder(folder)) {
        host_printf(nullptr, message_text(kMessageCannotProcess),
                    unzip_shared.output_name.GetAnsi());
        return fail_folder(kMapCannotCreate);
      }
      folder_created = true;
    } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
               ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && lies_in_target(folder, false))) {
      // A link inside the target leads wherever its maker chose: the run
      // enters only folders that are really below the target.
      host_printf(nullptr, message_text(kMessageNotAFolder), folder.GetAnsi(),
                  unzip_shared.output_name.GetAnsi());
      return fail_folder(kMapSkipped);
    } else if (too_long) {
      host_print_coded(kCodeTooLong, message_text(kMessagePathTooLong), build_path.GetAnsi());
      return fail_folder(kMapTooLong);
    }
    remember_folder(folder);
  }
  build_path.Append(L'\\');
  disk_path.Append(L'\\');
  return 0;
}

// A name of printable ASCII characters, none that a long-name volume
// refuses, on a volume that keeps long names: the system would accept it,
// and is not asked for every entry.
bool is_plain_long_name(const FidString& text) {
  if (text.GetLength() > kMaxComponent || has_short_names_only(unzip_shared.output_name))
    return false;
  for (int i = 0; i < text.GetLength(); i++)
    if (text[i] < L' ' || text[i] > L'~' || wcschr(L"\"*/:<>?\\|", text[i]) != nullptr)
      return false;
  return true;
}

int32_t add_name(const FidString& text) {
  build_path += text;
  if (build_path.GetLength() > kMaxFilePath) {
    host_print_coded(kCodeTooLong, message_text(kMessageOutputNameTooLong),
                     unzip_shared.output_name.GetAnsi());
    return fail_folder(kMapTooLong);
  }
  bool accepted = is_volume_label() || is_plain_long_name(text) || is_name_accepted(build_path);
  disk_path += accepted ? text : short_form(text, __LINE__);
  return 0;
}

bool blanks_allowed() {
  return !unzip_shared.request->blanks_to_underscores &&
         !has_short_names_only(unzip_shared.output_name);
}

// Step 3: the entry's name below the target folder.
FidString name_below_target() {
  FidString n = unzip_shared.output_name;
  if (unzip_shared.request->ignore_folders) {
    int cut = n.GetLength();
    while (cut > 0 && n[cut - 1] != L'\\') cut--;
    n = n.MidFrom(cut);
  } else {
    n = n.MidFrom(std::min(int(unzip_shared.central_name_prefix_length), n.GetLength()));
  }
  while (n.HasText() && IsPathSeparator(n.GetFirstChar())) n.DropFirstChar();
  return replace_illegal_characters(unzip_shared.target_folder + n);
}

int32_t set_volume_label() {
  FidString root = label_drive + L"\\";
  if (!unzip_shared.run_quiet)
    host_printf(nullptr, message_text(kMessageLabelling), root.GetAnsi(),
                unzip_shared.output_name.GetAnsi());
  if (volume_probe().set_label(root.GetData(), unzip_shared.output_name.GetData()))
    return kMapNothingToWrite;
  host_printf(nullptr, "%s", message_text(kMessageLabelFailed));
  return kMapSkipped;
}

}  // namespace

int32_t map_output_name(bool path_given) {
  FidString r = empty_text();
  folder_created = false;
  absolute = false;
  bool label = is_volume_label();
  if (label) {
    TK_ASSERT(!path_given);
    r = unzip_shared.target_folder;
    absolute = true;
  } else if (!path_given) {
    unzip_shared.output_name = name_below_target();
    path_given = true;
  }
  create_folders = !(unzip_shared.request->freshen && !path_given);
  FidString n = unzip_shared.output_name;
  if (path_given) {
    FileId id(unzip_shared.output_name);
    // A device in any component would take the entry's data in place of a
    // file.
    if (!id.IsValid() || has_device_component(unzip_shared.output_name.GetData(),
                                              size_t(unzip_shared.output_name.GetLength()))) {
      host_printf(nullptr, message_text(kMessageNoUsableName), unzip_shared.output_name.GetAnsi());
      return kMapSkipped;
    }
    if (id.HasDrive()) {
      absolute = true;
      r = id.GetDrive();
    }
    FidString folder = id.GetDirectory();
    if (folder.HasText() && IsPathSeparator(folder.GetFirstChar())) {
      absolute = true;
      folder.DropFirstChar();
      r = r.HasText() ? r + L"\\" : FidString(L"\\");
    }
    n = folder.HasText() ? folder + L"\\" + id.GetFileName() : id.GetFileName();
  }
  int32_t result = build_output_path(&r, kPathBegin);
  if (result != 0) return result;
  r = empty_text();
  if (label && unzip_shared.request->ignore_folders) n = GetFileNamePart(n);
  bool blank_rule_known = false;
  bool blanks_kept = false;
  for (int i = 0; i < n.GetLength(); i++) {
    wchar_t c = n[i];
    if (IsPathSeparator(c)) {
      result = build_output_path(&r, kPathAddFolder);
      if (result > 1) return result;
      r = empty_text();
    } else if (c == L' ') {
      if (!blank_rule_known) blanks_kept = blanks_allowed();
      blank_rule_known = true;
      r.Append(blanks_kept ? L' ' : L'_');
    } else {
      r.Append(c < 0x20 ? L'_' : c);
    }
  }
  bool folder_entry =
      is_folder_by_attributes(unzip_shared.output_name, unzip_shared.entry_info_record.host,
                              unzip_shared.entry_info_record.attributes);
  if (folder_entry) {
    result = build_output_path(&r, kPathAddFolder);
    if (result > 1) return result;
  }
  if (folder_entry || IsPathSeparator(unzip_shared.output_name.GetLastChar())) {
    build_output_path(&unzip_shared.output_name, kPathTake);
    if (!folder_created) return kMapNothingToWrite;
    if (!unzip_shared.run_quiet)
      host_printf(nullptr, message_text(kMessageCreating), unzip_shared.output_name.GetAnsi());
    return kMapFolderCreated;
  }
  if (!r.HasText()) {
    FidString scratch;
    build_output_path(&scratch, kPathTake);
    host_printf(nullptr, message_text(kMessageNoUsableName), unzip_shared.output_name.GetAnsi());
    return kMapSkipped;
  }
  result = build_output_path(&r, kPathAddName);
  if (result > 1) return result;
  build_output_path(&unzip_shared.output_name, kPathTake);
  return label ? set_volume_label() : kMapReady;
}

int32_t build_output_path(FidString* text, int32_t operation) {
  switch (operation) {
    case kPathBegin:
      return begin_path(*text);
    case kPathAddFolder:
      return add_folder(*text);
    case kPathAddName:
      return add_name(*text);
    case kPathTake:
      *text = disk_path;
      null_paths();
      return 0;
    case kPathEndArchive:
      return 0;
    case kPathEndRun:
      null_paths();
      forget_folders();
      return 0;
    default:
      TK_FAIL();
      return 0;
  }
}

bool make_folder(const FidString& path) {
  if (CreateDirectoryW(path.GetData(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
    return true;
  SystemErrorText reason(GetLastError());
  host_print_coded(kCodeSystem, message_text(kMessageFolderNotMade), reason.get(), path.GetAnsi());
  return false;
}

bool has_dos_attributes(uint32_t host) {
  return host == kHostMsDos || host == kHostOs2Hpfs || host == kHostNtfs || host == kHostVfat;
}

bool is_folder_by_attributes(const FidString& name, uint32_t host, uint32_t attributes) {
  if (IsPathSeparator(name.GetLastChar())) return false;
  return has_dos_attributes(host) && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_removable_drive(const FidString& path) { return drive_type_of(path) == DRIVE_REMOVABLE; }

bool has_short_names_only(const FidString& path) {
  FidString root = GetDriveRootPart(path);
  if (!root.HasText() && current_drive(&root)) root.Append(L'\\');
  if (!root.HasText()) return true;
  // The answer of a run's volume, asked for every entry, is asked once.
  if (short_names_root.IsValid() &&
      PathTextCompare(short_names_root.GetData(), root.GetData()) == 0)
    return short_names_only;
  VolumeInfo info;
  if (volume_probe().volume_info(root.GetData(), &info) != 0) return true;
  TK_ASSERT(wcsnlen(info.label, MAX_PATH + 1) <= MAX_PATH);
  TK_ASSERT(wcsnlen(info.file_system, MAX_PATH + 1) <= MAX_PATH);
  short_names_root = root;
  short_names_only = info.max_component_length <= kMaxShortComponent;
  return short_names_only;
}

bool is_name_accepted(const FidString& path) {
  if (GetFileAttributesW(path.GetData()) != INVALID_FILE_ATTRIBUTES) return true;
  DWORD error = GetLastError();
  return error != ERROR_INVALID_NAME && error != ERROR_FILENAME_EXCED_RANGE;
}

FidString replace_illegal_characters(const FidString& text) {
  FidString out = text;
  out.MakeUnique();
  replace_refused_characters(out.GetData(), size_t(out.GetLength()));
  return out;
}

bool has_dots_only_component(const FidString& path) {
  return remove_dots_only_components(path).GetLength() != path.GetLength();
}

FidString remove_dots_only_components(const FidString& path) {
  FidString out = empty_text();
  int start = 0;
  int length = path.GetLength();
  for (int i = 0; i <= length; i++) {
    if (i < length && !IsPathSeparator(path[i])) continue;
    FidString component(path.GetData() + start, i - start);
    if (!component.IsAllDots()) out.AppendWideN(path.GetData() + start, i < length ? i + 1 - start : i - start);
    start = i + 1;
  }
  return out;
}

bool lies_in_target(const FidString& path, bool on_the_way) {
  std::vector<wchar_t> target = full_path(unzip_shared.target_folder);
  std::vector<wchar_t> full = full_path(path);
  bool below = begins_with_path(full, target) && wcslen(full.data()) > wcslen(target.data());
  return below || (on_the_way && begins_with_path(target, full));
}

bool is_known_folder(const FidString& path) {
  return known_folders != nullptr && known_folders->count(path) != 0;
}

void remember_folder(const FidString& path) {
  if (known_folders == nullptr) known_folders.reset(new std::set<FidString>);
  TK_ASSERT(known_folders->insert(path).second);
}

void forget_folders() {
  known_folders.reset();
  short_names_root.MakeNull();
}

void end_folder_bookkeeping() {
  FidString unused;
  build_output_path(&unused, kPathEndRun);
}

SystemErrorText::SystemErrorText(DWORD error) {
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                     FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, error, 0, reinterpret_cast<char*>(&text_), 0, nullptr);
}

SystemErrorText::~SystemErrorText() { LocalFree(text_); }

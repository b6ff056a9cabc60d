// Locating split parts (part_location.h).
#include "io/part_location.h"

#include "frame/host_callbacks.h"
#include "frame/host_output.h"
#include "frame/messages.h"
#include "frame/report_sources.h"
#include "frame/texts.h"
#include "frame/unzip_run_scope.h"
#include "io/engine_file.h"

#include "check.h"
#include "direnum.h"
#include "fileid.h"

#include <strsafe.h>

namespace {

constexpr const char* kSourceName = kReportPartReader;

constexpr int kSamePartSize = 1024;
constexpr int kNumberSize = 14;
// locate_part's folder buffer and each of its five candidates.
constexpr int kNameCapacity = 260;
constexpr size_t kMaxCandidates = 5;
// From part 100 on, the schemes 3 and 4 name a part by its bare number.
constexpr uint64_t kLongNumbers = 100;

FidString formatted_number(const char* format, uint64_t n) {
  char text[kNumberSize];
  TK_COPY_CHECK(SUCCEEDED(StringCchPrintfA(text, kNumberSize, format, int64_t(n))));
  return FidString(text, CodePage::kAnsi);
}

// ".z01" ... ".z99", ".z100" ...
FidString z_number(uint64_t n) { return formatted_number(n < kLongNumbers ? ".z%.2I64d" : ".z%I64d", n); }
// ".z01" ... ".z99", ".100" ...
FidString bare_number(uint64_t n) {
  return n < kLongNumbers ? z_number(n) : formatted_number(".%I64d", n);
}

bool has_zip_extension(const FidString& file) { return GetExtensionPart(file) == "zip"; }

// A part number extension: three characters or more, all after the first
// decimal digits ("z01", "z100").
bool is_part_extension(const FidString& extension) {
  if (extension.GetLength() < 3) return false;
  for (int i = 1; i < extension.GetLength(); i++)
    if (extension[i] < L'0' || extension[i] > L'9') return false;
  return true;
}

// True when an entry matching pattern is stem + "." + a part extension.
bool numbered_file_matches(const FidString& pattern, const FidString& stem) {
  DirectoryEnumerator entries(pattern, 255, 0, 1);
  FidString entry;
  while (entries.Next(&entry)) {
    int dot = entry.ReverseFindChar(L'.', entry.GetLength());
    if (dot > 0 && FidString(entry.GetData(), dot) == stem &&
        is_part_extension(entry.MidFrom(dot + 1)))
      return true;
  }
  return false;
}

bool try_part_path(ArchiveReader* r, const FidString& path) {
  if (!part_file_exists(path)) return false;
  r->part_path = path;
  return true;
}

// The signature of the file at path equals the given one; false when the
// file does not open.
bool file_has_signature(const ArchiveReader* r, const FidString& path,
                        const PartSignature& expected) {
  OwnedHandle handle(raw_open(path, r->open_mode, r->share_mode));
  if (!handle.IsOpen()) return false;
  PartSignature signature;
  read_part_signature(path, handle.Get(), &signature);
  return same_signature(signature, expected);
}

// Asks the host where part n is: false when it has no locate_part; a 0
// answer throws. chosen holds the folder offered and then the one chosen,
// position the chosen candidate (from 1).
bool ask_locate_part(const std::vector<PartName>& candidates, const FidString& expected_folder,
                     FidString* chosen, uint64_t n, size_t* position) {
  if (unzip_host.locate_part == nullptr) return false;
  TK_ASSERT(!candidates.empty() && candidates.size() <= kMaxCandidates);
  wchar_t names[kMaxCandidates][kNameCapacity] = {};
  const wchar_t* pointers[kMaxCandidates];
  for (size_t i = 0; i < kMaxCandidates; i++) {
    if (i < candidates.size())
      TK_COPY_CHECK(SUCCEEDED(StringCchCopyW(names[i], kNameCapacity, candidates[i].file.GetData())));
    pointers[i] = names[i];
  }
  wchar_t folder[kNameCapacity];
  TK_COPY_CHECK(SUCCEEDED(StringCchCopyW(folder, kNameCapacity, chosen->GetData())));
  int chosen_position = 0;
  if (unzip_host.locate_part(expected_folder.GetData(), folder, int(n), pointers,
                             int(candidates.size()), &chosen_position) == 0)
    raise_interruption();
  folder[kNameCapacity - 1] = L'\0';
  *chosen = FidString(folder).EnsureTrailingSeparator();
  TK_ASSERT(chosen_position >= 1 && size_t(chosen_position) <= candidates.size());
  *position = size_t(chosen_position);
  return true;
}

bool ask_same_part(const FidString& folder, const FidString& file) {
  char text[kSamePartSize];
  TK_COPY_CHECK(SUCCEEDED(StringCchPrintfA(text, kSamePartSize, message_text(kMessageSamePart),
                                           file.GetAnsi(), folder.GetAnsi())));
  return show_host_box(unzip_owner_window(), text, message_text(kMessageCaption),
                       MB_YESNO | MB_ICONSTOP | MB_DEFBUTTON2) == IDYES;
}

void take_numbered(ArchiveReader* r, NamingScheme scheme, uint64_t n) {
  r->naming_scheme = scheme;
  r->part_finding = PartFinding::kByScheme;
  if (n >= kLongNumbers) r->long_numbers_seen = true;
}

// Asks until the host's choice is accepted. A numbered candidate (the
// deciding stage's) is taken as it is; the archive's own name (always the
// last candidate) is taken from another folder at once, from the same
// folder when the file there changed (a new medium), else only when the
// user confirms that the part read last is to be used again.
bool ask_until_accepted(ArchiveReader* r, uint64_t n, const std::vector<PartName>& candidates,
                        const FidString& folder) {
  for (;;) {
    FidString chosen = folder;
    size_t position;
    if (!ask_locate_part(candidates, folder, &chosen, n, &position)) return false;
    const PartName& pick = candidates[position - 1];
    if (pick.scheme != NamingScheme::kOwnName) {
      take_numbered(r, pick.scheme, n);
      r->part_path = chosen + pick.file;
      return true;
    }
    bool accepted = chosen != folder ||
                    !file_has_signature(r, r->part_path, r->last_part_signature) ||
                    ask_same_part(folder, pick.file);
    if (accepted) {
      if (chosen != folder) r->part_path = chosen + pick.file;
      r->naming_scheme = NamingScheme::kOwnName;
      r->part_finding = PartFinding::kByOwnName;
      return true;
    }
  }
}

bool locate_last_part(ArchiveReader* r, uint64_t n, const FidString& file) {
  TK_ASSERT(r->part_finding != PartFinding::kUndecided);
  if (r->part_finding == PartFinding::kByScheme) {
    if (try_part_path(r, r->archive_path)) return true;
    FidString folder = GetFolderPart(r->archive_path);
    FidString chosen = folder;
    size_t position;
    if (!ask_locate_part({{file, NamingScheme::kOwnName}}, folder, &chosen, n, &position))
      return false;
    r->part_path = chosen + file;
    return true;
  }
  TK_ASSERT(r->naming_scheme == NamingScheme::kOwnName);
  if (r->end_signature_saved && part_file_exists(r->archive_path) &&
      file_has_signature(r, r->archive_path, r->end_part_signature)) {
    r->part_path = r->archive_path;
    return true;
  }
  return ask_until_accepted(r, n, {{file, NamingScheme::kOwnName}}, GetFolderPart(r->part_path));
}

// Part n under a numbered name in the folder: true, with the name's scheme
// taken, when the file exists; else the name joins the failed ones.
bool try_numbered(ArchiveReader* r, const FidString& folder, const PartName& name, uint64_t n,
                  std::vector<PartName>* failed) {
  if (try_part_path(r, folder + name.file)) {
    take_numbered(r, name.scheme, n);
    return true;
  }
  failed->push_back(name);
  return false;
}

// A part other than the last, by the scheme in force: its name, and the
// other form of a number from 100 on while that form is not known yet.
bool locate_numbered_part(ArchiveReader* r, uint64_t n, const FidString& file) {
  FidString folder = GetFolderPart(r->part_path);
  std::vector<PartName> failed;
  auto found = [&](NamingScheme scheme) {
    return try_numbered(r, folder, {numbered_part_name(file, scheme, n), scheme}, n, &failed);
  };
  bool other_form_open = !r->long_numbers_seen && n >= kLongNumbers;
  switch (r->naming_scheme) {
    case NamingScheme::kUndecided:
      if (find_numbered_part(r, folder, file, n, &failed)) return true;
      break;
    case NamingScheme::kZ:
      if (found(NamingScheme::kZ) || (other_form_open && found(NamingScheme::kZThenNumber)))
        return true;
      break;
    case NamingScheme::kAppendedZ:
      if (found(NamingScheme::kAppendedZ) ||
          (other_form_open && found(NamingScheme::kAppendedNumber)))
        return true;
      break;
    case NamingScheme::kZThenNumber:
    case NamingScheme::kAppendedNumber:
      TK_ASSERT(r->long_numbers_seen);
      if (found(r->naming_scheme)) return true;
      break;
    default:
      TK_FAIL();
  }
  size_t position;
  FidString chosen = folder;
  if (!ask_locate_part(failed, folder, &chosen, n, &position)) return false;
  take_numbered(r, failed[position - 1].scheme, n);
  r->part_path = chosen + failed[position - 1].file;
  return true;
}

// The first part change of a set whose naming is not known: the numbered
// names, then the archive's own name in another folder or on another medium.
bool decide_part_naming(ArchiveReader* r, uint64_t n, const FidString& file) {
  TK_ASSERT(!r->long_numbers_seen);
  FidString folder = GetFolderPart(r->part_path);
  std::vector<PartName> candidates;
  if (find_numbered_part(r, folder, file, n, &candidates)) return true;
  candidates.push_back({file, NamingScheme::kOwnName});
  return ask_until_accepted(r, n, candidates, folder);
}

}  // namespace

bool part_file_exists(const FidString& path) {
  return GetFileAttributesW(path.GetData()) != INVALID_FILE_ATTRIBUTES;
}

FidString numbered_part_name(const FidString& archive_file, NamingScheme scheme, uint64_t n) {
  FidString name = GetNamePart(archive_file);
  switch (scheme) {
    case NamingScheme::kZ: return name + z_number(n);
    case NamingScheme::kZThenNumber: return name + bare_number(n);
    case NamingScheme::kAppendedNumber: return archive_file + bare_number(n);
    case NamingScheme::kAppendedZ: return archive_file + z_number(n);
    default: TK_FAIL();
  }
}

std::vector<PartName> numbered_part_names(const FidString& archive_file, uint64_t n) {
  bool zip = has_zip_extension(archive_file);
  std::vector<NamingScheme> schemes;
  if (zip) schemes.push_back(NamingScheme::kZ);
  schemes.push_back(NamingScheme::kAppendedZ);
  if (n >= kLongNumbers) {
    if (zip) schemes.push_back(NamingScheme::kZThenNumber);
    schemes.push_back(NamingScheme::kAppendedNumber);
  }
  std::vector<PartName> names;
  for (NamingScheme scheme : schemes)
    names.push_back({numbered_part_name(archive_file, scheme, n), scheme});
  return names;
}

bool find_numbered_part(ArchiveReader* r, const FidString& folder, const FidString& archive_file,
                        uint64_t n, std::vector<PartName>* failed) {
  for (const PartName& name : numbered_part_names(archive_file, n))
    if (try_numbered(r, folder, name, n, failed)) return true;
  return false;
}

bool find_split_naming(ArchiveReader* r) {
  TK_ASSERT(r->current_disk == r->last_disk && r->last_disk != 0);
  r->archive_path = r->part_path;
  FileId id(r->part_path);
  FidString file = id.GetFileName();
  if (has_zip_extension(file) &&
      numbered_file_matches(GetFolderPart(r->part_path) + id.GetName() + L".z*", id.GetName())) {
    r->naming_scheme = NamingScheme::kZ;
    return true;
  }
  if (numbered_file_matches(r->part_path + L".z*", file)) {
    r->naming_scheme = NamingScheme::kAppendedZ;
    return true;
  }
  return false;
}

bool locate_split_part(ArchiveReader* r, uint64_t d) {
  TK_ASSERT(r->archive_path.HasText() && r->last_disk != 0);
  uint64_t n = d + 1;
  FidString file = GetFileNamePart(r->archive_path);
  bool found;
  if (d == r->last_disk)
    found = locate_last_part(r, n, file);
  else if (r->part_finding == PartFinding::kByOwnName)
    found = ask_until_accepted(r, n, {{file, NamingScheme::kOwnName}}, GetFolderPart(r->part_path));
  else if (r->part_finding == PartFinding::kByScheme)
    found = locate_numbered_part(r, n, file);
  else
    found = decide_part_naming(r, n, file);
  if (found) r->current_disk = d;
  return found;
}

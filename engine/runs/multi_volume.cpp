// check_multi_volume and find_split_parts (tkarc.h).
#include "tkarc.h"

#include "frame/out_of_memory.h"
#include "frame/texts.h"
#include "frame/unzip_run_scope.h"
#include "io/archive_reader.h"
#include "unzip/unzip_input.h"

#include "direnum.h"
#include "fidstring.h"
#include "fileid.h"
#include "fileinfo.h"

#include <windows.h>

#include <string.h>

#include <vector>

namespace {

constexpr uint32_t kEveryAttribute = 255;
constexpr uint32_t kReadMode = 0x8000;
constexpr uint32_t kShareRead = 0x40;
// The longest extension whose number is read.
constexpr size_t kExtensionBuffer = 261;

void TK_CALL quiet_print_coded_message(int, const char*) {}
void TK_CALL quiet_print_message(const char*) {}
// The answer is 0 and the output arguments stay unwritten.
int TK_CALL quiet_locate_part(const wchar_t*, wchar_t*, int, const wchar_t* const*, int, int*) {
  return 0;
}
int TK_CALL quiet_ask_for_disk(int, const wchar_t*, const char*) { return 2; }
// Every text is one blank: no string-table entry is loaded, so no box about
// a missing one can appear.
int TK_CALL quiet_string_lookup(unsigned, char* buffer, int size) {
  // The blank and its NUL need two bytes; a smaller buffer is left as it is, though the answer is
  // still 1.
  if (size >= 2) {
    buffer[0] = ' ';
    buffer[1] = 0;
  }
  return 1;
}

// The five host values the probe replaces, put back on every way out.
class QuietCallbacks {
 public:
  // The initialisers save the old values before the body replaces them.
  QuietCallbacks()
      : coded_(unzip_host.print_coded_message),
        message_(unzip_host.print_message),
        locate_(unzip_host.locate_part),
        disk_(unzip_host.ask_for_disk),
        lookup_(string_lookup_hook) {
    unzip_host.print_coded_message = quiet_print_coded_message;
    unzip_host.print_message = quiet_print_message;
    unzip_host.locate_part = quiet_locate_part;
    unzip_host.ask_for_disk = quiet_ask_for_disk;
    string_lookup_hook = quiet_string_lookup;
  }
  ~QuietCallbacks() {
    unzip_host.print_coded_message = coded_;
    unzip_host.print_message = message_;
    unzip_host.locate_part = locate_;
    unzip_host.ask_for_disk = disk_;
    string_lookup_hook = lookup_;
  }
  // A copy's destructor would put the saved values back a second time, at a moment of its own.
  QuietCallbacks(const QuietCallbacks&) = delete;
  QuietCallbacks& operator=(const QuietCallbacks&) = delete;

 private:
  PrintCodedMessageFn coded_;
  PrintMessageFn message_;
  LocatePartFn locate_;
  AskForDiskFn disk_;
  LookupStringFn lookup_;
};

bool listing_has_match(const FidString& pattern) {
  DirectoryEnumerator listing(pattern, kEveryAttribute, 0, 1);
  FidString name;
  return listing.Next(&name);
}

// The end record's disk, or -1.
int32_t probe_end_record(const char* archive) {
  // find_end_record is handed only the window size, so the archive's name, size and reader are set
  // in the shared run state before it is called.
  unzip_shared.archive_name = FidString(archive, CodePage::kAnsi);
  unzip_shared.archive_name.SlashesToBackslashes();
  if (!listing_has_match(unzip_shared.archive_name)) return -1;
  allocate_unzip_buffers();
  FileInfoRecord info;
  // A folder or an empty file is refused before an attempt to open it.
  if (!FillFileInfo(unzip_shared.archive_name, &info, 0) ||
      (info.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || info.size == 0)
    return -1;
  unzip_shared.archive_size = info.size;
  unzip_shared.archive_reader =
      open_archive_input(unzip_shared.archive_name, kReadMode, kShareRead);
  if (unzip_shared.archive_reader == nullptr) return -1;
  unzip_shared.archive_prefix_bytes = 0;
  // A count of 0 marks the buffer as empty, so that the search starts from the file and not from
  // bytes an earlier run left.
  input_pointer = unzip_shared.input_buffer;
  input_count = 0;
  // An end record is 22 bytes plus a comment of at most 65535, 65557 together, so the window
  // covers the longest one. An archive of 500 bytes is searched whole.
  uint64_t window = unzip_shared.archive_size < kEndRecordSearchWindow ? unzip_shared.archive_size
                                                                       : kEndRecordSearchWindow;
  if (find_end_record(window) != 0) return -1;
  return int32_t(unzip_shared.end_record.this_disk);
}

// The number of the decimal digits text holds (at most limit), or -1 when
// it holds anything else.
int64_t decimal_below(const wchar_t* text, int64_t limit) {
  // Once number reaches limit it stops growing, so a long run of digits cannot overflow, but the
  // scan goes on so that a later non-digit still gives -1. With limit 5, "123" goes 1, 12, stays
  // 12 and answers 5. An empty text answers 0, which the caller refuses.
  int64_t number = 0;
  for (; *text != 0; text++) {
    if (*text < L'0' || *text > L'9') return -1;
    if (number < limit) number = number * 10 + (*text - L'0');
  }
  return number < limit ? number : limit;
}

// Appends folder + name for each listed name that is part k (0 < k < count)
// of base: base.Znn with a letter and digits, three characters or more.
void collect_numbered_parts(int32_t count, std::vector<FidString>* list, const FidString& pattern,
                            const FidString& base, const FidString& folder) {
  DirectoryEnumerator listing(pattern, kEveryAttribute, 0, 1);
  FidString name;
  while (listing.Next(&name)) {
    // The last dot splits the name: "a.b.z01" gives the base "a.b" and the extension "z01".
    int dot = name.ReverseFindChar(L'.', name.GetLength() - 1);
    if (dot < 0) continue;
    FidString extension(name.GetData() + dot + 1);
    if (extension.GetLength() < 3) continue;
    // The pattern lets through more than the parts. For the base "a", "a.zip.z01" fails here
    // because its base is "a.zip"; "a.zip" itself passes here and fails below, as "ip" is no
    // number.
    if (PathTextCompare(FidString(name.GetData(), dot).GetData(), base.GetData()) != 0) continue;
    if (extension.GetLength() >= int(kExtensionBuffer)) continue;
    int64_t number = decimal_below(extension.GetData() + 1, count);
    // The archive itself is one of the count files, so with count 3 only the numbers 1 and 2 are
    // taken. A larger number comes back as 3 and is refused.
    if (number <= 0 || number >= count) continue;
    list->push_back(folder + name.GetData());
  }
}

// The names of the archive's parts, the archive first; fewer or more than
// count when the folder does not hold exactly that set.
std::vector<FidString> split_part_names(int32_t count, const char* archive) {
  std::vector<FidString> list;
  FileId path(archive, CodePage::kAnsi);
  if (!path.IsValid()) return list;
  FidString given = path.GetPathText();
  DirectoryEnumerator listing(given, kEveryAttribute, 0, 1);
  FidString listed;
  if (!listing.Next(&listed)) return list;
  FidString folder = path.GetDriveAndDirectory();
  // A separator added to an empty folder would turn a relative name into one at the drive's root.
  if (folder.HasText()) folder.EnsureTrailingSeparator();
  list.push_back(folder + listed.GetData());
  // For "a.zip" the parts are first looked for as "a.z01"; unless these bring the list to exactly
  // count, "a.zip.z01" is tried below.
  if (path.GetExtension().HasText() && PathTextCompare(path.GetExtension().GetData(), L"zip") == 0) {
    collect_numbered_parts(count, &list, folder + path.GetName().GetData() + L".z*",
                           path.GetName(), folder);
    if (list.size() == size_t(count)) return list;
  }
  collect_numbered_parts(count, &list, given + L".z*", path.GetFileName(), folder);
  return list;
}

char* heap_ansi(const FidString& text) {
  const char* ansi = text.GetAnsi();
  size_t size = strlen(ansi) + 1;
  char* copy = new char[size];
  memcpy(copy, ansi, size);
  return copy;
}

// The array holds neither its length nor an end mark, so count must be the one the list was made
// with.
void free_part_list(int32_t count, char*** parts) {
  if (*parts == nullptr) return;
  for (int32_t i = 0; i < count; i++) delete[] (*parts)[i];
  delete[] *parts;
  *parts = nullptr;
}

}  // namespace

int32_t TK_CALL check_multi_volume(const char* archive, int32_t* disk) {
  UnzipRunScope run;
  ExportCallGuards guards;
  if (disk != nullptr) *disk = -1;
  QuietCallbacks quiet;
  int32_t found;
  try {
    found = archive == nullptr ? -1 : probe_end_record(archive);
  } catch (int) {
    found = -1;
  }
  // Disk 0 is a valid find, so only a negative number means that no end record was found.
  if (found < 0) return 0;
  if (disk != nullptr) *disk = found;
  return 1;
}

int32_t TK_CALL find_split_parts(int32_t count, const char* archive, char*** parts) {
  UnzipRunScope run;
  ExportCallGuards guards;
  try {
    // Freeing comes before the check of count and parts, so a null parts is accepted here.
    if (archive == nullptr) {
      if (parts != nullptr) free_part_list(count, parts);
      return 1;
    }
    if (count < 2 || parts == nullptr) return 0;
    std::vector<FidString> names = split_part_names(count, archive);
    if (names.size() != size_t(count)) return 0;
    // The list is filled before *parts is set, so an error on the way leaves the host's pointer as
    // it was.
    char** list = new char*[size_t(count)];
    for (int32_t i = 0; i < count; i++) list[i] = heap_ansi(names[size_t(i)]);
    *parts = list;
    return 1;
  } catch (int) {
    return 0;
  }
}

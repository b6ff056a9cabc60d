// The zip side's entry list and its sorted index (zip_entry_list.h).
#include "zip/zip_entry_list.h"

#include "frame/out_of_memory.h"
#include "frame/report_sources.h"
#include "frame/zip_run_release.h"
#include "zip/zip_utilities.h"

#include "failure.h"

#include <stdint.h>

#include <algorithm>

namespace {

// Keeps the run's entries in a singly linked list and, beside it, an array of the same pointers
// sorted by name. The tail is the address of the pointer to fill next, so appending to an empty
// list needs no special case. find_entry looks in the array alone and sees entries appended later
// only after build_sorted_index has run again. The array and the entries are freed by separate
// functions, while reset_entry_list frees nothing.
constexpr const char* kSourceName = kReportZipRecords;

// The index and the search count in 32 bits; a larger list cannot be
// indexed in this address space.
uint32_t indexable_count() {
  if (zip_side.entries.count > UINT32_MAX) handle_out_of_memory();
  return uint32_t(zip_side.entries.count);
}

}  // namespace

void reset_entry_list() {
  zip_side.entries.forget();
  zip_side.old_archive = OldArchiveFacts();
}

void append_entry(ZipEntry* entry) {
  zip_side.entries.count++;
  *zip_side.entries.tail = entry;
  // The entry may carry a link from earlier use; the list has to end here.
  entry->next = nullptr;
  zip_side.entries.tail = &entry->next;
}

void remove_last_entry(ZipEntry** last, ZipEntry*** tail) {
  if (zip_side.entries.first == nullptr || *last == nullptr || (*last)->next != nullptr)
    report_assert_failure(kSourceName, __LINE__);
  ZipEntry* before = nullptr;
  // The links run forward only, so the entry before the last is found by walking from the start.
  // Reaching the end without meeting *last means that it is not in this list.
  for (ZipEntry* entry = zip_side.entries.first; entry != *last; entry = entry->next) {
    if (entry == nullptr) report_assert_failure(kSourceName, __LINE__);
    before = entry;
  }
  // This also nulls *last, so the predecessor is stored there afterwards.
  release_entry(*last);
  zip_side.entries.count--;
  *last = before;
  if (before != nullptr) {
    before->next = nullptr;
    *tail = &before->next;
  } else {
    zip_side.entries.first = nullptr;
    *tail = &zip_side.entries.first;
  }
}

void assign_entry(ZipEntry* to, const ZipEntry* from) {
  // The assignment copies the link too; putting the old one back leaves the entry at its place in
  // the list.
  ZipEntry* next = to->next;
  *to = *from;
  to->next = next;
}

void swap_entries(ZipEntry* a, ZipEntry* b) {
  // Borrows a's name_bytes and comment pointers. ZipEntry has no destructor that frees them, so
  // they outlive this temporary and end up in b.
  ZipEntry held;
  assign_entry(&held, a);
  assign_entry(a, b);
  assign_entry(b, &held);
}

int compare_entries_by_name(const ZipEntry* a, const ZipEntry* b) {
  return compare_names(a->name, b->name);
}

int compare_entries_by_name_descending(const ZipEntry* a, const ZipEntry* b) {
  return compare_entries_by_name(b, a);
}

int compare_name_with_entry(const FidString& name, const ZipEntry* entry) {
  return compare_names(name, entry->name);
}

void build_sorted_index() {
  if (zip_side.entries.first == nullptr) return;
  uint32_t count = indexable_count();
  delete[] zip_side.entries.sorted_index;
  zip_side.entries.sorted_index = new ZipEntry*[count];
  ZipEntry** slot = zip_side.entries.sorted_index;
  for (ZipEntry* entry = zip_side.entries.first; entry != nullptr; entry = entry->next)
    *slot++ = entry;
  std::sort(zip_side.entries.sorted_index, zip_side.entries.sorted_index + count,
            [](const ZipEntry* a, const ZipEntry* b) { return compare_entries_by_name(a, b) < 0; });
}

ZipEntry* find_entry(const FidString& name) {
  // Without an index the count is 0, and sorted_search answers null without touching the array.
  uint32_t count = zip_side.entries.sorted_index != nullptr ? indexable_count() : 0;
  auto search = [count](const FidString& key) -> ZipEntry* {
    ZipEntry** slot =
        sorted_search(key, zip_side.entries.sorted_index, int32_t(count), compare_name_with_entry);
    return slot != nullptr ? *slot : nullptr;
  };
  if (ZipEntry* found = search(name)) return found;
  // The second try toggles the trailing separator: "docs" is looked up again as "docs\", and
  // "docs\" as "docs".
  FidString other = name;
  if (IsPathSeparator(other.GetLastChar()))
    other.DropLastChar();
  else
    other.Append(L'\\');
  return search(other);
}

void release_zip_run_texts() {
  delete[] zip_side.old_archive.comment;
  zip_side.old_archive.comment = nullptr;
  zip_side.old_archive.comment_length = 0;
  delete[] zip_side.entries.sorted_index;
  zip_side.entries.sorted_index = nullptr;
}

void free_zip_entries() {
  while (zip_side.entries.first != nullptr) {
    ZipEntry* entry = zip_side.entries.first;
    // Moves on before the release, which deletes the entry together with its link.
    zip_side.entries.first = entry->next;
    release_entry(entry);
    zip_side.entries.count--;
  }
  // The old tail pointed into a freed entry; now an append starts a new list.
  zip_side.entries.tail = &zip_side.entries.first;
}

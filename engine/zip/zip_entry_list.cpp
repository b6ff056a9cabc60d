// The zip side's entry list and its sorted index (zip_entry_list.h).
#include "zip/zip_entry_list.h"

#include "frame/out_of_memory.h"
#include "frame/report_sources.h"
#include "frame/zip_run_release.h"
#include "zip/zip_utilities.h"

#include "failure.h"

#include <stdint.h>

#include <algorithm>

ZipEntry* zip_entries;
ZipEntry** zip_entries_tail = &zip_entries;
uint64_t zip_entry_count;
ZipEntry** sorted_entry_index;
uint64_t archive_prefix_size;
uint64_t central_directory_start;
uint8_t* old_archive_comment;
uint32_t old_archive_comment_length;

namespace {

constexpr const char* kSourceName = kReportZipRecords;

// The index and the search count in 32 bits; a larger list cannot be
// indexed in this address space.
uint32_t indexable_count() {
  if (zip_entry_count > UINT32_MAX) handle_out_of_memory();
  return uint32_t(zip_entry_count);
}

}  // namespace

void reset_entry_list() {
  zip_entries = nullptr;
  zip_entries_tail = &zip_entries;
  zip_entry_count = 0;
  sorted_entry_index = nullptr;
  archive_prefix_size = 0;
  central_directory_start = 0;
  old_archive_comment = nullptr;
  old_archive_comment_length = 0;
}

void append_entry(ZipEntry* entry) {
  zip_entry_count++;
  *zip_entries_tail = entry;
  entry->next = nullptr;
  zip_entries_tail = &entry->next;
}

void remove_last_entry(ZipEntry** last, ZipEntry*** tail) {
  if (zip_entries == nullptr || *last == nullptr || (*last)->next != nullptr)
    report_assert_failure(kSourceName, __LINE__);
  ZipEntry* before = nullptr;
  for (ZipEntry* entry = zip_entries; entry != *last; entry = entry->next) {
    if (entry == nullptr) report_assert_failure(kSourceName, __LINE__);
    before = entry;
  }
  release_entry(*last);
  zip_entry_count--;
  *last = before;
  if (before != nullptr) {
    before->next = nullptr;
    *tail = &before->next;
  } else {
    zip_entries = nullptr;
    *tail = &zip_entries;
  }
}

void assign_entry(ZipEntry* to, const ZipEntry* from) {
  ZipEntry* next = to->next;
  *to = *from;
  to->next = next;
}

void swap_entries(ZipEntry* a, ZipEntry* b) {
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
  if (zip_entries == nullptr) return;
  uint32_t count = indexable_count();
  delete[] sorted_entry_index;
  sorted_entry_index = new ZipEntry*[count];
  ZipEntry** slot = sorted_entry_index;
  for (ZipEntry* entry = zip_entries; entry != nullptr; entry = entry->next) *slot++ = entry;
  std::sort(sorted_entry_index, sorted_entry_index + count,
            [](const ZipEntry* a, const ZipEntry* b) { return compare_entries_by_name(a, b) < 0; });
}

ZipEntry* find_entry(const FidString& name) {
  uint32_t count = sorted_entry_index != nullptr ? indexable_count() : 0;
  auto search = [count](const FidString& key) -> ZipEntry* {
    ZipEntry** slot = sorted_search(key, sorted_entry_index, int32_t(count), compare_name_with_entry);
    return slot != nullptr ? *slot : nullptr;
  };
  if (ZipEntry* found = search(name)) return found;
  FidString other = name;
  if (IsPathSeparator(other.GetLastChar()))
    other.DropLastChar();
  else
    other.Append(L'\\');
  return search(other);
}

void release_zip_run_texts() {
  delete[] old_archive_comment;
  old_archive_comment = nullptr;
  old_archive_comment_length = 0;
  delete[] sorted_entry_index;
  sorted_entry_index = nullptr;
}

void free_zip_entries() {
  while (zip_entries != nullptr) {
    ZipEntry* entry = zip_entries;
    zip_entries = entry->next;
    release_entry(entry);
    zip_entry_count--;
  }
  zip_entries_tail = &zip_entries;
}

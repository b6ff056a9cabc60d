// The entry record's owned bytes (zip_entry.h).
#include "zip/zip_entry.h"

#include <string.h>

// Makes and frees an entry's byte buffers; the extra byte for the NUL means that even length 0
// yields an allocated, terminated buffer.
uint8_t* entry_bytes(const void* data, size_t length) {
  uint8_t* bytes = new uint8_t[length + 1];
  if (length != 0) memcpy(bytes, data, length);
  bytes[length] = 0;
  return bytes;
}

void release_entry(ZipEntry*& entry) {
  if (entry == nullptr) return;
  delete[] entry->name_bytes;
  if (entry->comment_length != 0) delete[] entry->comment;
  delete entry;
  entry = nullptr;
}

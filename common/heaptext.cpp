// Heap texts (see heaptext.h).
#define STRSAFE_NO_DEPRECATE
#include "heaptext.h"

#include "check.h"

#include <windows.h>
#include <strsafe.h>

#include <string.h>

namespace {

const char kSourceName[] = "heaptext";

}  // namespace

char* DuplicateText(const char* text) {
  if (text == nullptr)
    return nullptr;
  // The terminator is counted, because StringCchCopyA takes the whole buffer size and cuts the
  // text short otherwise.
  const size_t size = strlen(text) + 1;
  char* copy = new char[size];
  TK_COPY_CHECK(SUCCEEDED(StringCchCopyA(copy, size, text)));
  TK_FITS_CHECK(strlen(copy) < size);
  return copy;
}

void FreeText(char** p) {
  if (p == nullptr)
    return;
  // Deleting null does nothing, and the pointer is cleared afterwards, so a repeated call is
  // harmless.
  delete[] *p;
  *p = nullptr;
}

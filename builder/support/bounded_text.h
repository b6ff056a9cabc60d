// Copies, appends and formatted prints into the builder's fixed buffers.
// Each uses the counted Windows string functions with the buffer's full
// size; a failure, truncation included, is an internal failure reported
// under the calling source's kSourceName and line (check.h).
#pragma once

#define STRSAFE_NO_DEPRECATE
#include <windows.h>
#include <strsafe.h>

#include "check.h"

#define TK_PRINT(buffer, size, ...) \
  TK_COPY_CHECK(SUCCEEDED(StringCbPrintfA((buffer), (size), __VA_ARGS__)))
#define TK_VPRINT(buffer, size, format, args) \
  TK_COPY_CHECK(SUCCEEDED(StringCbVPrintfA((buffer), (size), (format), (args))))
#define TK_COPY(buffer, size, text) \
  TK_COPY_CHECK(SUCCEEDED(StringCbCopyA((buffer), (size), (text))))
#define TK_APPEND(buffer, size, text) \
  TK_COPY_CHECK(SUCCEEDED(StringCbCatA((buffer), (size), (text))))

/* The command line after its first argument, exactly as it was written, so
   that a wrapper hands the rest to its child with the quoting untouched. */
#ifndef TK_TOOLS_CMDLINE_H
#define TK_TOOLS_CMDLINE_H

#include <windows.h>
#include <string.h>
#include <wchar.h>

static inline const wchar_t* skip_argument(const wchar_t* p) {
  int quoted = 0;
  while (*p && (quoted || (*p != L' ' && *p != L'\t'))) {
    if (*p == L'"')
      quoted = !quoted;
    p++;
  }
  while (*p == L' ' || *p == L'\t')
    p++;
  return p;
}

/* A writable copy for CreateProcessW, which may change the text it is
   given; null when there is no memory. */
static inline wchar_t* copy_command_line(const wchar_t* cmd) {
  size_t bytes = (wcslen(cmd) + 1) * sizeof(wchar_t);
  wchar_t* line = (wchar_t*)HeapAlloc(GetProcessHeap(), 0, bytes);
  if (line)
    memcpy(line, cmd, bytes);
  return line;
}

#endif

/* The command line after its first argument, exactly as it was written, so
   that a wrapper hands the rest to its child with the quoting untouched. */
#ifndef TK_TOOLS_CMDLINE_H
#define TK_TOOLS_CMDLINE_H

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

#endif

// The message-box callback of the engine's death tests: each box goes to
// standard error as one line, "BOX|caption|style|text" with line breaks
// written as "\n", so that EXPECT_EXIT can match it; and the simple-regex
// escaping that such a match needs.
#pragma once

#include "frame/host_callbacks.h"

#include <stdio.h>

#include <string>

inline int TK_CALL print_box_to_stderr(HWND, const char* text, const char* caption,
                                       unsigned style) {
  std::string line = std::string("BOX|") + (caption ? caption : "(none)") + "|" +
                     std::to_string(style) + "|";
  for (const char* p = text; *p; p++) line += *p == '\n' ? std::string("\\n") : std::string(1, *p);
  fprintf(stderr, "%s\n", line.c_str());
  fflush(stderr);
  return IDOK;
}

// The text as a literal for GoogleTest's simple regular expressions.
inline std::string literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string("^$.[]()|*+?{}\\").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

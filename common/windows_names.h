// What Windows refuses in a file name: the one rule by which the stub and
// the engine write the names that entries bring from other systems.
//
// Names made on Linux and macOS hold characters no Windows name may hold;
// each of them becomes "_", so that such an entry is written rather than
// lost. A component that names a device is another matter: writing to it
// would reach the device instead of a file, so such an entry is refused.
//
// Header-only and free of any library, for the stub links nothing of this
// folder but its headers.
#pragma once

#include <stddef.h>

// '"', '*', ':', '<', '>', '?', '|' and the control characters.
inline bool is_refused_name_character(wchar_t c) {
  return c < 0x20 || c == L'"' || c == L'*' || c == L':' || c == L'<' || c == L'>' ||
         c == L'?' || c == L'|';
}

// Each refused character of path's first length characters becomes '_'. A
// drive ("x:") at the very start stays, for the checks that keep a name
// inside its target to refuse.
inline void replace_refused_characters(wchar_t* path, size_t length) {
  size_t start = 0;
  if (length >= 2 && path[1] == L':') {
    wchar_t letter = static_cast<wchar_t>(path[0] | 0x20);
    if (letter >= L'a' && letter <= L'z')
      start = 2;
  }
  for (size_t i = start; i < length; ++i)
    if (is_refused_name_character(path[i]))
      path[i] = L'_';
}

// Whether a component (length characters, no separator) names a device: CON,
// PRN, AUX, NUL, CONIN$, CONOUT$, COM1 to COM9 and LPT1 to LPT9 (with the
// superscript digits one to three too), in any case. The system reads what
// follows the first dot or colon as an extension and drops the blanks in
// front of it, so "nul.tar.gz" and "con " reach the device as well.
inline bool is_device_component(const wchar_t* component, size_t length) {
  size_t base = 0;
  while (base < length && component[base] != L'.' && component[base] != L':')
    ++base;
  while (base > 0 && component[base - 1] == L' ')
    --base;
  if (base < 3 || base > 7)
    return false;
  wchar_t name[8];
  for (size_t i = 0; i < base; ++i) {
    wchar_t c = component[i];
    name[i] = c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c | 0x20) : c;
  }
  name[base] = 0;
  // Compared by hand, so that the header needs no library (on the 95 family
  // lstrcmpW is a stub that fails, and a failure would read as "equal").
  static const wchar_t kDevices[][8] = {L"con", L"prn", L"aux", L"nul", L"conin$", L"conout$"};
  for (const wchar_t* device : kDevices) {
    size_t i = 0;
    while (device[i] && device[i] == name[i])
      ++i;
    if (!device[i] && !name[i])
      return true;
  }
  if (base != 4)
    return false;
  bool port = (name[0] == L'c' && name[1] == L'o' && name[2] == L'm') ||
              (name[0] == L'l' && name[1] == L'p' && name[2] == L't');
  wchar_t digit = name[3];
  return port && ((digit >= L'1' && digit <= L'9') || digit == 0xB9 || digit == 0xB2 ||
                  digit == 0xB3);
}

// Whether any component of path's first length characters ('\' and '/'
// separate them) names a device.
inline bool has_device_component(const wchar_t* path, size_t length) {
  size_t start = 0;
  for (size_t i = 0; i <= length; ++i) {
    if (i < length && path[i] != L'\\' && path[i] != L'/')
      continue;
    if (is_device_component(path + start, i - start))
      return true;
    start = i + 1;
  }
  return false;
}

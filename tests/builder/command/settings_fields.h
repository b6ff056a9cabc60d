// Every value that the command line can set, by its name and as text, so
// that a table of command lines names only the values a line changes and
// every other value is checked to keep what it had before the parse.
#pragma once

#include <map>
#include <string>

using SettingsFields = std::map<std::string, std::string>;

// The values now: BuildSettings, the build options beside it and the
// parser's flags. Texts as ANSI ("" for a null text), numbers in decimal,
// span_drive as its letter ("" for none).
SettingsFields settings_fields();

// Resets everything settings_fields shows as the builder's start does
// before its parse (German stub texts).
void reset_for_parse();

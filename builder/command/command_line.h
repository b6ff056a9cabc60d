// The builder's command line: options, response files and the archive name
// become values of BuildSettings, of the build options beside it and of the
// flags below.
#pragma once

#include "fidstring.h"

#include <stdint.h>

// What the parse asks for next.
enum ParseAnswer : int32_t {
  kParseWizard = 1,  // 0 too (an empty line, or a parse that threw)
  kParseBuild = 2,   // build unattended
  kParseStop = 3,    // the run ends: a message was shown or the step is done
};

// Set when a stop came from a refused option or response file (its error
// box was shown), so that the run ends with exit code 2 rather than 0.
extern uint8_t parse_stopped_on_error;

// "-r" or "-nor": the run only performs the post-install step; the
// first-run dialog is skipped.
extern uint8_t post_install_mode;

// "-o": the command of "-c" may hold text that looks like options.
extern uint8_t command_may_hold_options;

// The response file being read (short form); emptied after its read.
extern FidString response_file_path;

// The arguments of the process's whole command line (GetCommandLineW):
// what follows the program's name and the blanks behind it, as the C
// run-time hands them to WinMain, but wide, so that a name outside the
// ANSI code page keeps every character.
FidString command_line_arguments(const wchar_t* whole);

// Runs parse_options; any exception out of it (the tokenizer's missing
// closing quote among them) shows message 6324 and stops the parse as a
// refusal (kParseStop, parse_stopped_on_error set).
int32_t parse_command_line(const FidString& line);

// The parser: 0 for an empty line, 1 to open the wizard, 2 to build, 3 to
// end the run; a post-install option answers the post-install step's
// result. The settings keep what the options before a stop set.
int32_t parse_options(const FidString& line);

// "-?": the program information, then the usage text, each in an
// information box without owner; answers 3.
int32_t show_usage();

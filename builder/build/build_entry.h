// The build of a self-extracting file, as the command line and the wizard's
// build page start it.
#pragma once

#include <windows.h>

// Builds the file that BuildSettings describes, owned by `owner` (null from
// the command line); nonzero on success. Every exception that escapes the
// build (a refusal of the archive scan among them) ends in a result of 0,
// with the spanning progress dialog ended and the scan's file closed.
int run_build(HWND owner);

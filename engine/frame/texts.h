// The engine's texts by message number.
//
// Every text comes from the current string lookup first (the host's
// function of the export family that runs now), else from the string table
// of resource_module (the library's own, or a module that the request
// names for one call). A stored entry that begins with "!" continues with
// the next number. The engine never allocates for a text: results live in
// fixed buffers (below) whose lifetimes the callers rely on.
#pragma once

#include "frame/host_callbacks.h"

#include <windows.h>

#include <stdint.h>

// The module whose string table supplies the texts: the library's own,
// set when the library is loaded; a request may replace it for one call.
extern HMODULE resource_module;

// The host's lookup of the family that runs now (lookup_zip_string,
// lookup_unzip_string, ...), set by every export that can print. It is
// called without a null test: a host without texts of its own passes a
// function that answers 0.
extern LookupStringFn string_lookup_hook;

// The text of a message number, in one of three rotating buffers of 513
// bytes: a text stays valid until message_text has been called three more
// times. A host text (nonzero answer) comes back as the host wrote it; a
// stored text is followed through its "!" continuations. A missing entry or
// a text of more than 512 characters shows an internal-error box and gives
// what was assembled before it. Never null.
const char* message_text(uint32_t number);

// The text as it is stored, in one of three rotating buffers of 512 bytes
// of its own (valid until plain_message_text has been called three more
// times, so that one line can hold three such texts at once), without "!"
// continuation or box; a missing entry gives the empty text.
const char* plain_message_text(uint32_t number);

// A fixed text of the engine that has no message number, written in the
// source as a wide literal, in the system's ANSI code page as every message
// is: one of the narrow views of FidString, valid until six more views have
// been taken.
const char* fixed_text(const wchar_t* text);

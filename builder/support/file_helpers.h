// File and folder helpers of the builder, and its two name tests.
#pragma once

#include "fidstring.h"

#include <stdint.h>

// One character of the current code page for `c`; with must_convert a
// conversion that does not give exactly one byte is an internal failure,
// without it such a conversion gives 0.
char to_narrow_char(wchar_t c, bool must_convert);

// True when the ANSI code page holds every character of the text, so that
// its narrow form names the same thing.
bool holds_in_ansi(const FidString& text);

// The path made full through the wide functions, so that every character
// survives (FileId's own form goes through the ANSI code page); false when
// the system cannot make it full.
bool make_full_path(FidString* path);

// True when a file or folder of that name exists; asked through the wide
// functions, as above. A name with wildcards exists for none.
bool path_exists(const FidString& path);

// The file's length in bytes, or -1 when it cannot be opened for reading.
int64_t file_length_of(const FidString& path);

// True when every component of the path ("\" and "/" separate them) has
// the 8.3 form: at most 8 characters, at most one dot and 3 after it, and
// none of blank + , ; < = > [ ] |.
bool is_short_file_name(const char* path);

// Replaces wildcard components by the first matching folder entries when
// the path parses and every one can be replaced; else, and for a path the
// ANSI code page cannot hold (the folder listing is narrow), leaves it
// unchanged.
void expand_path_wildcards(FidString* path);

// Makes the folder current; true when that failed.
bool change_folder(const char* folder);

// The current folder (at most 260 characters).
void get_current_folder(FidString* out);

// Makes the folder current (a trailing separator removed first); true on
// success.
bool set_current_folder(const FidString& folder);

// Sets the file's attributes to normal and deletes it; 0 on success.
int delete_file_forced(const FidString& path);

// Deletes everything below `folder` (a path of more than 3 characters: a
// root is an internal failure). A sub-folder is emptied and removed; one
// that fails is skipped. A link (reparse point) is removed itself, never
// entered. A file that cannot be deleted ends the walk with false.
bool delete_folder_tree(const FidString& folder);

// Removes the folder, first moving the current folder to its parent when it
// is this folder (-1 when that fails); 0 on success.
int remove_folder(const FidString& folder);

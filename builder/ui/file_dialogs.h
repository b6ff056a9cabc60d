// The builder's open and save dialogs. Each starts with the name that
// `name` holds; on OK the chosen name replaces it and the answer is true;
// Cancel (or a failed dialog) answers false and leaves it unchanged.
#pragma once

#include "fidstring.h"

#include <windows.h>

bool browse_for_zip(HWND owner, FidString* name);
bool browse_for_text(HWND owner, FidString* name);
bool browse_for_icon(HWND owner, FidString* name);
bool browse_save_text(HWND owner, FidString* name);

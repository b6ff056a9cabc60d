// The done page's mail: the new self-extracting file sent as the one
// attachment of a mail that the mail client's send dialog opens (Simple
// MAPI's MAPISendMail of the default mail client's library, through the
// builder seam). The library is loaded when the done page first asks for
// it and freed when the author leaves that page.
#pragma once

#include "fidstring.h"

#include <windows.h>

// True when the mail library is loaded and has "MAPISendMail"; loads it on
// the first call. Never for a spanned set.
bool mail_available();

// The default mail client's library: the client named by the default value
// of HKLM "SOFTWARE\Clients\Mail"; its "DLLPath" when that is a path with
// a drive or folder and the file exists (one of over 260 characters: none);
// a bare name, or without "DLLPath" the [Mail] "CMCDLLName32" of win.ini
// (default "MAPI32.DLL"), in the system folder, or in the system folder
// without its trailing "32". False when there is none.
bool find_mail_library(FidString* path);

// Opens the send dialog of the mail client (logon dialog allowed) owned by
// the main window, with the new file attached: subject its name, note
// " ", no recipients. The client's answer is not looked at.
void send_by_mail();

// Frees the library and forgets its function.
void release_mail_library();

// Reads the text value `value` (null: the default value) of `key` under
// `root` into `buffer` (`size` bytes), opened for reading only; an
// expandable text has its environment references expanded (an expansion
// that does not fit counts as not found). False when there is no such text.
bool read_registry_text(HKEY root, const char* key, const char* value, char* buffer,
                        DWORD size);

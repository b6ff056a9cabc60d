// The check of the command that a self-extracting file runs: the file
// opened after unzipping (standard edition) or the setup command
// (installation edition). The wizard's command pages run it, and so does
// a command-line build of the installation edition.
#pragma once

// True when BuildSettings.command is refused (its box was shown): its
// program (the first token, quotes stripped) is the self-extracting file
// itself (the archive's name part, with or without ".exe": message 5090);
// standard edition: its extension has no registered file type and the
// author answers No to message 6220; installation edition: an extension
// other than exe, com, pif, bat and inf (message 6210). Sets install_verb
// for an "inf" program.
bool check_command();

// SfxOptionString: the build's options as text, the last string of the
// text block. The stub only shows it (its "-info" switch); it interprets
// none of it.
#pragma once

#include <stdint.h>

// The longest option string a stub takes, in characters.
constexpr uint32_t kOptionStringLimit = 511;

// Composes the tokens from BuildSettings and the options beside it, each
// followed by a blank but the last, in their fixed order:
//   -3 | -f PATH or -win32 [-noac] | -setup | -t[*] | -a[*] | -i* |
//   -m[*], -myesno[*] or -mokcancel[*] | -sta or -st |
//   -ishield or -wait NAME | -le or -lg | -argv0 -nocrc -auto -silent -k |
//   -z* -d* | -overwrite or -nooverwrite | -spanexe or -spanzip, X: |
//   -wipedisk | -c COMMAND
// ("*": the text came from a file). Writes it with its NUL into out (room
// bytes) and answers its length; 0, with nothing written, when it would
// pass kOptionStringLimit characters or the room.
uint32_t build_option_string(char* out, uint32_t room);

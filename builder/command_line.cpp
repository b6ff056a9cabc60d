#include "command_line.h"

#include "boxes.h"
#include "message_loader.h"
#include "messages.h"
#include "tkcmdl.h"

uint8_t parse_stopped_on_error = 0;
uint8_t post_install_mode = 0;

int32_t parse_command_line(const FidString& line) {
  try {
    return parse_options(line);
  } catch (...) {
    show_error_box("%s", load_string_resource(MSG_INVALID_PARAMETER));
    return 0;
  }
}

// The options themselves are not taken yet: every token only moves the
// parse to "wizard".
int32_t parse_options(const FidString& line) {
  CommandLineTokenizer tokens(line);
  FidString token;
  tokens.GetToken(&token);
  return token.HasText() ? kParseWizard : 0;
}

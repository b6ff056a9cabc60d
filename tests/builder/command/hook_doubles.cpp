// Doubles of the two steps that the command line starts and later work
// builds (the post-install step and the settings dump): they record their
// calls. Linked into builder_cmdline_test in place of the library's bodies
// (post_install.cpp, settings_dump.cpp), which then stay out of the link.
#include "hook_doubles.h"

#include "setup/settings.h"
#include "setup/single_instance.h"

std::vector<int> post_install_dialogs;
int32_t post_install_answer = 3;
std::vector<std::string> dumped_beside;

int32_t post_install(int dialog) {
  post_install_dialogs.push_back(dialog);
  return post_install_answer;
}

void dump_settings(const FidString& path) { dumped_beside.push_back(path.GetAnsi()); }

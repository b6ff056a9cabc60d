// What the doubles of hook_doubles.cpp recorded.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

extern std::vector<int> post_install_dialogs;  // the dialog of each call
extern int32_t post_install_answer;            // what post_install answers
extern std::vector<std::string> dumped_beside;  // the path of each dump

/*
 * Turns the parser's global state into a map of names and texts, so that two moments can be
 * compared value by value. A single table pairs each name with a function that reads its global,
 * and settings_fields runs the whole table on each call. reset_for_parse puts the same globals
 * back to a known start; a test calls it first, then takes a snapshot, parses and takes another.
 */
#include "settings_fields.h"

#include "build/build_settings.h"
#include "command/command_line.h"

#include <functional>
#include <utility>
#include <vector>

namespace {

// A null text and an empty one both come out as "", so a comparison cannot tell a change from one
// to the other.
std::string text(const FidString& s) { return s.IsValid() ? s.GetAnsi() : ""; }
// Flags pass through here too: a set bool reads "1", a clear one "0".
std::string number(long long n) { return std::to_string(n); }

using Getter = std::function<std::string()>;

// The list is built on the first call and then reused. Its functions capture nothing and read the
// globals when they are called, so the same list serves the snapshots before and after a parse. A
// new setting needs an entry here, or changes to it go unchecked.
const std::vector<std::pair<const char*, Getter>>& getters() {
  static const std::vector<std::pair<const char*, Getter>> list = {
      {"archive", [] { return text(build_settings.archive); }},
      {"default_folder", [] { return text(build_settings.default_folder); }},
      {"message_file", [] { return text(build_settings.message_file); }},
      {"opening_message", [] { return std::string(build_settings.opening_message); }},
      {"title", [] { return std::string(build_settings.title); }},
      {"command", [] { return text(build_settings.command); }},
      {"dialog_text_file", [] { return text(build_settings.dialog_text_file); }},
      {"dialog_text", [] { return std::string(build_settings.dialog_text); }},
      {"about_file", [] { return text(build_settings.about_file); }},
      {"about_text", [] { return std::string(build_settings.about_text); }},
      {"icon_file", [] { return text(build_settings.icon_file); }},
      {"installer", [] { return number(build_settings.installer); }},
      {"overwrite", [] { return number(build_settings.overwrite); }},
      {"option_3_given", [] { return number(build_settings.option_3_given); }},
      {"auto_extract", [] { return number(build_settings.auto_extract); }},
      {"option_k_given", [] { return number(build_settings.option_k_given); }},
      {"no_crc", [] { return number(build_settings.no_crc); }},
      {"silent", [] { return number(build_settings.silent); }},
      {"title_given", [] { return number(build_settings.title_given); }},
      {"window_title", [] { return number(build_settings.window_title); }},
      {"add_section", [] { return number(build_settings.add_section); }},
      {"message_buttons", [] { return number(build_settings.message_buttons); }},
      {"message_okcancel", [] { return number(build_settings.message_okcancel); }},
      {"language", [] { return number(build_settings.language); }},
      {"wait_name", [] { return text(build_settings.wait_name); }},
      {"spanning", [] { return number(build_settings.spanning); }},
      {"span_exe", [] { return number(build_settings.span_exe); }},
      {"span_drive",
       [] {
         // Zero has to become "" here, as a string made from it would hold one NUL character and
         // differ from "". Drive 'A' reads "A", where number would give "65".
         return build_settings.span_drive ? std::string(1, char(build_settings.span_drive)) : "";
       }},
      {"wipe_disk", [] { return number(build_settings.wipe_disk); }},
      {"argv0", [] { return number(build_settings.argv0); }},
      {"oem_names", [] { return number(build_options.oem_names); }},
      {"no_about", [] { return number(build_options.no_about); }},
      {"manual_wait", [] { return number(build_options.manual_wait); }},
      {"wait_option_given", [] { return number(build_options.wait_option_given); }},
      {"message_option_given", [] { return number(build_options.message_option_given); }},
      {"comment_option", [] { return number(build_options.comment_option); }},
      {"comment_file", [] { return text(build_options.comment_file); }},
      {"build_log", [] { return number(build_options.build_log); }},
      {"external_stub", [] { return number(build_options.external_stub); }},
      {"external_stub_path", [] { return text(build_options.external_stub_path); }},
      {"external_stub_size", [] { return number(build_options.external_stub_size); }},
      {"assume_yes", [] { return number(build_options.assume_yes); }},
      {"post_install_mode", [] { return number(post_install_mode); }},
      {"command_may_hold_options", [] { return number(command_may_hold_options); }},
  };
  return list;
}

}  // namespace

// The result holds copies as text, so later changes to the globals do not reach a snapshot already
// taken. Names in the table must be unique: a second entry with the same name would replace the
// first one's value.
SettingsFields settings_fields() {
  SettingsFields fields;
  for (const auto& [name, get] : getters()) fields[name] = get();
  return fields;
}

void reset_for_parse() {
  reset_build_settings();
  // Assigning a fresh object also covers options added to the struct later.
  build_options = BuildOptions{};
  // Has to follow reset_build_settings, which works on the same struct and could otherwise undo
  // it.
  build_settings.language = 1;
  // This flag and the next are globals outside both structs, so they are cleared one by one.
  post_install_mode = 0;
  command_may_hold_options = 0;
  // The path is not among the values in the table, so one left over from an earlier line would not
  // show up in a comparison.
  response_file_path.MakeEmpty();
}

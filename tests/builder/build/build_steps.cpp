// buildsteps: the build's steps before build_sfx, each run alone, and the
// build itself where its disk fails it, for the Python tests that hold the
// oracles (Info-ZIP, 7-Zip, Python's zipfile and zlib, mksfx.py). Every
// command prints one JSON object per result; boxes go to the recording
// seam (answered with Yes unless a command says otherwise) and are printed
// with it.
//
//   buildsteps scan [--wizard] [--assume-yes] FILE...
//       scans each archive as the validation does (its end records, then
//       its records from its start): the refusal's box, or what the scan
//       learned
//   buildsteps textblock OUT LINEFILE
//       the command line in LINEFILE parsed as the builder's start does
//       (German texts, then the checks after the parse and the opening
//       message), then the text block appended to OUT (created)
//   buildsteps stub INSTALLER LANGUAGE DECODERS OUT
//       the stub image the build chooses, written to OUT
//   buildsteps section STUB APPENDED OUT
//       the stub with the section header for APPENDED bytes behind it
//   buildsteps record FILE
//       a self-extracting file's record as the builder finds it, with the
//       check value recomputed
//   buildsteps build FAILS ANSWER LINEFILE
//       the unattended build of the command line in LINEFILE, parsed and
//       checked as the builder's start does, against the fake engine of
//       the tests; the first FAILS writes of the record fail as on a
//       write-protected disk (-1: every one) and the boxes answer ANSWER
//       (1 OK, 2 Cancel). The builder's exit code, the boxes and their
//       styles.
#include "build/archive_scan.h"
#include "build/build_settings.h"
#include "build/option_string.h"
#include "build/sfx_image.h"
#include "build/stub_choice.h"
#include "build/stub_variants.h"
#include "build/text_block.h"
#include "builder_main.h"
#include "command/command_line.h"
#include "command/text_files.h"
#include "engine_host/engine_binding.h"
#include "program.h"
#include "support/file_helpers.h"

#include "recording_seam.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

RecordingSeam seam;

// A JSON string of ANSI text: bytes above 127 as the Latin-1 characters
// of the same number (the builder's texts use no others).
std::string json(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c > 0x7E) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string json(const FidString& text) { return json(text.HasText() ? text.GetAnsi() : ""); }

std::string boxes_json() {
  std::string out = "[";
  for (const RecordedBox& box : seam.boxes) out += (out.size() > 1 ? "," : "") + json(box.text);
  seam.boxes.clear();
  return out + "]";
}

std::string styles_json() {
  std::string out = "[";
  for (const RecordedBox& box : seam.boxes)
    out += (out.size() > 1 ? "," : "") + std::to_string(box.style);
  return out + "]";
}

std::vector<uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool write_file(const char* path, const void* data, size_t size) {
  FILE* out = fopen(path, "wb");
  if (out == nullptr)
    return false;
  const bool written = fwrite(data, 1, size, out) == size;
  return fclose(out) == 0 && written;
}

void start_settings() {
  reset_build_settings();
  build_options = BuildOptions{};
  build_settings.language = 1;
  scan_state = ScanState{};
}

int scan(int argc, char** argv) {
  bool wizard = false, assume_yes = false;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--wizard") {
      wizard = true;
      continue;
    }
    if (arg == "--assume-yes") {
      assume_yes = true;
      continue;
    }
    start_settings();
    scan_state.for_wizard_page = wizard;
    build_options.assume_yes = assume_yes;
    scan_state.path = FidString(argv[i], CodePage::kAnsi);
    scan_state.handle = CreateFileA(argv[i], GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    bool refused = false;
    try {
      scan_end_records();
      scan_archive();
    } catch (int) {
      refused = true;
    }
    close_scan_handle();
    printf("{\"file\": %s, \"refused\": %s, \"boxes\": %s, \"encrypted\": %d, "
           "\"long_names\": %d, \"needed\": %d, \"total\": %u, \"end\": %u, \"command\": %s, "
           "\"isdel\": %d, \"setup_ins\": %d}\n",
           json(argv[i]).c_str(), refused ? "true" : "false", boxes_json().c_str(),
           build_settings.encrypted, build_options.long_names, build_options.needed_decoders,
           unsigned(build_options.total_size), unsigned(build_options.end_record_offset),
           json(build_settings.command).c_str(), scan_state.holds_isdel,
           scan_state.holds_setup_ins);
  }
  return 0;
}

// The command line in line_file parsed into fresh settings as the
// builder's start parses it; the parse's answer.
int32_t parse_line_file(const char* line_file) {
  std::vector<uint8_t> line = read_file(line_file);
  line.push_back(0);
  start_settings();
  return parse_options(FidString(reinterpret_cast<char*>(line.data()), CodePage::kAnsi));
}

int text_block(const char* out, const char* line_file) {
  const int32_t answer = parse_line_file(line_file);
  const bool ready = check_option_conflicts() && load_message_file(build_settings.archive);
  HANDLE file = CreateFileA(out, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                            nullptr);
  const uint32_t length = ready ? write_text_block(file) : 0;
  CloseHandle(file);
  char options[kOptionStringLimit + 1] = {};
  build_option_string(options, sizeof options);
  printf("{\"parse\": %d, \"length\": %u, \"options\": %s, \"flags\": %u, \"boxes\": %s}\n",
         int(answer), unsigned(length), json(options).c_str(),
         unsigned(sfx_flags(build_settings.add_section && !build_settings.spanning)),
         boxes_json().c_str());
  return 0;
}

int stub(const char* installer, const char* language, const char* decoders, const char* out) {
  start_settings();
  build_settings.installer = uint8_t(atoi(installer));
  build_settings.language = int16_t(atoi(language));
  build_options.needed_decoders = uint16_t(atoi(decoders));
  StubImage image;
  const bool loaded = load_stub_image(&image) && write_file(out, image.data, image.size);
  printf("{\"loaded\": %s, \"type\": %s, \"boxes\": %s}\n", loaded ? "true" : "false",
         json(stub_resource_type(build_settings.installer, build_settings.language,
                                 build_options.needed_decoders))
             .c_str(),
         boxes_json().c_str());
  return 0;
}

int section(const char* stub_path, const char* appended, const char* out) {
  std::vector<uint8_t> image = read_file(stub_path);
  const uint32_t size = uint32_t(image.size());
  uint32_t padding = 0;
  const bool added = add_section_header(image.data(), size, size,
                                        uint64_t(size) + strtoull(appended, nullptr, 10), &padding);
  write_file(out, image.data(), image.size());
  printf("{\"added\": %s, \"padding\": %u}\n", added ? "true" : "false", unsigned(padding));
  return 0;
}

int record(const char* path) {
  std::vector<uint8_t> file = read_file(path);
  const int64_t at = find_config_block(file.data(), uint32_t(file.size()));
  if (at < 0) {
    printf("{\"record\": -1}\n");
    return 0;
  }
  SfxConfigBlock block;
  memcpy(&block, file.data() + at, sizeof block);
  memset(file.data() + at + offsetof(SfxConfigBlock, crc), 0, sizeof block.crc);
  printf("{\"record\": %d, \"entry_point\": %u, \"crc_start\": %u, \"check\": %u}\n", int(at),
         unsigned(stub_entry_point(file.data(), uint32_t(file.size()))),
         unsigned(crc_start_offset(file.data(), uint32_t(file.size()))),
         unsigned(sfx_check_value(file.data(), block.archive_offset,
                                  (block.flags & SFX_SECTION_ADDED) != 0)));
  return 0;
}

int build(const char* fails, const char* answer, const char* line_file) {
  seam.failing_writes = atoi(fails);
  seam.box_answer = atoi(answer);
  int exit_code = kExitRefused;
  if (bind_engine(FidString(fake_engine_path("ok").c_str(), CodePage::kAnsi)) &&
      parse_line_file(line_file) == kParseBuild) {
    expand_path_wildcards(&build_settings.archive);
    if (check_option_conflicts() && load_message_file(build_settings.archive))
      exit_code = run_command_line_build();
  }
  release_engine();
  const std::string styles = styles_json();
  printf("{\"exit\": %d, \"failed_writes\": %d, \"styles\": %s, \"boxes\": %s}\n", exit_code,
         seam.failed_writes, styles.c_str(), boxes_json().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  program_instance = GetModuleHandleA(nullptr);
  seam.box_answer = IDYES;
  install_builder_seam(&seam);
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "scan")
    return scan(argc - 2, argv + 2);
  if (command == "textblock" && argc == 4)
    return text_block(argv[2], argv[3]);
  if (command == "stub" && argc == 6)
    return stub(argv[2], argv[3], argv[4], argv[5]);
  if (command == "section" && argc == 5)
    return section(argv[2], argv[3], argv[4]);
  if (command == "record" && argc == 3)
    return record(argv[2]);
  if (command == "build" && argc == 5)
    return build(argv[2], argv[3], argv[4]);
  fprintf(stderr, "usage: see build_steps.cpp\n");
  return 2;
}

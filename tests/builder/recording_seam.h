// A recording double of the builder seam: every box, help call and mail
// send is kept with its arguments, and the drive types, volume labels,
// Windows version, the display's depth and the code page come from the
// test's script. Boxes answer `box_answer`; writes fail as the test asks.
// A fixture (BuilderTest) installs it and points the builder's resource
// module at the test program, which carries the builder's string table.
#pragma once

#include "support/builder_seam.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

struct RecordedBox {
  HWND owner;
  std::string text;
  std::string caption;  // "(default)" for a null caption
  UINT style;
};

struct RecordedMail {
  HWND parent;
  uint32_t flags;
  std::string subject;
  std::string note;
  unsigned long recipients;
  std::vector<std::string> files;  // "path|name" of each attachment
};

struct RecordedHelp {
  HWND caller;
  std::string file;  // "(none)" for a null file
  UINT command;
  DWORD_PTR data;
};

class RecordingSeam : public BuilderSeam {
 public:
  int message_box(HWND owner, const char* text, const char* caption, UINT style) override;
  HWND html_help(HWND caller, const char* file, UINT command, DWORD_PTR data) override;
  bool load_mail(const char* library_path) override;
  uint32_t send_mail(HWND parent, MapiMessage* message, uint32_t flags) override;
  void release_mail() override;
  UINT drive_type(const char* root) override;
  bool volume_label(const char* root, char* label, uint32_t size) override;
  DWORD packed_version() override;
  bool version_info(OSVERSIONINFOEXA* info) override;
  int colour_depth(HDC dc) override;
  UINT ansi_code_page() override;
  bool write_file(HANDLE file, const void* data, uint32_t size) override;

  std::vector<RecordedBox> boxes;
  std::vector<RecordedHelp> help_calls;
  std::vector<std::string> mails;   // "load PATH", "send SUBJECT flags N", "release"
  std::vector<RecordedMail> sent;
  bool mail_loads = true;           // load_mail's answer
  int box_answer = IDOK;
  HWND help_window = nullptr;
  std::map<char, UINT> drive_types;  // missing letters: DRIVE_NO_ROOT_DIR
  std::map<char, std::string> labels;
  // The version: NT 10.0 unless a test sets another.
  DWORD platform = VER_PLATFORM_WIN32_NT;
  DWORD major = 10;
  DWORD minor = 0;
  // The display's depth, and what happens while it is asked for (the
  // wizard's picture asks in the middle of its load).
  int depth = 32;
  std::function<void()> on_colour_depth;
  UINT code_page = 1252;
  // The first `failing_writes` writes fail without writing (a negative
  // count: every one), as on a write-protected disk; the others write.
  int failing_writes = 0;
  int failed_writes = 0;
};

// The path of a fake engine of fake_engine.cpp ("ok", "v20" ...), built
// beside the test programs.
std::string fake_engine_path(const char* variant);

class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The texts of the boxes shown so far.
  std::vector<std::string> box_texts() const;

  RecordingSeam seam;
};

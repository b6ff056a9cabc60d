// The zip side's host for tests of the output and disk routines: every
// callback is recorded as a line (texts in UTF-8: "status 23 Lösche: a.txt",
// "box 17 Es befindet sich ...", "insert 2 A: Bitte legen ...", "disc 2 17"
// for disc_ui_event, its texts as "disc 4 Lösche CD-RW..."), the
// questions are answered by hooks the test sets (by default: OK, cancel
// for a part folder), and the messages come from the engine's own string
// table linked into the test program (engine_messages.rc).
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

class ZipHostRecorder {
 public:
  // Installs the callbacks (the zip side's string lookup answering none),
  // the string table and no request.
  ZipHostRecorder();
  ~ZipHostRecorder();
  ZipHostRecorder(const ZipHostRecorder&) = delete;
  ZipHostRecorder& operator=(const ZipHostRecorder&) = delete;

  std::function<int(const std::string& text, unsigned style)> box;
  std::function<int(int disk, const std::string& drive, const std::string& prompt)> insert_disk;
  std::function<int(const std::string& text)> insert_disk_text;
  // Writes the folder for the rest of the parts into answer (260 characters).
  std::function<int(int part, const std::string& folder, unsigned needed, int asked_before,
                    wchar_t* answer)>
      part_name;
  // Told each set_progress position (the run's reads go on meanwhile).
  std::function<void(unsigned position)> progress;
  // edit_entry_comment: the name and the comment it was given; the answer
  // is the new comment, or declined (null to the engine) without a hook.
  std::function<bool(const std::string& name, std::string* comment)> entry_comment;
  // poll_cancel answers 1 from its Nth call on (0: never).
  int cancel_from_poll = 0;

  std::vector<std::string> lines;
  // The recorded lines that start with prefix.
  std::vector<std::string> With(const std::string& prefix) const;
  // The engine's text of a message number, in UTF-8.
  static std::string Message(uint32_t number);
};

std::string ansi_to_utf8(const char* text);
std::string wide_to_utf8(const wchar_t* text);

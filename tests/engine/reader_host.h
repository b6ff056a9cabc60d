// The unzip side's host for the multi-part reader's tests, and the part
// files they read.
//
// ReaderHost installs the callbacks the reader calls. Each call is logged as
// one line, narrow text as the engine passes it:
//   "ask_for_disk N DRIVE PROMPT"     a disk prompt (N from 1)
//   "box FLAGS TEXT"                  a message box (flags in hex)
//   "locate N EXPECTED FOLDER NAME..." locate_part
//   "print TEXT", "coded CODE TEXT"   the run's lines
// and answered from what the test set: box_answers (then IDNO),
// on_ask_for_disk (by default 1: the disk is in), locate_answers (then 0:
// cancel). The program links the engine's own message table
// (engine_messages.rc), so the texts are the real ones.
//
// Part files are cut from one deterministic stream of bytes, so that any
// byte read can be checked against the place it came from.
#pragma once

#include "io/archive_reader.h"

#include "temp_folder.h"

#include <stdint.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

uint8_t stream_byte(uint64_t index);

struct PartFile {
  std::string name;  // relative to the folder; backslashes
  uint32_t size;
};

struct LocateAnswer {
  std::string folder;  // below the test's folder; empty keeps the one offered
  int position;
  int result = 1;
};

class ReaderHost {
 public:
  ReaderHost();
  ~ReaderHost();
  ReaderHost(const ReaderHost&) = delete;
  ReaderHost& operator=(const ReaderHost&) = delete;

  // Writes the parts as consecutive pieces of the stream; start(k) is the
  // stream index of part k's first byte.
  void write_parts(const std::vector<PartFile>& parts);
  uint64_t start(size_t part) const { return starts_.at(part); }
  std::string path(const std::string& relative) const { return folder.path() + relative; }
  // Rewrites a file with the bytes of the stream from index on.
  void rewrite(const std::string& relative, uint64_t index, uint32_t size);

  // Opens archive_reader on the file (mode 0x8000, share 0x40), its end
  // record on part last.
  ArchiveReader* open(const std::string& relative, uint64_t last);
  // True when the input buffer's unread bytes are the stream from index on.
  bool input_is_stream_from(uint64_t index) const;

  TempFolder folder;
  std::vector<std::string> log;
  std::deque<int> box_answers;
  // Called before each box is answered, with its count from 1.
  std::function<void(int call)> on_box;
  int box_calls = 0;
  std::function<int(int disk)> on_ask_for_disk;
  std::deque<LocateAnswer> locate_answers;
  // Called before each answer of locate_part with its count from 1 (the
  // test changes the "medium" there).
  std::function<void(int call)> on_locate;
  int locate_calls = 0;

 private:
  std::vector<uint64_t> starts_;
};

// The first pass of an extraction over the archive's directory: every
// central header with its name, extra field and comment, each entry kept
// by add_central_entry; the list is then rewound. What goes wrong is a
// test failure.
void read_central_directory(ReaderHost& host, const std::string& file);

// Reads the whole file; empty when it cannot be read.
std::string file_bytes(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

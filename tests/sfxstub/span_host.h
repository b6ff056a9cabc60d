// The test double of the stub's disk seam and of the frame services that
// sfxspan.cpp uses: a drive whose disks the test lays out, a user who
// answers the questions from a script, and fatal errors that return to a
// recovery point the test sets.
//
// The drive holds one disk at a time; the part file of the inserted disk
// is written into a folder of the real file system (under the name the
// stub builds from its own path) whenever the stub reads the label after a
// change, so that the stub opens and reads real files. The user inserts a
// disk while answering a question (the `insert` of an answer).
#pragma once

#include <string>
#include <vector>

#include "sfxspan.h"

namespace span_host {

struct Disk {
  std::string label;  // empty: no label
  std::string file;   // the part file's name on the disk ("SETUP.ZIP")
  std::string content;
};

struct Answer {
  int button;
  int insert;  // disk to insert before answering (index into disks), or -1
};

struct Question {
  std::string text;
  UINT buttons;
};

struct Drive {
  std::string folder;  // Windows path of the folder that plays the drive's root
  std::vector<Disk> disks;
  int inserted = 0;
  std::vector<Answer> answers;  // taken in order; when used up, Cancel
  std::vector<Question> asked;
  std::vector<std::string> roots_read;  // the roots the labels were read from
};

extern Drive drive;
// Set by the doubles of the frame's failures.
extern bool header_corrupt;
extern int read_error_place;   // 0 when none
extern int internal_error_line;  // 0 when none
extern std::string fatal_text;

// Prepares a drive in a fresh folder; the stub's own path becomes
// folder\own_name.
void reset(const std::vector<Disk>& disks, const char* own_name = "SETUP.EXE");

// Runs f under a recovery point; the value a fatal error returned with
// (2, or 99 for an internal error), or 0 when f returned.
int recovered(void (*f)(void* context), void* context);

template <class F>
int recovered(F f) {
  return recovered([](void* c) { (*static_cast<F*>(c))(); }, &f);
}

}  // namespace span_host

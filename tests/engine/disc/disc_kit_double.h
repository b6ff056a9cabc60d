// A DiscKit scripted by the test: devices, medium, answers and the status
// sequence. The script outlives the writer that owns the double, so a test
// reads the double's log after the writer is gone. A started burn or erase
// ends when the test calls finish(): the double's own thread then calls
// the completion, as the system's kit does from its threads.
#pragma once

#include "disc/disc_kit.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

struct KitDeviceDouble {
  std::wstring description;
  bool usable = true;
};

struct DiscKitScript {
  DiscKitScript();
  ~DiscKitScript();
  DiscKitScript(const DiscKitScript&) = delete;
  DiscKitScript& operator=(const DiscKitScript&) = delete;

  std::vector<KitDeviceDouble> devices;
  bool select_succeeds = true;
  bool medium_ready = true;
  bool lock_succeeds = true;
  bool unlock_succeeds = true;
  bool load_succeeds = true;
  bool eject_succeeds = true;
  bool sessions_readable = true;
  int sessions = 0;
  int medium_code = 2;  // CD-R
  bool writable = true;
  bool erasable = false;
  uint32_t total_blocks = 0;
  uint32_t free_blocks = 0;
  // The status answers in turn; once used up, idle_status.
  std::deque<uint16_t> statuses;
  uint16_t idle_status = 0;
  uint16_t max_write_speed = 7056;
  uint16_t read_speed = 1411;
  uint16_t write_speed = 7056;
  // Speeds the drive takes; another request leaves its speed as it was.
  std::vector<uint16_t> accepted_speeds;
  bool option_sticks = true;
  bool add_succeeds = true;
  bool import_succeeds = true;
  bool layout_succeeds = true;
  uint32_t image_blocks = 0;
  uint32_t blocks_written = 0;
  bool burn_starts = true;
  bool erase_starts = true;

  // Every call as a line ("select 1", "speeds 1411 706", "erase full").
  std::vector<std::string> log;
  // The id of the thread that called the last completion.
  DWORD completion_thread = 0;

  // Ends the running burn or erase with the kit's result and waits until
  // its completion has returned.
  void finish(int32_t result);

  // The running start, kept while it waits for finish().
  DiscKitCompletion done = nullptr;
  void* context = nullptr;
  int32_t result = 0;
  HANDLE go = nullptr;
  HANDLE thread = nullptr;
};

std::unique_ptr<DiscKit> make_disc_kit_double(DiscKitScript& script);

// One run's disc writing: preparing each disc, erasing a rewritable one,
// burning a part and aborting a burn, through the host's TkDiscWriter. The
// run state of the cycle lives here; disc_output.cpp makes one current for
// a request with a disc block.
#pragma once

#include "disc/disc_media.h"
#include "disc/disc_times.h"
#include "tkarc.h"

#include "fidstring.h"

#include <windows.h>

#include <stdint.h>

class DiscCycle {
 public:
  // Takes the block's writer for the archive (its drive is the disc drive);
  // false when the writer refuses the drive.
  bool start(DiscWriteBlock* block, const FidString& archive);
  void set_work_copy(const FidString& work_copy) { work_copy_ = work_copy; }
  bool one_disc_only() const;

  uint64_t prepare(uint32_t number, uint64_t free_bytes);
  bool erase();
  int32_t burn(uint32_t number, bool last);
  // The block's status when the run ends with it still at 1100 or 1101:
  // the writer's last error.
  void settle_status();
  // Unlocks a tray the cycle locked and forgets the writer.
  void finish();

 private:
  void set_speed();
  void take_medium();
  const char* medium_name() const { return media_type_name(medium_type_); }
  bool add_image_folders(FidString* disc_folder);
  void follow_timed_step(int32_t state, DiscStep step, uint32_t line_message,
                         uint32_t cancel_message);
  void wait_for_medium();
  bool wait_for_archive();
  [[noreturn]] void abort_burn();
  void unlock_tray();
  void notify_drive_changed(bool update_folder) const;

  using ChangeNotifyFn = void(WINAPI*)(LONG, UINT, LPCVOID, LPCVOID);

  TkDiscWriter* writer_ = nullptr;
  DiscWriteBlock* block_ = nullptr;
  FidString archive_;
  FidString drive_;           // "E:", the archive's drive
  FidString work_copy_;
  int32_t medium_type_ = kMediumUnknown;
  bool tray_locked_ = false;
  uint32_t blocks_left_ = 0;   // GetProgress's reading at the end of the previous burn
  char prompt_[512] = {};     // why the last disc was not taken, before the next prompt
  uint64_t divisor_ = 1;      // blocks per step of the disc progress
  HMODULE shell_ = nullptr;
  ChangeNotifyFn change_notify_ = nullptr;
};

// The seam between the kit-based disc writer (kit_disc_writer.h) and the
// burning service under it.
//
// A DiscKit holds one device selection, one disc image and the image's
// burn: the system's kit (system_disc_kit.cpp) drives Windows' own burning
// service, bound at run time; tests use a scripted double
// (tests/engine/disc/disc_kit_double.h), since nothing here burns discs and
// Wine has no such service. Every call but the completions runs on the
// caller's thread and never throws; a failure is an answer (false, 0),
// never a report. A burn or an erase runs on the kit's own threads and ends
// with one call of its completion there.
#pragma once

#include <windows.h>

#include <stdint.h>

class FidString;

// (the kit's result: 0 success, context of the start).
using DiscKitCompletion = void(WINAPI*)(int32_t result, void* context);

class DiscKit {
 public:
  virtual ~DiscKit() = default;

  // Devices. The description names the device and ends with a comma, the
  // drive letter and a colon ("Vendor Product,E:").
  virtual int device_count() = 0;
  virtual bool select_device(uint8_t index) = 0;
  // The selected device can burn.
  virtual bool device_usable() = 0;
  virtual bool device_description(FidString& out) = 0;

  // The selected device's medium.
  virtual bool medium_ready() = 0;
  virtual bool lock_medium() = 0;
  virtual bool unlock_medium() = 0;
  virtual bool load_medium() = 0;
  virtual bool eject_medium() = 0;
  // The complete sessions on the medium.
  virtual bool session_count(int* count) = 0;
  // The medium's code: 1 and 13 CD-ROM, 2 CD-R, 3 CD-RW, 4 DVD-ROM, 5 DVD-R,
  // 6 DVD-RAM, 7 to 9 DVD-RW, 10 DVD+RW, 11 and 12 DVD+R, 14 DD CD-R,
  // 15 DD CD-RW; anything else: not known.
  virtual int medium_code() = 0;
  virtual bool medium_writable() = 0;
  virtual bool medium_erasable() = 0;
  // In blocks of 2,048 bytes.
  virtual uint32_t total_blocks() = 0;
  virtual uint32_t free_blocks() = 0;

  // 0 when idle; else what the kit is busy with: 1 writing, 2 erasing,
  // 4 closing the session, others its own steps.
  virtual uint16_t status() = 0;

  // Speeds in kB/s.
  virtual uint16_t write_speed() = 0;
  virtual uint16_t max_write_speed() = 0;
  virtual uint16_t read_speed() = 0;
  virtual bool set_speeds(uint16_t read, uint16_t write) = 0;

  // The image and its options.
  virtual bool image_option() = 0;
  virtual void set_image_option(bool flag) = 0;
  virtual bool add_folder(const FidString& name, const FidString& disc_folder) = 0;
  virtual bool add_path(const FidString& source, const FidString& disc_folder) = 0;
  virtual void clear_tree() = 0;
  // Empty: no label.
  virtual void set_label(const char* label) = 0;
  // Takes the medium's last session into the image under the root "\".
  virtual bool import_last_session() = 0;
  virtual void enable_underrun_protection() = 0;
  virtual void enable_power_calibration() = 0;
  virtual void set_close_session(bool close) = 0;
  virtual bool lay_out_image() = 0;
  virtual uint32_t image_blocks() = 0;

  // Burning and erasing.
  virtual uint32_t blocks_written() = 0;
  virtual bool start_burn(DiscKitCompletion done, void* context) = 0;
  virtual bool start_erase(bool full, DiscKitCompletion done, void* context) = 0;
  virtual void abort_burn() = 0;
};

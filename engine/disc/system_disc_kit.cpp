// The system's DiscKit. Where Windows has no burning service, a kit
// without devices: the writer on it finds no recorder.
#include "disc/kit_disc_writer.h"

namespace {

class AbsentDiscKit : public DiscKit {
 public:
  int device_count() override { return 0; }
  bool select_device(uint8_t) override { return false; }
  bool device_usable() override { return false; }
  bool device_description(FidString&) override { return false; }
  bool medium_ready() override { return false; }
  bool lock_medium() override { return false; }
  bool unlock_medium() override { return false; }
  bool load_medium() override { return false; }
  bool eject_medium() override { return false; }
  bool session_count(int*) override { return false; }
  int medium_code() override { return 0; }
  bool medium_writable() override { return false; }
  bool medium_erasable() override { return false; }
  uint32_t total_blocks() override { return 0; }
  uint32_t free_blocks() override { return 0; }
  uint16_t status() override { return 0; }
  uint16_t write_speed() override { return 0; }
  uint16_t max_write_speed() override { return 0; }
  uint16_t read_speed() override { return 0; }
  bool set_speeds(uint16_t, uint16_t) override { return false; }
  bool image_option() override { return option_; }
  void set_image_option(bool flag) override { option_ = flag; }
  bool add_folder(const FidString&, const FidString&) override { return false; }
  bool add_path(const FidString&, const FidString&) override { return false; }
  void clear_tree() override {}
  void set_label(const char*) override {}
  bool import_last_session() override { return false; }
  void enable_underrun_protection() override {}
  void enable_power_calibration() override {}
  void set_close_session(bool) override {}
  bool lay_out_image() override { return false; }
  uint32_t image_blocks() override { return 0; }
  uint32_t blocks_written() override { return 0; }
  bool start_burn(DiscKitCompletion, void*) override { return false; }
  bool start_erase(bool, DiscKitCompletion, void*) override { return false; }
  void abort_burn() override {}

 private:
  bool option_ = false;
};

}  // namespace

std::unique_ptr<DiscKit> make_system_disc_kit() {
  return std::unique_ptr<DiscKit>(new AbsentDiscKit());
}

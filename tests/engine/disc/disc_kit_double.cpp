/*
 * Answers for the disc kit from a DiscKitScript that the test owns and may change between calls.
 * Calls that act on the drive or the image add a line to the script's log, while plain queries
 * such as medium_ready() leave none. A burn or erase starts a thread that blocks on the script's
 * event; finish() hands it the result, lets it call the completion and waits for its end. The
 * double refers to the script without owning it, so the script has to outlive the double.
 */
#include "disc_kit_double.h"

#include "fidstring.h"

#include <algorithm>

namespace {

class DiscKitDouble : public DiscKit {
 public:
  explicit DiscKitDouble(DiscKitScript& script) : s_(script) {}
  ~DiscKitDouble() override {
    note("destroy");
    // A burn left running ends with the kit, while its completion's
    // context (the writer's) still exists.
    s_.finish(1);
  }

  int device_count() override { return int(s_.devices.size()); }
  // The request is logged even when it is refused, and a refusal keeps the former selection: with
  // one device, selected, index 1 returns false and selected_ stays 0.
  bool select_device(uint8_t index) override {
    note("select " + std::to_string(index));
    if (!s_.select_succeeds || index >= s_.devices.size()) return false;
    selected_ = index;
    return true;
  }
  bool device_usable() override { return selected_ >= 0 && s_.devices[selected_].usable; }
  bool device_description(FidString& out) override {
    if (selected_ < 0) return false;
    out = s_.devices[selected_].description.c_str();
    return true;
  }

  bool medium_ready() override { return s_.medium_ready; }
  bool lock_medium() override { return answer("lock", s_.lock_succeeds); }
  bool unlock_medium() override { return answer("unlock", s_.unlock_succeeds); }
  bool load_medium() override { return answer("load", s_.load_succeeds); }
  bool eject_medium() override { return answer("eject", s_.eject_succeeds); }
  bool session_count(int* count) override {
    if (!s_.sessions_readable) return false;
    *count = s_.sessions;
    return true;
  }
  int medium_code() override { return s_.medium_code; }
  bool medium_writable() override { return s_.writable; }
  bool medium_erasable() override { return s_.erasable; }
  uint32_t total_blocks() override { return s_.total_blocks; }
  uint32_t free_blocks() override { return s_.free_blocks; }

  // Asking uses up an answer: with statuses {4, 1} and idle_status 0, the calls give 4, 1, 0, 0.
  uint16_t status() override {
    note("status");
    if (s_.statuses.empty()) return s_.idle_status;
    uint16_t status = s_.statuses.front();
    s_.statuses.pop_front();
    return status;
  }

  uint16_t write_speed() override { return s_.write_speed; }
  uint16_t max_write_speed() override { return s_.max_write_speed; }
  uint16_t read_speed() override { return s_.read_speed; }
  // Returns true even for a speed that is not in the list, so a caller learns the outcome only by
  // reading write_speed() back.
  bool set_speeds(uint16_t read, uint16_t write) override {
    note("speeds " + std::to_string(read) + " " + std::to_string(write));
    if (std::find(s_.accepted_speeds.begin(), s_.accepted_speeds.end(), write) !=
        s_.accepted_speeds.end())
      s_.write_speed = write;
    return true;
  }

  bool image_option() override { return option_; }
  void set_image_option(bool flag) override {
    if (s_.option_sticks) option_ = flag;
  }
  bool add_folder(const FidString& name, const FidString& disc_folder) override {
    return answer("folder " + narrow(name) + " in " + narrow(disc_folder), s_.add_succeeds);
  }
  bool add_path(const FidString& source, const FidString& disc_folder) override {
    return answer("path " + narrow(source) + " in " + narrow(disc_folder), s_.add_succeeds);
  }
  void clear_tree() override { note("clear"); }
  void set_label(const char* label) override { note(std::string("label '") + label + "'"); }
  bool import_last_session() override { return answer("import", s_.import_succeeds); }
  void enable_underrun_protection() override { note("underrun protection"); }
  void enable_power_calibration() override { note("power calibration"); }
  void set_close_session(bool close) override { note(close ? "close" : "leave open"); }
  bool lay_out_image() override { return answer("layout", s_.layout_succeeds); }
  uint32_t image_blocks() override { return s_.image_blocks; }

  uint32_t blocks_written() override { return s_.blocks_written; }
  bool start_burn(DiscKitCompletion done, void* context) override {
    return start("burn", s_.burn_starts, done, context);
  }
  bool start_erase(bool full, DiscKitCompletion done, void* context) override {
    return start(full ? "erase full" : "erase quick", s_.erase_starts, done, context);
  }
  void abort_burn() override { note("abort"); }

 private:
  void note(const std::string& line) { s_.log.push_back(line); }
  bool answer(const std::string& line, bool result) {
    note(line);
    return result;
  }
  // Cuts each wide character to one char, which keeps ASCII names as they are; a null buffer gives
  // an empty string.
  static std::string narrow(const FidString& text) {
    std::string out;
    for (const wchar_t* p = text.GetData(); p != nullptr && *p != 0; p++) out += char(*p);
    return out;
  }
  static DWORD WINAPI run(void* parameter) {
    DiscKitScript& s = *static_cast<DiscKitScript*>(parameter);
    WaitForSingleObject(s.go, INFINITE);
    s.completion_thread = GetCurrentThreadId();
    s.done(s.result, s.context);
    return 0;
  }
  // The line is logged before the refusal, so a start that fails still shows in the log.
  bool start(const std::string& line, bool starts, DiscKitCompletion done, void* context) {
    note(line);
    // Like the system's kit, one burn or erase at a time.
    if (!starts || s_.thread != nullptr) return false;
    // The new thread reads these fields, so they are set before it exists.
    s_.done = done;
    s_.context = context;
    // The event is manual-reset and stays set after finish(); without the reset a second start
    // would complete at once.
    ResetEvent(s_.go);
    s_.thread = CreateThread(nullptr, 0, run, &s_, 0, nullptr);
    return s_.thread != nullptr;
  }

  DiscKitScript& s_;
  int selected_ = -1;
  bool option_ = false;
};

}  // namespace

DiscKitScript::DiscKitScript() : go(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

DiscKitScript::~DiscKitScript() { CloseHandle(go); }

// Without a running start this does nothing, so the double's destructor can call it in any state.
// The result is stored before the event is set, because the thread reads it on waking. Called from
// the completion itself, it would wait for its own thread without end. Clearing the handle lets
// the next start through.
void DiscKitScript::finish(int32_t kit_result) {
  if (thread == nullptr) return;
  result = kit_result;
  SetEvent(go);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  thread = nullptr;
}

std::unique_ptr<DiscKit> make_disc_kit_double(DiscKitScript& script) {
  return std::unique_ptr<DiscKit>(new DiscKitDouble(script));
}

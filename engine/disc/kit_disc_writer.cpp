// The kit-based disc writer (see kit_disc_writer.h).
#include "disc/kit_disc_writer.h"

#include "frame/regint.h"

#include "check.h"

#include <string.h>
#include <time.h>

namespace {

// Puts drive selection, error codes and waiting on top of a DiscKit. The usable drives are listed
// once, at construction, and many calls need one of them selected first. StartBurn lays out the
// image that AddFolder and AddPath filled and starts the kit's threads; their completion stores
// the result and sets an event, for which WaitBurn waits. Erasing follows the same pattern with
// its own event. Calls that fail usually leave a code for LastError.
const char kSourceName[] = "kit_disc_writer";

// A start that the kit does not show as busy yet counts as starting for
// this long: the kit takes a moment to report a burn or an erase it began.
constexpr int64_t kStartingSeconds = 4;
// How often the destructor looks whether the kit has finished.
constexpr DWORD kBusyPollMs = 250;

int64_t system_seconds() { return _time64(nullptr); }

// The medium type of a kit's medium code.
int medium_type_of(int code) {
  // Only the low byte counts: 0x103 is read as 3, a CD-RW.
  switch (code & 0xFF) {
    case 1:
    case 13:
      return kMediumCdRom;
    case 4:
      return kMediumDvdRom;
    case 2:
      return kMediumCdR;
    case 3:
      return kMediumCdRw;
    case 14:
      return kMediumDdCdR;
    case 15:
      return kMediumDdCdRw;
    case 5:
      return kMediumDvdR;
    case 7:
    case 8:
    case 9:
      return kMediumDvdRw;
    case 11:
    case 12:
      return kMediumDvdPlusR;
    case 10:
      return kMediumDvdPlusRw;
    case 6:
      return kMediumDvdRam;
    default:
      return kMediumUnknown;
  }
}

// The drive letter that a device's description ends with: the character
// right after its first comma, when a colon follows it; else 0.
wchar_t drive_letter_of(const FidString& description) {
  // In "Vendor Product,E:" the comma is at index 14, so the letter is taken from 15 and the colon
  // checked at 16.
  int comma = description.FindChar(L',', 0);
  if (comma < 0 || comma + 2 > description.GetLength()) return 0;
  wchar_t letter = description[comma + 1];
  if (letter >= L'a' && letter <= L'z') letter = wchar_t(letter - L'a' + L'A');
  if (letter < L'A' || letter > L'Z' || description[comma + 2] != L':') return 0;
  return letter;
}

OwnedHandle make_signalled_event() {
  // Manual-reset and signalled from the start: a wait with nothing started returns at once, and
  // the end of a step can be waited for more than once.
  OwnedHandle event(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  TK_API_CHECK(event.IsOpen());
  return event;
}

}  // namespace

KitDiscWriter::KitDiscWriter() : KitDiscWriter(make_system_disc_kit()) {}

KitDiscWriter::KitDiscWriter(std::unique_ptr<DiscKit> kit, Clock clock)
    : kit_(std::move(kit)), clock_(clock != nullptr ? clock : system_seconds) {
  burn_.event = make_signalled_event();
  erase_.event = make_signalled_event();
  int devices = kit_->device_count();
  // The kit takes a device index of one byte, so devices past 255 are not looked at.
  for (int index = 0; index < devices && index <= 0xFF; index++) {
    if (!kit_->select_device(uint8_t(index)) || !kit_->device_usable()) continue;
    FidString description;
    if (!kit_->device_description(description)) continue;
    wchar_t letter = drive_letter_of(description);
    // Positions in drives_ can differ from the kit's indexes: when device 0 is not usable, device
    // 1 becomes drive 0. The kit's index is therefore stored with the letter, and SelectDrive maps
    // back through it.
    if (letter != 0) drives_.push_back({uint32_t(index), letter});
  }
}

KitDiscWriter::~KitDiscWriter() {
  if (tray_locked_) UnlockTray();
  // The kit may not go while its threads still burn or erase.
  while (kit_->status() != 0) Sleep(kBusyPollMs);
  // The kit goes first, while both completions and their events still exist, because its threads
  // were given pointers to them.
  kit_.reset();
  TK_ASSERT(burn_.event.IsOpen() && erase_.event.IsOpen());
}

// Selection.

int KitDiscWriter::DriveCount() { return int(drives_.size()); }

bool KitDiscWriter::HasDrives() { return !drives_.empty(); }

bool KitDiscWriter::DriveName(int index, FidString& out) {
  // With no drives at all the answer is a plain false, and last_error_ keeps its earlier code.
  if (drives_.empty()) return false;
  if (index < 0 || index >= int(drives_.size())) return SetError(kDiscErrorDriveIndex, false);
  wchar_t name[] = {drives_[index].letter, L':', 0};
  out = name;
  return true;
}

bool KitDiscWriter::FirstDriveName(FidString& out) { return DriveName(0, out); }

bool KitDiscWriter::SelectDrive(int index) {
  if (drives_.empty()) return false;
  if (index < 0 || index >= int(drives_.size())) return SetError(kDiscErrorDriveIndex, false);
  // The kit unlocks whichever device it has selected, so the old drive's tray must be released
  // before the selection moves on.
  if (tray_locked_ && selected_ != -1 && selected_ != index) UnlockTray();
  if (!kit_->select_device(uint8_t(drives_[index].device))) {
    selected_ = -1;
    return SetError(kDiscErrorSelectDrive, false);
  }
  selected_ = index;
  return true;
}

bool KitDiscWriter::SelectDriveByPath(FidString path) {
  if (drives_.empty()) return false;
  if (!path.HasText()) return SetError(kDiscErrorNoDriveForPath, false);
  // Only the first character is compared: "e:\backup" selects the drive listed as E.
  wchar_t letter = path[0];
  if (letter >= L'a' && letter <= L'z') letter = wchar_t(letter - L'a' + L'A');
  for (size_t index = 0; index < drives_.size(); index++) {
    if (drives_[index].letter == letter) return SelectDrive(int(index));
  }
  return SetError(kDiscErrorNoDriveForPath, false);
}

bool KitDiscWriter::IsDriveSelected() { return selected_ != -1; }

bool KitDiscWriter::require_selection() {
  return selected_ != -1 || SetError(kDiscErrorNoDriveSelected, false);
}

// Tray and medium.

bool KitDiscWriter::LockTray() {
  if (!require_selection()) return false;
  if (!kit_->medium_ready()) return SetError(kDiscErrorNoMedium, false);
  if (!kit_->lock_medium()) return SetError(kDiscErrorLockTray, false);
  tray_locked_ = true;
  return true;
}

bool KitDiscWriter::UnlockTray() {
  if (!require_selection()) return false;
  // Cleared before the kit is asked, so the flag is down even when the unlock fails; the
  // destructor and Eject then do not ask again.
  tray_locked_ = false;
  return kit_->unlock_medium() || SetError(kDiscErrorUnlockTray, false);
}

bool KitDiscWriter::CloseTray() {
  if (!require_selection()) return false;
  return kit_->load_medium() || SetError(kDiscErrorCloseTray, false);
}

bool KitDiscWriter::Eject() {
  if (!require_selection()) return false;
  if (tray_locked_ && !UnlockTray()) return false;
  return kit_->eject_medium() || SetError(kDiscErrorEject, false);
}

// A failure of the kit itself is returned without a code; only a missing selection sets
// last_error_.
bool KitDiscWriter::SessionCount(int* count) {
  if (!require_selection()) return false;
  return kit_->session_count(count);
}

bool KitDiscWriter::MediaType(int* type) {
  if (!require_selection()) return false;
  *type = medium_type_of(kit_->medium_code());
  return true;
}

bool KitDiscWriter::IsMediaReady() { return require_selection() && kit_->medium_ready(); }

// No selection, no ready medium and an unlisted medium code all give kMediumUnknown, so the type
// checks below answer false for each of them.
int KitDiscWriter::MediaTypeIfReady() {
  int type = kMediumUnknown;
  if (!IsMediaReady() || !MediaType(&type)) return kMediumUnknown;
  return type;
}

bool KitDiscWriter::IsUsableMedia() { return kit_->medium_writable() || kit_->medium_erasable(); }

bool KitDiscWriter::IsSupportedMedia() {
  int type = MediaTypeIfReady();
  return type == kMediumCdR || type == kMediumCdRw || type == kMediumDvdR ||
         type == kMediumDvdPlusR;
}

bool KitDiscWriter::IsRewritableMedia() {
  int type = MediaTypeIfReady();
  return type == kMediumCdRw || type == kMediumDdCdRw || type == kMediumDvdRw ||
         type == kMediumDvdPlusRw || type == kMediumDvdRam;
}

bool KitDiscWriter::GetCapacity(uint32_t* block_size, uint32_t* total_blocks,
                                uint64_t* total_bytes, uint32_t* free_blocks,
                                uint64_t* free_bytes) {
  uint32_t total = kit_->total_blocks();
  uint32_t free = kit_->free_blocks();
  // A user whose discs hold less than the drive reports (or who wants
  // smaller parts) names their size in megabytes.
  int32_t fixed_megabytes = profile_int("CDWR", "FixedCDSize", 0, "tarlok32.ini");
  if (fixed_megabytes > 0) {
    // With blocks of 2,048 bytes a megabyte is 512 blocks, so a setting of 650 caps the total at
    // 332,800 blocks. The product is taken in 64 bits so that a large setting cannot wrap; the
    // cast back is reached only when the cap is below the 32-bit total.
    uint64_t cap = uint64_t(fixed_megabytes) * (1024 * 1024 / kDiscBlockSize);
    if (total > cap) total = uint32_t(cap);
    // A blank disc's free space would otherwise stay above the reduced total. A part-filled disc
    // with less free than the cap keeps the kit's figure.
    if (free > total) free = total;
  }
  if (block_size != nullptr) *block_size = kDiscBlockSize;
  if (total_blocks != nullptr) *total_blocks = total;
  if (total_bytes != nullptr) *total_bytes = uint64_t(total) * kDiscBlockSize;
  if (free_blocks != nullptr) *free_blocks = free;
  if (free_bytes != nullptr) *free_bytes = uint64_t(free) * kDiscBlockSize;
  return true;
}

// The image.

bool KitDiscWriter::ClearImage() {
  kit_->clear_tree();
  return true;
}

bool KitDiscWriter::ReservedOperation() { return false; }

bool KitDiscWriter::AddFolder(FidString name, FidString disc_folder) {
  return kit_->add_folder(name, disc_folder) || SetError(kDiscErrorAddToImage, false);
}

bool KitDiscWriter::AddPath(FidString source, FidString disc_folder) {
  return kit_->add_path(source, disc_folder) || SetError(kDiscErrorAddToImage, false);
}

bool KitDiscWriter::SetVolumeLabel(const char* label) {
  label_.reset();
  if (label == nullptr || label[0] == '\0') {
    kit_->set_label("");
    return true;
  }
  size_t size = strlen(label) + 1;
  // The writer keeps its own copy, so the pointer given to the kit stays valid until the next
  // label even if the caller's text is gone.
  label_.reset(new char[size]);
  memcpy(label_.get(), label, size);
  kit_->set_label(label_.get());
  return true;
}

bool KitDiscWriter::SetImageOption(bool flag) {
  if (!require_selection()) return false;
  kit_->set_image_option(flag);
  TK_ASSERT(kit_->image_option() == flag);
  return true;
}

// Erasing and burning.

void WINAPI KitDiscWriter::complete(int32_t result, void* context) {
  Completion* completion = static_cast<Completion*>(context);
  // Runs on a kit thread. The result is stored before the event is set, so a waiter that wakes up
  // reads the finished value.
  completion->succeeded = result == 0 ? 1 : 0;
  SetEvent(completion->event.Get());
}

// Must come before the kit's start call: the completion may run before that call returns, and a
// reset after it would wipe out the signal and leave the wait hanging.
void KitDiscWriter::arm(Completion& completion) {
  completion.succeeded = 0;
  ResetEvent(completion.event.Get());
}

uint32_t KitDiscWriter::wait(Completion& completion, uint32_t milliseconds, int* error,
                             int failure_code) {
  DWORD result = WaitForSingleObject(completion.event.Get(), milliseconds);
  // On a timeout *error is left untouched, so callers must look at the return value first. A
  // failed step is reported through *error alone; last_error_ does not change here.
  if (result != WAIT_OBJECT_0) return result;
  *error = completion.succeeded != 0 ? 0 : failure_code;
  return WAIT_OBJECT_0;
}

bool KitDiscWriter::StartErase(bool quick) {
  if (!kit_->medium_erasable()) return SetError(kDiscErrorNotErasable, false);
  arm(erase_);
  // The kit's flag means a full erase, the opposite of quick.
  if (!kit_->start_erase(!quick, complete, &erase_)) return SetError(kDiscErrorEraseStart, false);
  state_ = kDiscStateStarting;
  start_time_ = clock_();
  return true;
}

uint32_t KitDiscWriter::WaitErase(uint32_t milliseconds, int* error) {
  return wait(erase_, milliseconds, error, kDiscErrorEraseFailed);
}

bool KitDiscWriter::StartBurn(uint32_t* blocks, bool close_session) {
  *blocks = 0;
  if (!kit_->medium_writable()) return SetError(kDiscErrorNotWritable, false);
  if (!require_selection()) return false;
  int sessions = 0;
  // A disc that already holds sessions has its last one taken into the image before the layout.
  // When the count cannot be read, the burn goes on without an import.
  if (kit_->session_count(&sessions) && sessions > 0 && !kit_->import_last_session())
    return SetError(kDiscErrorImportSessions, false);
  kit_->set_close_session(close_session);
  kit_->enable_underrun_protection();
  kit_->enable_power_calibration();
  state_ = kDiscStateLayingOut;
  if (!kit_->lay_out_image()) return SetError(kDiscErrorLayOut, false);
  // Known only after the layout. The caller gets it as the total against which GetProgress's
  // written blocks can be measured.
  image_blocks_ = kit_->image_blocks();
  *blocks = image_blocks_;
  arm(burn_);
  if (!kit_->start_burn(complete, &burn_)) return SetError(kDiscErrorBurnStart, false);
  state_ = kDiscStateStarting;
  start_time_ = clock_();
  return true;
}

// A burn that ends unsuccessfully after Abort reports the abort rather than a general burn
// failure, told apart by the code that Abort left in last_error_.
uint32_t KitDiscWriter::WaitBurn(uint32_t milliseconds, int* error) {
  return wait(burn_, milliseconds, error,
              last_error_ == kDiscErrorAborted ? kDiscErrorAborted : kDiscErrorBurnFailed);
}

int KitDiscWriter::GetState() {
  uint16_t status = kit_->status();
  // Three seconds after a start, an idle kit still counts as starting; from the fourth second on
  // it counts as idle. Without this, a caller polling right after StartBurn could take the burn
  // for finished.
  if (status == 0 && state_ == kDiscStateStarting && clock_() - start_time_ < kStartingSeconds)
    return state_;
  if (status >= 1 && status <= 5)
    state_ = status;
  else if (status == 6 || status == 8)
    state_ = 6;
  else if (status == 7)
    state_ = 7;
  else
    state_ = kDiscStateIdle;
  return state_;
}

int KitDiscWriter::LastError() { return last_error_; }

uint32_t KitDiscWriter::GetProgress() { return kit_->blocks_written(); }

// Acts only while the kit is writing; during the layout, an erase or the closing of the session it
// returns false and changes nothing. On success it returns true and still records a code, which
// WaitBurn needs.
bool KitDiscWriter::Abort() {
  if (GetState() != kDiscStateWriting) return false;
  kit_->abort_burn();
  return SetError(kDiscErrorAborted, true);
}

// Speeds.

bool KitDiscWriter::MaxWriteSpeed(uint16_t* speed) {
  if (!require_selection()) return false;
  *speed = kit_->max_write_speed();
  return true;
}

bool KitDiscWriter::WriteSpeed(uint16_t* speed) {
  if (!require_selection()) return false;
  *speed = kit_->write_speed();
  return true;
}

bool KitDiscWriter::SetWriteSpeed(int speed) {
  if (speed < 0 || speed > 0xFFFF) return false;
  if (!require_selection()) return false;
  // The kit sets both speeds at once: the read speed stays as it is.
  kit_->set_speeds(kit_->read_speed(), uint16_t(speed));
  // Success is judged by reading the speed back, not by the kit's answer: a drive that settles on
  // a neighbouring speed counts as refusing this one. The speed searches in disc_media.cpp depend
  // on this.
  return kit_->write_speed() == speed;
}

// Returns the given value so that a caller can record a code and answer in one expression.
// Successful calls do not clear the code, so LastError tells something only after a failure.
bool KitDiscWriter::SetError(int code, bool value) {
  last_error_ = code;
  return value;
}

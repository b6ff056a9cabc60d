// The disc cycle of a zip run (disc_cycle.h). The writer burns and erases
// on threads of its own; everything here polls it from the run's thread
// (every 100, 250 or 1,000 ms, so that a cancel or a worker's failure is
// seen), and only the final waits for a finished erase or burn have no
// limit.
#include "disc/disc_cycle.h"

#include "frame/host_callbacks.h"
#include "frame/messages.h"
#include "frame/report_sources.h"
#include "frame/texts.h"
#include "frame/worker_relay.h"
#include "frame/zip_errors.h"
#include "frame/zip_progress.h"
#include "tkarc.h"

#include "cryptoapi.h"
#include "failure.h"
#include "fileid.h"
#include "fileinfo.h"

#include <windows.h>

#include <shlobj.h>
#include <stdio.h>

#include <algorithm>

namespace {

// Carries a zip run's parts onto discs through the writer that the host's block supplies. start
// ties the cycle to a block, writer and drive; for each disc, prepare asks until a medium fits and
// returns the part's size, and burn writes work_copy_ as an image and waits for the result. start
// empties work_copy_, so it has to be set before burn. tray_locked_, blocks_left_ and
// block_->status carry state between the steps. settle_status has to run before finish, which
// drops the block and the writer.
const char* const kSourceName = kReportZipFrame;

// burn's result for a disc that did not succeed; success is 0, and a cancel does not return at
// all.
constexpr int32_t kBurnFailed = 3;

// A disc's free space above 4 GiB still makes a part of at most this size;
// below it the part leaves room for the file system of the image.
constexpr uint64_t kLargestPart = 0xFFFFF7FFu;
constexpr uint64_t kImageReserve = 307200;
// burn stops polling for a cancel this close to the end. With 5,000 blocks, a cancel is still
// taken at 4,899 written but no longer at 4,900.
constexpr uint32_t kUncancellableBlocks = 100;
constexpr int kTriesBeforeReload = 40;
// At 250 ms a try, the sleeps add up to about 37 seconds before giving up, and to 10 seconds
// before the disc is reloaded.
constexpr int kTriesBeforeGivingUp = 150;
constexpr int32_t kEstimateStep = 15;

// Events of the host's disc display.
enum DiscEvent {
  kShow = 0,
  kRange = 1,
  kPosition = 2,
  kRangePosition = 3,
  kUncancellable = 5,
};

void event(DiscEvent code, intptr_t value) { zip_host.disc_ui_event(int(code), value); }

// Whole seconds since start, a tick count (its wrap cancels out).
int32_t seconds_since(DWORD start) { return int32_t((GetTickCount() - start) / 1000); }

// The disc display shown around an erase or a burn.
class DiscDisplay {
 public:
  DiscDisplay() {
    event(kRangePosition, 0);
    event(kShow, 1);
  }
  ~DiscDisplay() { hide(); }
  DiscDisplay(const DiscDisplay&) = delete;
  DiscDisplay& operator=(const DiscDisplay&) = delete;
  // May be called more than once: burn hides the display before its closing status line, and the
  // destructor then sends nothing.
  void hide() {
    if (shown_) event(kShow, 0);
    shown_ = false;
  }

 private:
  bool shown_ = true;
};

// The zip progress stands still while a disc step runs, and its status
// lines poll no cancel of their own: the step decides what a cancel does.
class ZipProgressKept {
 public:
  ZipProgressKept()
      : total_(zip_side.progress.total),
        done_(zip_side.progress.done),
        shown_(zip_side.progress.shown) {
    // Only the total is zeroed for the step; the destructor puts back all three values, so changes
    // made to them meanwhile are lost.
    zip_side.progress.total = 0;
  }
  ~ZipProgressKept() {
    zip_side.progress.total = total_;
    zip_side.progress.done = done_;
    zip_side.progress.shown = shown_;
  }
  ZipProgressKept(const ZipProgressKept&) = delete;
  ZipProgressKept& operator=(const ZipProgressKept&) = delete;

 private:
  uint64_t total_;
  uint64_t done_;
  uint64_t shown_;
};

// A cancel asked for during a step that goes on anyway: the box says so.
void refuse_cancel(uint32_t message) {
  if (check_cancel() != 0) ask_run_box(message_text(message), MB_OK | MB_ICONINFORMATION);
}

[[noreturn]] void raise_with_archive(ZipError code) { raise_zip_error(code, zip_archive_name()); }

// The image's folder name below parent ("\" being the image's root).
FidString disc_parent(const FidString& parent, const FidString& name) {
  FidString folder = parent;
  // The root already ends in a backslash: "\" and "A" give "\A", while "\A" and "B" give "\A\B".
  if (folder.GetLastChar() != L'\\') folder.Append(L'\\');
  folder.Append(name);
  return folder;
}

}  // namespace

// The block and writer are borrowed and must outlive the cycle up to finish. The status is set to
// running before the drive is selected, so after a failed start settle_status can still replace it
// with the writer's error.
bool DiscCycle::start(DiscWriteBlock* block, const FidString& archive) {
  block_ = block;
  writer_ = block->writer;
  archive_ = archive;
  drive_ = GetDrivePart(archive);
  work_copy_.MakeNull();
  medium_type_ = kMediumUnknown;
  tray_locked_ = false;
  blocks_left_ = 0;
  prompt_[0] = '\0';
  // The shell learns of each disc change; a system without the shell's
  // library has no one to tell.
  shell_ = load_system_library("SHELL32");
  change_notify_ = shell_ != nullptr
                       ? reinterpret_cast<ChangeNotifyFn>(
                             reinterpret_cast<void*>(GetProcAddress(shell_, "SHChangeNotify")))
                       : nullptr;
  block_->status = kDiscStatusRunning;
  return writer_->SelectDriveByPath(drive_);
}

bool DiscCycle::one_disc_only() const { return block_->one_disc_only != 0; }

void DiscCycle::notify_drive_changed(bool update_folder) const {
  if (change_notify_ == nullptr) return;
  FidString root = drive_ + L"\\";
  // SHCNF_FLUSH holds the call until the notification has been delivered, so the root text
  // outlives its use.
  change_notify_(update_folder ? SHCNE_UPDATEDIR : SHCNE_MEDIAINSERTED, SHCNF_PATHW | SHCNF_FLUSH,
                 root.GetData(), nullptr);
}

void DiscCycle::set_speed() {
  switch (block_->speed_mode) {
    case 49:
      writer_->SetWriteSpeed(int(choose_disc_speed(writer_)));
      break;
    case 99:
      writer_->SetWriteSpeed(int(lowest_disc_speed(writer_)));
      break;
    // Other modes leave the writer's speed as it is.
    default:
      break;
  }
}

void DiscCycle::take_medium() {
  int type = kMediumUnknown;
  // A failed query gives the unknown type rather than keeping the previous disc's, since the type
  // also selects the stored times in follow_timed_step.
  medium_type_ = writer_->MediaType(&type) ? type : kMediumUnknown;
}

void DiscCycle::unlock_tray() {
  writer_->UnlockTray();
  tray_locked_ = false;
}

// Returns the largest size in bytes for the next part and leaves the tray locked. A refused disc
// restarts the loop, usually after an eject, with the reason kept in prompt_ for the next insert
// question; a cancel in a box ends the run.
uint64_t DiscCycle::prepare(uint32_t number, uint64_t free_bytes) {
  if (!writer_->SelectDriveByPath(drive_)) raise_with_archive(ZipError::kWriteError);
  prompt_[0] = '\0';
  tray_locked_ = false;
  notify_drive_changed(false);
  const char* drive = drive_.GetAnsi();
  uint64_t part_size = 0;
  for (;;) {
    while (!writer_->IsMediaReady()) {
      char text[1024];
      format_bounded(kSourceName, text, sizeof text, message_text(kMessageDiscInsert), prompt_,
                     int(number), drive);
      if (ask_run_box(text, MB_OKCANCEL) == IDCANCEL)
        raise_zip_error(ZipError::kInterrupted, nullptr);
    }
    // The reason has been shown once; clearing it keeps it out of a later question about another
    // disc.
    prompt_[0] = '\0';

    take_medium();
    writer_->CloseTray();
    notify_drive_changed(false);
    if (!writer_->IsSupportedMedia() || !writer_->IsUsableMedia()) {
      uint32_t why = writer_->IsSupportedMedia() ? kMessageDiscNotWritable
                                                 : kMessageDiscNotSupported;
      format_bounded(kSourceName, prompt_, sizeof prompt_, message_text(why), medium_name(),
                     drive);
      writer_->Eject();
      continue;
    }

    notify_drive_changed(true);
    const bool rewritable = writer_->IsRewritableMedia();
    int sessions = 0;
    const bool accessible = writer_->SessionCount(&sessions);
    // The disc went away or became unready while it was being read, so it is asked for again
    // instead of being judged unreadable.
    if (!accessible && !writer_->IsMediaReady()) continue;
    uint64_t disc_free = 0;
    if (!writer_->GetCapacity(nullptr, nullptr, nullptr, nullptr, &disc_free))
      raise_with_archive(ZipError::kWriteError);

    // A disc whose free space would not hold the image's own structures has
    // no room for a part either.
    uint32_t remembered = 0, question = 0;
    // The order matters: the session count means something only if reading it succeeded, and the
    // free space is judged only for a disc without sessions.
    if (!accessible) {
      remembered = kMessageDiscNotAccessible;
      question = kMessageDiscNotAccessibleErase;
    } else if (sessions > 0) {
      remembered = kMessageDiscHoldsData;
      question = kMessageDiscHoldsDataErase;
    } else if (disc_free <= kImageReserve) {
      remembered = kMessageDiscFull;
      question = kMessageDiscFullErase;
    }
    // A write-once disc cannot be emptied, so there is no question to ask: it is ejected and the
    // reason goes into the next prompt.
    if (remembered != 0 && !rewritable) {
      format_bounded(kSourceName, prompt_, sizeof prompt_, message_text(remembered),
                     medium_name(), drive);
      unlock_tray();
      writer_->Eject();
      continue;
    }
    if (remembered != 0) {
      char text[1024];
      format_bounded(kSourceName, text, sizeof text, message_text(question), medium_name(),
                     drive, medium_name());
      // No is the default button, so a stray Enter does not erase the disc.
      int answer = ask_run_box(text, MB_YESNOCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2);
      if (answer == IDCANCEL) raise_zip_error(ZipError::kInterrupted, nullptr);
      if (answer != IDYES) {
        writer_->Eject();
        continue;
      }
      if (number == 1) print_coded_status(kStatusItem, message_text(kMessageDiscLoading),
                                          medium_name());
      const bool erased = erase();
      if (number == 1) print_coded_status(kStatusItem, "%s", message_text(kMessageSearching));
      if (!erased) {
        format_bounded(kSourceName, prompt_, sizeof prompt_, message_text(kMessageDiscNotErased),
                       medium_name(), drive);
        writer_->Eject();
        continue;
      }
    }

    // Read again because an erase has changed the free space since the first query.
    if (!writer_->GetCapacity(nullptr, nullptr, nullptr, nullptr, &disc_free))
      raise_with_archive(ZipError::kWriteError);
    if (!writer_->SetImageOption(false)) report_assert_failure(kSourceName, __LINE__);
    // A disc with 734,003,200 bytes free gives a part of 733,696,000; from 4 GiB upwards the part
    // is 4,294,965,247. The min keeps the unsigned subtraction from wrapping when less than the
    // reserve is free: the part is then 0.
    part_size = disc_free >= (uint64_t(1) << 32) ? kLargestPart
                                                : disc_free - std::min(disc_free, kImageReserve);
    // The caller's free space also caps the part. Accepting means a part smaller than the disc
    // could hold; declining ejects the disc and starts over.
    if (free_bytes < part_size) {
      char text[1024];
      format_bounded(kSourceName, text, sizeof text, message_text(kMessageDiscWorkVolumeSmaller),
                     medium_name(), medium_name());
      if (ask_run_box(text, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        writer_->Eject();
        continue;
      }
      part_size = free_bytes;
    }
    break;
  }
  // Locked only once the disc is accepted, as the retries above need to eject it.
  if (!writer_->LockTray()) end_run_unreported(ZipError::kDiscWriter);
  tray_locked_ = true;
  return part_size;
}

// Follows the writer for as long as it stays in the given state, counting down from the time
// stored for this step and medium, and stores the new time at the end. It returns at once if the
// state has not been reached yet, so callers first wait out the phase before it.
void DiscCycle::follow_timed_step(int32_t state, DiscStep step, uint32_t line_message,
                                  uint32_t cancel_message) {
  int32_t estimate = disc_time_estimate(step, medium_type_);
  int32_t ranged = -1;
  int32_t remaining = estimate;
  const DWORD start = GetTickCount();
  while (writer_->GetState() == state) {
    const int32_t elapsed = seconds_since(start);
    // Without a stored time the countdown begins at 15 seconds.
    if (estimate == 0) estimate += kEstimateStep;
    remaining = std::max(estimate - elapsed, 0);
    // ranged starts at -1, so the first pass always sends the range; later passes send it only if
    // the estimate has changed.
    if (estimate != ranged) {
      event(kRange, estimate);
      event(kRangePosition, elapsed);
      ranged = estimate;
    }
    // The argument's width has to match the conversion in the message text: an int for the erase
    // line, 64 bits for the other.
    if (step == DiscStep::kErase)
      print_coded_status(kStatusDiscDisplay, message_text(line_message), medium_name(),
                         int(remaining));
    else
      print_coded_status(kStatusDiscDisplay, message_text(line_message), medium_name(),
                         int64_t(remaining));
    event(kPosition, elapsed);
    refuse_cancel(cancel_message);
    Sleep(250);
  }
  event(kRange, estimate);
  event(kPosition, estimate);
  // This is the time elapsed at the last pass, capped at the estimate. With an estimate of 60, a
  // last pass at 45 seconds leaves 15 and stores 47; one at 80 seconds leaves 0 and stores 62, so
  // an overrun lengthens the estimate only slightly. A step that was never seen running gives 0
  // and stores nothing.
  const int32_t measured = estimate - remaining;
  if (measured > 0) store_disc_time(step, medium_type_, measured + 2);
}

bool DiscCycle::erase() {
  // Paired with the same event carrying 1, which each way out of this method has to send.
  event(kUncancellable, 0);
  take_medium();
  set_speed();
  if (!writer_->StartErase(false)) {
    event(kUncancellable, 1);
    return false;
  }
  print_coded_status(kStatusDiscDisplay, message_text(kMessageDiscErasing), medium_name());
  // follow_timed_step watches the erasing state alone, so the starting phase must be over before
  // it is called.
  while (writer_->GetState() == kDiscStateStarting) {
    Sleep(100);
    refuse_cancel(kMessageDiscEraseNotCancellable);
  }
  int error = 0;
  {
    DiscDisplay display;
    ZipProgressKept kept;
    follow_timed_step(kDiscStateErasing, DiscStep::kErase, kMessageDiscEraseRemaining,
                      kMessageDiscEraseNotCancellable);
    // The end of the erasing state does not say how the erase went; this wait fetches the result.
    writer_->WaitErase(INFINITE, &error);
    print_coded_status(kStatusDiscDisplay, "%s",
                       message_text(error == 0 ? kMessageDiscErased : kMessageDiscEraseFailed));
    Sleep(1000);
    event(kUncancellable, 1);
  }
  notify_drive_changed(false);
  return error == 0;
}

// Makes the archive's folders in the image one level at a time, since each needs its parent to
// exist. For "\A\B\" it adds A below "\", then B below "\A", and hands back "\A\B"; without
// folders it hands back "\". disc_folder is not set on failure.
bool DiscCycle::add_image_folders(FidString* disc_folder) {
  const FidString folders = GetDirectoryPart(archive_);
  FidString parent(L"\\");
  int at = 0;
  while (at < folders.GetLength()) {
    int end = folders.FindChar(L'\\', at);
    if (end < 0) end = folders.GetLength();
    // Skips the empty pieces that a leading or doubled backslash leaves.
    if (end > at) {
      FidString name(folders.GetData() + at, end - at);
      if (!writer_->AddFolder(name, parent)) {
        print_coded_status(kStatusLog, message_text(kMessageDiscFolderNotMade), name.GetAnsi(),
                           medium_name(), drive_.GetAnsi());
        return false;
      }
      parent = disc_parent(parent, name);
    }
    at = end + 1;
  }
  *disc_folder = parent;
  return true;
}

// Does not return to burn: it ends by raising kCancelled. The writer must first reach idle, so
// that its result and progress are final and the work copy is no longer being read when it is
// deleted.
void DiscCycle::abort_burn() {
  event(kUncancellable, 0);
  print_coded_status(kStatusItem, "%s", message_text(kMessageDiscBurnAborting));
  writer_->Abort();
  while (writer_->GetState() != kDiscStateIdle) {
    refuse_cancel(kMessageDiscWaitNotCancellable);
    Sleep(1000);
  }
  int error = 0;
  writer_->WaitBurn(INFINITE, &error);
  block_->status = error;
  blocks_left_ = writer_->GetProgress();
  print_coded_status(kStatusLog, "%s", message_text(kMessageDiscBurnInterrupted));
  writer_->Eject();
  tray_locked_ = false;
  DeleteFileW(work_copy_.GetData());
  event(kUncancellable, 1);
  raise_zip_error(ZipError::kCancelled, nullptr);
}

void DiscCycle::wait_for_medium() {
  while (!writer_->IsMediaReady()) {
    print_coded_status(kStatusDiscDisplay, message_text(kMessageDiscWaiting), medium_name());
    refuse_cancel(kMessageDiscWaitNotCancellable);
    Sleep(250);
  }
  notify_drive_changed(false);
}

// The written disc shows the archive under its name once the system has
// read the disc again; a drive that does not read it at all gets the disc
// taken out and put back once.
bool DiscCycle::wait_for_archive() {
  // A path already visible at the first look costs no wait. Each further try announces the drive
  // to the shell again, and the reload happens once, at try 40.
  for (int tries = 1; !PathExists(archive_); tries++) {
    if (tries > kTriesBeforeGivingUp) return false;
    notify_drive_changed(false);
    Sleep(250);
    refuse_cancel(kMessageDiscWaitNotCancellable);
    if (tries == kTriesBeforeReload) {
      writer_->Eject();
      writer_->CloseTray();
    }
  }
  return true;
}

int32_t DiscCycle::burn(uint32_t number, bool last) {
  set_speed();
  uint16_t speed = 0;
  writer_->WriteSpeed(&speed);
  take_medium();
  // The writer is reused from disc to disc, so the image has to be emptied or the previous part
  // would be added to this one.
  writer_->ClearImage();
  // The early failures below leave this status in place; settle_status later replaces it with the
  // writer's last error.
  block_->status = kDiscStatusBurning;

  FidString disc_folder;
  if (!add_image_folders(&disc_folder)) return kBurnFailed;
  if (!writer_->AddPath(work_copy_, disc_folder)) {
    print_coded_status(kStatusLog, "%s", message_text(kMessageDiscImageNotAdded));
    return kBurnFailed;
  }
  // An archive that fits on one disc gets no volume label; otherwise disc 2, for example, is
  // labelled "PKBACK# 002".
  const bool single = last && number == 1;
  if (!single) {
    char label[16];
    format_bounded(kSourceName, label, sizeof label, "PKBACK# %.3u", number);
    writer_->SetVolumeLabel(label);
  }
  // Discs before the last are always closed; for the last one the host's block decides.
  const bool close = !last || block_->close_last_disc != 0;
  if (last) {
    if (number == 1)
      print_coded_status(kStatusItem, message_text(kMessageDiscCopying), medium_name());
    else
      print_coded_status(kStatusItem, message_text(kMessageDiscCopyingLastPart), medium_name());
    zip_host.set_progress(zip_side.progress.range);
  }

  if (!writer_->LockTray()) report_assert_failure(kSourceName, __LINE__);
  tray_locked_ = true;
  uint32_t blocks = 0;
  if (!writer_->StartBurn(&blocks, close)) {
    DeleteFileW(work_copy_.GetData());
    unlock_tray();
    return kBurnFailed;
  }

  DiscDisplay display;
  ZipProgressKept kept;
  divisor_ = progress_divisor_for(blocks);
  // Range and positions use the same divisor, so the position reaches the range when all blocks
  // are written.
  const intptr_t range = intptr_t(blocks / divisor_);
  event(kRange, range);
  event(kRangePosition, 0);
  print_coded_status(kStatusLog, message_text(kMessageDiscBurnStarting), medium_name(),
                     speed_text(speed).text, int(blocks), close ? "Yes" : "No");
  print_coded_status(kStatusDiscDisplay, message_text(kMessageDiscImagePreparing), medium_name(),
                     int(blocks));

  while (writer_->GetState() == kDiscStateStarting) {
    Sleep(100);
    if (check_cancel() != 0) abort_burn();
  }
  // The writer may still report what the previous burn reached until the
  // new one has written its first blocks.
  bool moved = false;
  uint32_t shown = 0;
  intptr_t position = 0;
  while (writer_->GetState() == kDiscStateWriting) {
    uint32_t written = writer_->GetProgress();
    // If the last burn ended at 5,000, a reading of 5,000 counts as 0 until the figure changes; a
    // following 32 is then taken as real progress.
    if (!moved && written != blocks_left_) moved = true;
    if (!moved) written = 0;
    // Polling runs every 100 ms, so a line is printed only when the count has grown.
    if (written > shown) {
      shown = written;
      if (single)
        print_coded_status(kStatusDiscDisplay, message_text(kMessageDiscWritingArchive),
                           medium_name(), int(written), int(blocks));
      else
        print_coded_status(kStatusDiscDisplay, message_text(kMessageDiscWritingPart), int(number),
                           medium_name(), int(written), int(blocks));
      if (intptr_t(uint64_t(written) / divisor_) > position) {
        position = intptr_t(uint64_t(written) / divisor_);
        event(kPosition, position);
      }
    }
    if (shown + kUncancellableBlocks < blocks && check_cancel() != 0) abort_burn();
    Sleep(100);
  }
  // Kept so that the next burn can recognise this figure as an old one.
  blocks_left_ = writer_->GetProgress();
  event(kPosition, range);
  Sleep(100);
  // From here on a cancel is only answered with a box: closing and reading the disc again run to
  // their end.
  event(kUncancellable, 0);
  follow_timed_step(kDiscStateClosing, DiscStep::kClose, kMessageDiscClosing,
                    kMessageDiscCloseNotCancellable);

  int error = 0;
  writer_->WaitBurn(INFINITE, &error);
  // Written before the checks below, so the host sees the burn's own result even if the archive
  // does not show up afterwards.
  block_->status = error;
  if (error != 0) {
    event(kUncancellable, 1);
    display.hide();
    unlock_tray();
    return kBurnFailed;
  }
  unlock_tray();
  Sleep(1000);
  // The drive has to report the disc ready before the archive can be looked for on it.
  wait_for_medium();
  // Only the last disc is checked for the archive's name; if it does not appear, a burn without a
  // writer error still counts as failed.
  if (last && !wait_for_archive()) {
    event(kUncancellable, 1);
    return kBurnFailed;
  }
  event(kUncancellable, 1);
  // The work copy goes only after the check, while the disc is known to show the archive or a
  // further part follows.
  DeleteFileW(work_copy_.GetData());
  display.hide();
  if (!last) {
    // With the drive empty, the next prepare asks for the following disc.
    writer_->Eject();
    print_coded_status(kStatusDiscDisplay, message_text(kMessageDiscPartWritten), int(number));
  } else {
    print_coded_status(kStatusDiscDisplay, "%s", message_text(kMessageDiscWritten));
  }
  return 0;
}

// A run that ends before a burn, or while a burn that it started has no
// result yet, leaves the writer's last error as the block's status rather
// than a status that says the run goes on.
void DiscCycle::settle_status() {
  // Only the two in-progress values are replaced; a result that burn or abort_burn has stored
  // stays. Without a block there is nothing to settle.
  if (block_ != nullptr &&
      (block_->status == kDiscStatusRunning || block_->status == kDiscStatusBurning))
    block_->status = writer_->LastError();
}

void DiscCycle::finish() {
  // Covers a run that ended between prepare's lock and the unlock in burn, which would otherwise
  // leave the disc shut in.
  if (writer_ != nullptr && tray_locked_) writer_->UnlockTray();
  tray_locked_ = false;
  if (shell_ != nullptr) FreeLibrary(shell_);
  shell_ = nullptr;
  // The address is invalid once the library is freed. With the pointers cleared, a second finish
  // does nothing, and notify_drive_changed returns early.
  change_notify_ = nullptr;
  writer_ = nullptr;
  block_ = nullptr;
  archive_.MakeNull();
  drive_.MakeNull();
  work_copy_.MakeNull();
}

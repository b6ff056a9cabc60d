// The engine's own TkDiscWriter, on a DiscKit: a host that wants a disc
// writer of the system's burning service makes one and hands it in with
// its request (the library itself never makes one).
//
// Besides the kit, the writer keeps only what the kit does not: the table
// of writer drives with their letters, the selection, the tray lock, the
// last error, the state of a start that the kit does not show yet, and the
// ends of the running burn and erase. Each end is a flag byte and an event
// that the kit's completion sets on the kit's thread; the caller's thread
// waits on the event, which orders the flag's write before its read. Both
// events start signalled, so that a wait before any start returns at once.
#pragma once

#include "disc/disc_kit.h"
#include "fidstring.h"
#include "file_handle.h"
#include "tkarc.h"

#include <stdint.h>

#include <memory>
#include <vector>

class KitDiscWriter : public TkDiscWriter {
 public:
  using Clock = int64_t (*)();  // seconds

  // On the system's kit.
  KitDiscWriter();
  // On the given kit; the clock times a start's first seconds.
  explicit KitDiscWriter(std::unique_ptr<DiscKit> kit, Clock clock = nullptr);
  ~KitDiscWriter() override;
  KitDiscWriter(const KitDiscWriter&) = delete;
  KitDiscWriter& operator=(const KitDiscWriter&) = delete;

  int DriveCount() override;
  bool DriveName(int index, FidString& out) override;
  bool SelectDriveByPath(FidString path) override;
  bool SelectDrive(int index) override;
  bool FirstDriveName(FidString& out) override;
  bool HasDrives() override;
  bool LockTray() override;
  bool CloseTray() override;
  bool UnlockTray() override;
  bool Eject() override;
  bool SessionCount(int* count) override;
  bool MediaType(int* type) override;
  bool IsMediaReady() override;
  int MediaTypeIfReady() override;
  bool IsUsableMedia() override;
  bool IsSupportedMedia() override;
  bool IsRewritableMedia() override;
  bool GetCapacity(uint32_t* block_size, uint32_t* total_blocks, uint64_t* total_bytes,
                   uint32_t* free_blocks, uint64_t* free_bytes) override;
  bool ClearImage() override;
  bool ReservedOperation() override;
  bool AddFolder(FidString name, FidString disc_folder) override;
  bool AddPath(FidString source, FidString disc_folder) override;
  bool SetVolumeLabel(const char* label) override;
  bool StartErase(bool quick) override;
  uint32_t WaitErase(uint32_t milliseconds, int* error) override;
  bool SetImageOption(bool flag) override;
  bool StartBurn(uint32_t* blocks, bool close_session) override;
  uint32_t WaitBurn(uint32_t milliseconds, int* error) override;
  int GetState() override;
  int LastError() override;
  uint32_t GetProgress() override;
  bool Abort() override;
  bool MaxWriteSpeed(uint16_t* speed) override;
  bool WriteSpeed(uint16_t* speed) override;
  bool SetWriteSpeed(int speed) override;
  bool IsDriveSelected() override;
  bool SetError(int code, bool value) override;

 private:
  // The end of a burn or an erase: the completion's context.
  struct Completion {
    volatile uint8_t succeeded = 0;
    OwnedHandle event;
  };
  struct Drive {
    uint32_t device;  // the kit's device index
    wchar_t letter;
  };

  static void WINAPI complete(int32_t result, void* context);
  // Arms the completion for a start: not succeeded, event reset.
  static void arm(Completion& completion);
  static uint32_t wait(Completion& completion, uint32_t milliseconds, int* error,
                       int failure_code);
  // False with kDiscErrorNoDriveSelected when no writer is selected.
  bool require_selection();

  std::unique_ptr<DiscKit> kit_;
  Clock clock_;
  bool tray_locked_ = false;
  int selected_ = -1;
  int last_error_ = 0;
  uint32_t image_blocks_ = 0;
  int state_ = kDiscStateIdle;
  int64_t start_time_ = 0;  // of the last burn or erase, in seconds
  std::unique_ptr<char[]> label_;
  std::vector<Drive> drives_;
  Completion burn_;
  Completion erase_;
};

// The system's kit: Windows' burning service, or a kit without devices
// where the service is missing.
std::unique_ptr<DiscKit> make_system_disc_kit();

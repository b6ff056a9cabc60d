// A TkDiscWriter that plays a script, for the engine's tests of the disc
// output and for tkhost, which hands it to the library so that the whole
// road runs through TKARC.dll. Nothing is burned: a burn copies the image's
// files into a folder per disc (its label in a file beside it) and, while
// that disc is in the drive, to the drive itself, where the engine looks for
// the archive once the last part is written. States and progress advance
// per poll, never by time.
//
// The script, one directive a line ("#" starts a comment):
//   drive Z:            the writer's drive (default Z:)
//   drives 0            no writer drive found
//   refuse-drive [N]    SelectDriveByPath refuses every path from its Nth
//                       call on (default 1)
//   folder PATH         where the disc folders disc01, disc02 ... go
//   speeds 706,1411     the write speeds the drive accepts (kB/s); the
//                       highest is its maximum
//   disc KEY=VALUE...   the next medium in the drive, in the order inserted:
//     type=N            medium type (default 2, CD-R); empty=1: no medium
//     sessions=N|fail   complete sessions (default 0)
//     free=BYTES        free bytes (default 700 MB); capacity=fail
//     usable=0          neither writable nor erasable
//     type-fails-from=N MediaType fails (type 11) from its Nth call for
//                       this disc on: the disc was taken out
//     lock=fail         the tray does not lock
//     erase=fail|nostart, erase-states=LIST (default 8,2x8)
//     burn=fail|nostart, burn-states=LIST (default 8x2,1x10,4x3)
//     appear=never|reload   the drive does not show the burned files, or
//                       only after the tray was opened and closed again
//     cancel=starting|writing|last|erasing|closing   the host cancels from
//                       when the writer first reaches that phase
//   LIST: states, each with an optional repeat count: 8x2,1x10,4
//
// A disc leaves the drive with Eject; the next one is in as soon as the
// engine asks whether a medium is ready. Closing the tray right after an
// eject loads the same disc again.
#pragma once

#include "tkarc.h"

#include "fidstring.h"

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

class ScriptedDiscWriter : public TkDiscWriter {
 public:
  // Each call with its arguments and answer, as fields.
  using Log = std::function<void(const std::vector<std::string>&)>;

  ScriptedDiscWriter(const std::string& script, Log log);
  ~ScriptedDiscWriter() override;

  // Whether the host's cancel poll answers yes now (the script's cancel).
  bool cancel_requested() const { return cancel_on_; }
  // A problem of the script, empty when it was read whole.
  const std::string& script_problem() const { return problem_; }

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
  struct Disc {
    bool empty = false;
    int type = kMediumCdR;
    int sessions = 0;
    bool sessions_fail = false;
    uint64_t free_bytes = 700ull << 20;
    bool capacity_fail = false;
    bool usable = true;
    int type_fails_from = 0;
    int type_asked = 0;
    bool lock_fail = false;
    std::string erase;
    std::vector<int> erase_states;
    std::string burn;
    std::vector<int> burn_states;
    std::string appear;
    std::string cancel;
    int number = 0;        // the disc folder's number once burned, else 0
  };
  struct Step {
    bool burning = false;  // else erasing
    std::vector<int> states;
    size_t at = 0;
    bool failed = false;
    bool ended = true;
  };

  void read_script(const std::string& script);
  void read_disc(const std::string& keys);
  Disc* disc();
  bool answer(const char* name, const std::vector<std::string>& args, bool value);
  bool fail(const char* name, const std::vector<std::string>& args, int code);
  void note_cancel(const char* phase);
  std::wstring disc_folder(int number) const;
  void show_on_drive(bool shown);
  void end_step();

  Log log_;
  std::string problem_;
  std::wstring drive_ = L"Z:";
  int drives_ = 1;
  int refuse_drive_from_ = 0;
  int selections_ = 0;
  std::wstring folder_;
  std::vector<int> speeds_ = {1411, 2822, 5645};
  int speed_ = 0;
  std::vector<Disc> discs_;
  size_t current_ = 0;       // the disc in the drive
  bool ejected_ = false;     // the tray is open; asking for a medium loads the next disc
  bool selected_ = false;
  bool locked_ = false;
  int last_error_ = 0;
  bool cancel_on_ = false;
  int burned_ = 0;           // disc folders written so far
  std::string label_;
  std::vector<std::pair<std::wstring, std::wstring>> image_;  // source, folder on the disc
  Step step_;
  uint32_t blocks_ = 0;
  uint32_t written_ = 0;     // what GetProgress reads
  size_t writing_polls_ = 0;
  size_t writing_total_ = 0;
};

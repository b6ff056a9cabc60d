// The zip side's disk questions and the FAT test, through the recording
// host and the VolumeProbe double.
#include "io/disk_services.h"

#include "frame/zip_run_state.h"

#include "failure_double.h"
#include "volume_probe_double.h"
#include "zip_host_recorder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

// At file level because a window procedure is a plain function pointer and can't capture a test's
// local.
int pumped;
// Counts just the one message the test posts. The rest must reach DefWindowProcW, since window
// creation fails if WM_NCCREATE isn't answered with TRUE.
LRESULT CALLBACK count_messages(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_USER + 7) pumped++;
  return DefWindowProcW(window, message, w, l);
}

// Sizes are rounded up to whole kilobytes: 1025 bytes give 2K, 0 bytes give 0K. In the last call
// the 420 characters of the drive would fit the buffer alone, but the sentence around them adds
// about 108, which makes 528 and passes 512.
TEST(DiskServices, NotEnoughSpaceAsksInKilobytesRoundedUpAndPumps) {
  ZipHostRecorder host;
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = count_messages;
  window_class.lpszClassName = L"TkPumpProbe";
  RegisterClassW(&window_class);
  // Created on the test's own thread, since posted messages can be fetched only by the thread that
  // owns the window.
  HWND owner = CreateWindowW(L"TkPumpProbe", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                             nullptr);
  ZipOptions request{};
  request.owner_window = owner;
  zip_side.options = &request;
  // The answer comes without a real dialog, so no dialog loop runs that could dispatch the posted
  // message. If it is counted, ask_not_enough_space pumped it.
  host.box = [](const std::string&, unsigned) { return IDRETRY; };
  pumped = 0;
  // PostMessageW only queues the message; SendMessageW would call the window procedure at once and
  // prove nothing about pumping.
  PostMessageW(owner, WM_USER + 7, 0, 0);
  EXPECT_EQ(ask_not_enough_space(FidString(L"A:"), 1025), IDRETRY);
  EXPECT_EQ(pumped, 1) << "the host's messages are pumped after the box";
  EXPECT_EQ(ask_not_enough_space(FidString(L"A:"), 0), IDRETRY);
  std::string style = std::to_string(MB_ABORTRETRYIGNORE | MB_ICONSTOP);
  EXPECT_EQ(host.With("box"),
            (std::vector<std::string>{
                "box " + style + " Es steht nicht genügend Platz auf dem Laufwerk A: zur "
                                 "Verfügung; das neue Archiv beansprucht 2K Speicherplatz.",
                "box " + style + " Es steht nicht genügend Platz auf dem Laufwerk A: zur "
                                 "Verfügung; das neue Archiv beansprucht 0K Speicherplatz."}));
  // The text is formatted into 512 characters.
  EXPECT_INTERNAL_FAILURE(ask_not_enough_space(FidString(std::wstring(420, L'x').c_str()), 1),
                          "counted_copy", "zipdll.c");
  // request lives on this test's stack, so the global pointer to it must be cleared before the
  // test returns.
  zip_side.options = nullptr;
  DestroyWindow(owner);
}

// Comparing the complete list fixes the order and rules out extra lines: code 2 records its
// save_restore line before the status, code 0 records save_restore alone. The user's answer to the
// box comes back unchanged.
TEST(DiskServices, AFullDiskAndTheWipeStatus) {
  ZipHostRecorder host;
  host.box = [](const std::string&, unsigned) { return IDCANCEL; };
  EXPECT_EQ(ask_disk_full(), IDCANCEL);
  show_disk_status(2, FidString(L"A:"));
  show_disk_status(0, FidString(L"A:"));
  EXPECT_EQ(host.lines,
            (std::vector<std::string>{
                "box " + std::to_string(MB_OKCANCEL | MB_ICONSTOP) + " " +
                    ZipHostRecorder::Message(886),
                "save_restore 2", "status 23 Lösche Dateien auf Laufwerk A:",
                "save_restore 0"}));
}

TEST(DiskServices, FatVolumesByTheirFileSystemsName) {
  VolumeProbeDouble probe;
  const struct {
    const wchar_t* file_system;
    uint32_t error;
    bool fat;
  } cases[] = {{L"FAT", 0, true},    {L"FAT32", 0, true}, {L"exFAT", 0, true},
               {L"fat12", 0, true},  {L"NTFS", 0, false}, {L"FAT", ERROR_NOT_READY, false}};
  // All cases share one drive entry, so both fields are set each round; otherwise an error would
  // linger into the next case.
  for (const auto& c : cases) {
    probe.drive(L"Q:\\").file_system = c.file_system;
    probe.drive(L"Q:\\").volume_error = c.error;
    EXPECT_EQ(volume_is_fat(FidString(L"Q:\\dir\\a.zip")), c.fat) << wide_to_utf8(c.file_system);
  }
}

}  // namespace

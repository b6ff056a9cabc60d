// The installation edition's flow under Wine: the temporary folder, the
// setup command (recorder.exe stands in for it), the waits, the clean-up and
// the Setup dialog's handlers on a dialog with the edition's controls.
// Message boxes are real; a watcher thread reads and answers them.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "inst_frame.h"

namespace fs = std::filesystem;

namespace {

std::string full_path(const std::string& path) {
  char full[MAX_PATH + 1];
  // On success the result is the length without the terminator; for a buffer that is too small it
  // is the size needed, and on failure 0. The test below tells these apart, and in both bad cases
  // the path comes back as given. The path need not exist, and ".." parts are folded away.
  DWORD got = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  return got && got < sizeof full ? std::string(full) : path;
}

// A fresh folder under the test's working folder.
std::string scratch(const std::string& name) {
  // Made absolute at once, because several tests change the current folder afterwards and go on
  // using the result.
  std::string path = full_path("sfxinst_scratch\\" + name);
  std::error_code ignored;
  fs::remove_all(path, ignored);
  fs::create_directories(path);
  return path;
}

void write_file(const std::string& path, const std::string& text) {
  // Binary mode keeps "\r\n" as written; text mode would turn it into "\r\r\n" and spoil the byte
  // comparisons of the ini test.
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_file(const std::string& path) {
  // A missing file reads as an empty string. The flow tests rely on this: no log means that no
  // command was started.
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

bool exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The stand-in setup program, built beside this test program.
std::string recorder() {
  char own[MAX_PATH + 1];
  DWORD got = GetModuleFileNameA(nullptr, own, sizeof own);
  // A truncated name fills the whole buffer, so got equals its size and the path is taken as
  // empty. The result is then the bare "recorder.exe", since npos + 1 is 0.
  std::string path(own, got < sizeof own ? got : 0);
  return path.substr(0, path.find_last_of('\\') + 1) + "recorder.exe";
}

// Sets an environment variable for this test only.
class ScopedEnv {
 public:
  // A null value removes the variable for the lifetime of the object. Only the pointer to the name
  // is kept, so the name must outlive the object; the callers pass literals.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    char old[4096];
    DWORD got = GetEnvironmentVariableA(name, old, sizeof old);
    had_ = got && got < sizeof old;
    if (had_)
      old_ = old;
    SetEnvironmentVariableA(name, value);
  }
  ~ScopedEnv() { SetEnvironmentVariableA(name_, had_ ? old_.c_str() : nullptr); }

 private:
  const char* name_;
  bool had_;
  std::string old_;
};

// Reads every box captioned "Tarlok Self-Extractor" that this process shows
// and presses `answer` on it.
class Boxes {
 public:
  explicit Boxes(int answer = IDOK) : answer_(answer), thread_([this] { watch(); }) {}
  ~Boxes() {
    // The thread uses the other members, so it must have ended before they are destroyed. It looks
    // at stop_ once per sweep, so the join waits for the current sweep and its pause.
    stop_ = true;
    thread_.join();
  }
  void answer(int button) { answer_ = button; }
  // Returns a copy made under the lock, so the caller can go through it while the watcher adds
  // further texts.
  std::vector<std::string> texts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }
  std::string all() {
    std::string joined;
    for (const auto& text : texts())
      joined += text + "\n";
    return joined;
  }

 private:
  static BOOL CALLBACK visit(HWND window, LPARAM self) {
    reinterpret_cast<Boxes*>(self)->look_at(window);
    return TRUE;
  }
  // When the window does not answer in time, the buffer keeps what the caller put there. Both
  // buffers start zeroed, so an unanswered caption reads as empty, fails the comparison in look_at
  // and is asked again at the next sweep.
  static void get_text(HWND window, char* text, int room) {
    DWORD_PTR ignored;
    SendMessageTimeoutA(window, WM_GETTEXT, room, reinterpret_cast<LPARAM>(text),
                        SMTO_ABORTIFHUNG, 300, &ignored);
  }
  void look_at(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char cls[16] = {0}, caption[64] = {0};
    GetClassNameA(window, cls, sizeof cls);
    // "#32770" is the window class of dialogs, message boxes included. The test's own Setup dialog
    // has it too and is told apart by its caption. The comparison with last_ keeps a box that is
    // still closing from being recorded and answered twice.
    if (process != GetCurrentProcessId() || lstrcmpA(cls, "#32770") ||
        !IsWindowVisible(window) || window == last_)
      return;
    // Texts are asked with a time limit: the test's thread may be busy (or
    // joining this one) and not answering.
    get_text(window, caption, sizeof caption);
    if (lstrcmpA(caption, SFX_CAPTION))
      return;
    char text[1024] = {0};
    // The text of a message box is its static control with the identifier 0xFFFF.
    get_text(GetDlgItem(window, 0xFFFF), text, sizeof text);
    {
      // Recorded before the button is pressed: once the call that showed the box returns, its text
      // is already in the list and the test can check it without waiting.
      std::lock_guard<std::mutex> lock(mutex_);
      texts_.push_back(text);
    }
    last_ = window;
    // Read once, so that the command's identifier and the button's handle agree even if the test
    // changes the answer meanwhile. The click is posted, not sent, so the watcher never waits for
    // the thread that shows the box.
    int button = answer_;
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, button)));
  }
  void watch() {
    while (!stop_) {
      EnumWindows(visit, reinterpret_cast<LPARAM>(this));
      Sleep(20);
    }
  }

  std::atomic<int> answer_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> texts_;
  HWND last_ = nullptr;
  // Declared last on purpose: members are built in order of declaration, and watch() starts using
  // the ones above as soon as the thread exists.
  std::thread thread_;
};

// The recorder's log lines ("start pid=N cwd=... cmdline=...").
std::vector<std::string> log_lines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(log));
  for (std::string line; std::getline(in, line);) {
    // The log is read in binary, so a line written as "start\r\n" arrives here as "start\r" and
    // loses its last character.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The pending deletions that name `marker`, removed from the registry again
// (the Wine prefix is shared).
std::vector<std::string> take_pending_deletions(const std::string& marker) {
  const char* key = "System\\CurrentControlSet\\Control\\Session Manager";
  HKEY session;
  std::vector<std::string> ours;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | KEY_WRITE, &session))
    return ours;
  DWORD size = 0;
  if (!RegQueryValueExW(session, L"PendingFileRenameOperations", nullptr, nullptr, nullptr,
                        &size) && size) {
    // The size is in bytes. The two extra zero characters make sure that the list ends in a double
    // null, even if the stored value lacks one.
    std::vector<wchar_t> value(size / sizeof(wchar_t) + 2, 0);
    RegQueryValueExW(session, L"PendingFileRenameOperations", nullptr, nullptr,
                     reinterpret_cast<BYTE*>(value.data()), &size);
    std::vector<std::wstring> strings;
    // The value holds pairs of source and target, and a deletion has an empty target, so a single
    // empty string does not end the list; only two nulls in a row do. "A\0\0B\0C\0\0" gives "A",
    // "", "B", "C". In "A\0\0\0" the empty target of the last pair is taken for the end, which
    // leaves just "A".
    for (const wchar_t* p = value.data(); *p || (p + 1 < value.data() + value.size() && p[1]);) {
      strings.emplace_back(p);
      p += strings.back().size() + 1;
    }
    std::wstring wide_marker(marker.begin(), marker.end());
    std::wstring kept;
    for (size_t i = 0; i + 1 < strings.size() || i < strings.size(); i += 2) {
      std::wstring source = strings[i];
      // The last pair may have lost its empty target in the split above; it is put back here, so
      // that kept holds whole pairs.
      std::wstring target = i + 1 < strings.size() ? strings[i + 1] : L"";
      if (source.find(wide_marker) != std::wstring::npos) {
        ours.emplace_back(source.begin(), source.end());
      } else {
        kept += source + L'\0' + target + L'\0';
      }
    }
    // With no foreign pair left the value is removed altogether. Otherwise one more null closes
    // the list, and the size passed counts bytes with all terminators: a single kept deletion
    // "A\0\0" becomes 4 characters, 8 bytes.
    if (kept.empty()) {
      RegDeleteValueW(session, L"PendingFileRenameOperations");
    } else {
      kept += L'\0';
      RegSetValueExW(session, L"PendingFileRenameOperations", 0, REG_MULTI_SZ,
                     reinterpret_cast<const BYTE*>(kept.data()),
                     static_cast<DWORD>(kept.size() * sizeof(wchar_t)));
    }
  }
  RegCloseKey(session);
  return ours;
}

// Timers on the test's thread stand in for the user and for Windows.
void CALLBACK cancel_tick(HWND, UINT, UINT_PTR, DWORD) { sfx_setup.cancelled = true; }

void CALLBACK click_cancel_tick(HWND dialog, UINT, UINT_PTR id, DWORD) {
  // A timer repeats until it is killed, and a box opened by the cancel handler runs a message loop
  // that would deliver further ticks. The click is posted, so it is handled as a message of its
  // own after this callback has returned.
  KillTimer(dialog, id);
  PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
}

void CALLBACK end_session_tick(HWND dialog, UINT, UINT_PTR id, DWORD) {
  KillTimer(dialog, id);
  // Sent within the dialog's own thread, so the clean-up runs to its end inside this call, while
  // the flow is still in its wait further up the stack.
  SendMessageA(dialog, WM_QUERYENDSESSION, 0, 0);
}

class InstTest : public ::testing::Test {
 protected:
  // The flow keeps its state in globals, so each case starts by resetting them. The wait name is
  // cleared one character at a time because sfx_config is volatile. The current folder is saved
  // for TearDown, since the scratch paths of the next case are built from it.
  void SetUp() override {
    sfx_setup = SfxSetupState();
    sfx_config.flags = 0;
    for (auto& c : sfx_config.wait_name)
      c = 0;
    sfx_command[0] = sfx_parameters[0] = sfx_arguments[0] = 0;
    sfx_automatic = sfx_manual_wait = false;
    sfx_exit_code = 0;
    sfx_main_window = nullptr;
    test_extract = nullptr;
    GetCurrentDirectoryA(sizeof home_, home_);
  }
  void TearDown() override { SetCurrentDirectoryA(home_); }
  char home_[MAX_PATH + 1];
};

// --- The temporary folder ---------------------------------------------------

TEST_F(InstTest, TemporaryFolderNumbersUpUnderTmpThenTemp) {
  std::string tmp = scratch("tmp"), temp = scratch("temp");
  char folder[MAX_PATH + 1];
  {
    // TMP ends in a backslash here, and the expected path shows that no second one is added. The
    // first call creates TKSE0.TMP, so the second finds that number taken and moves on to 1.
    ScopedEnv t("TMP", (tmp + "\\").c_str()), e("TEMP", temp.c_str());
    ASSERT_TRUE(sfx_make_temp_folder(folder, sizeof folder));
    EXPECT_EQ(tmp + "\\TKSE0.TMP", folder);
    ASSERT_TRUE(sfx_make_temp_folder(folder, sizeof folder));
    EXPECT_EQ(tmp + "\\TKSE1.TMP", folder);
  }
  {
    ScopedEnv t("TMP", ""), e("TEMP", temp.c_str());
    ASSERT_TRUE(sfx_make_temp_folder(folder, sizeof folder));
    EXPECT_EQ(temp + "\\TKSE0.TMP", folder);
  }
  {
    // A value longer than a path is passed over.
    std::string long_value(300, 'x');
    ScopedEnv t("TMP", long_value.c_str()), e("TEMP", temp.c_str());
    // The number is 1 because the block before has already made TKSE0.TMP in the same folder.
    ASSERT_TRUE(sfx_make_temp_folder(folder, sizeof folder));
    EXPECT_EQ(temp + "\\TKSE1.TMP", folder);
  }
}

TEST_F(InstTest, TemporaryFolderFallsBackToTheWindowsTemp) {
  ScopedEnv t("TMP", nullptr), e("TEMP", nullptr);
  char windows[MAX_PATH + 1];
  GetWindowsDirectoryA(windows, sizeof windows);
  char folder[MAX_PATH + 1];
  ASSERT_TRUE(sfx_make_temp_folder(folder, sizeof folder));
  std::string made = folder;
  // rfind with position 0 matches only at the start of the string. The number is left open, as
  // this folder is not a scratch folder and may hold names already. For the same reason the new
  // folder is removed by hand.
  EXPECT_EQ(0u, made.rfind(std::string(windows) + "\\TEMP\\TKSE", 0)) << made;
  RemoveDirectoryA(folder);
}

TEST_F(InstTest, AllHundredNamesTakenIsAFailure) {
  std::string tmp = scratch("full");
  // Takes TKSE0.TMP to TKSE99.TMP, so no number of at most two digits is left.
  for (int i = 0; i < 100; ++i)
    CreateDirectoryA((tmp + "\\TKSE" + std::to_string(i) + ".TMP").c_str(), nullptr);
  ScopedEnv t("TMP", tmp.c_str());
  char folder[MAX_PATH + 1] = "";
  EXPECT_FALSE(sfx_make_temp_folder(folder, sizeof folder));
}

// --- Starting the command ---------------------------------------------------

TEST_F(InstTest, RelativeCommandRunsFromTheTemporaryFolderByFullPath) {
  std::string folder = scratch("run"), beside = scratch("beside");
  CopyFileA(recorder().c_str(), (folder + "\\setup.exe").c_str(), FALSE);
  // A planted program of the same name in the current folder must not run.
  CopyFileA(recorder().c_str(), (beside + "\\setup.exe").c_str(), FALSE);
  SetCurrentDirectoryA(beside.c_str());
  std::string log = folder + "\\..\\run.log";
  DeleteFileA(log.c_str());
  ScopedEnv l("RECORDER_LOG", log.c_str());

  // The program is always expected as a quoted full path, whether the command came bare, without
  // its extension or already quoted. The parameters follow after one space, unchanged.
  struct Case {
    const char* command;
    const char* parameters;
    std::string expected_line;
  } cases[] = {
      {"setup.exe", "-a b", "\"" + folder + "\\setup.exe\" -a b"},
      {"setup", "", "\"" + folder + "\\setup.exe\""},
      {"\"setup.exe\"", "x -argv0 C:\\dl\\file.exe", "\"" + folder + "\\setup.exe\" x -argv0 C:\\dl\\file.exe"},
  };
  for (const Case& c : cases) {
    DeleteFileA(log.c_str());
    HANDLE process = nullptr;
    // As with ShellExecute, a result above 32 means success. The process handle then belongs to
    // the caller. Waiting on it makes sure that the recorder has finished its log before it is
    // read.
    EXPECT_GT(sfx_run_command(nullptr, folder.c_str(), c.command, c.parameters, &process), 32);
    ASSERT_NE(nullptr, process);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 20000));
    CloseHandle(process);
    auto lines = log_lines(log);
    ASSERT_EQ(1u, lines.size()) << c.command;
    EXPECT_NE(std::string::npos, lines[0].find("cmdline=" + c.expected_line)) << lines[0];
  }
}

TEST_F(InstTest, MissingCommandShowsTheSystemText) {
  std::string folder = scratch("missing");
  Boxes boxes(IDOK);
  // Starts as a non-null value, so the check below proves that the failed call has cleared it.
  HANDLE process = reinterpret_cast<HANDLE>(1);
  EXPECT_EQ(0, sfx_run_command(nullptr, folder.c_str(), "nothere.exe", "", &process));
  EXPECT_EQ(nullptr, process);
  // The expected text is asked from the system too, so the test does not depend on the system's
  // language.
  char expected[500] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 ERROR_FILE_NOT_FOUND, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), expected,
                 sizeof expected, nullptr);
  ASSERT_EQ(1u, boxes.texts().size());
  EXPECT_EQ(std::string(expected), boxes.texts()[0]);
}

TEST_F(InstTest, InfCommandStartsThroughTheShellWithTheInstallVerb) {
  std::string folder = scratch("inf");
  write_file(folder + "\\driver.inf", "[Version]\r\n");
  std::string log = folder + "\\..\\inf.log";
  DeleteFileA(log.c_str());
  ScopedEnv l("RECORDER_LOG", log.c_str());
  // The association is the machine's (Wine merges no per-user classes):
  // the old command is put back afterwards.
  const char* key = "inffile\\shell\\install\\command";
  char old[1024] = "";
  LONG old_size = sizeof old;
  bool had = RegQueryValueA(HKEY_CLASSES_ROOT, key, old, &old_size) == ERROR_SUCCESS;
  std::string command = "\"" + recorder() + "\" install-verb \"%1\"";
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueA(HKEY_CLASSES_ROOT, key, REG_SZ, command.c_str(),
                                        static_cast<DWORD>(command.size())));
  sfx_config.flags = SFX_SHELL_EXECUTE | SFX_INSTALL_VERB;
  HANDLE process = nullptr;
  EXPECT_GT(sfx_run_command(nullptr, folder.c_str(), "driver.inf", "ignored", &process), 32);
  if (process) {
    WaitForSingleObject(process, 20000);
    CloseHandle(process);
  }
  if (had)
    RegSetValueA(HKEY_CLASSES_ROOT, key, REG_SZ, old, static_cast<DWORD>(lstrlenA(old)));
  auto lines = log_lines(log);
  ASSERT_EQ(1u, lines.size());
  // The first check shows that the registered command was used, the second that %1 became the full
  // path of the file, the third that the parameters were not passed on.
  EXPECT_NE(std::string::npos, lines[0].find("install-verb")) << lines[0];
  EXPECT_NE(std::string::npos, lines[0].find(folder + "\\driver.inf")) << lines[0];
  EXPECT_EQ(std::string::npos, lines[0].find("ignored")) << lines[0];
}

// --- Waiting ----------------------------------------------------------------

TEST_F(InstTest, ProcessWaitEndsWithTheProcessOrOnCancel) {
  std::string folder = scratch("wait");
  CopyFileA(recorder().c_str(), (folder + "\\setup.exe").c_str(), FALSE);
  ScopedEnv l("RECORDER_LOG", (folder + "\\..\\wait.log").c_str());
  {
    ScopedEnv s("RECORDER_SLEEP_MS", "400");
    HANDLE process;
    ASSERT_GT(sfx_run_command(nullptr, folder.c_str(), "setup.exe", "", &process), 32);
    sfx_setup.running = true;
    EXPECT_TRUE(sfx_wait_for_process(process));
    // A timeout of 0 only asks for the state: the process must already have ended when the wait
    // returned.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 0));
    CloseHandle(process);
  }
  {
    ScopedEnv s("RECORDER_SLEEP_MS", "3000");
    HANDLE process;
    ASSERT_GT(sfx_run_command(nullptr, folder.c_str(), "setup.exe", "", &process), 32);
    sfx_setup.running = true;
    // The timer has no window, so its callback runs only if the wait under test dispatches
    // messages. It fires after 300 ms, long before the process ends at 3000 ms.
    UINT_PTR timer = SetTimer(nullptr, 0, 300, cancel_tick);
    EXPECT_FALSE(sfx_wait_for_process(process));
    KillTimer(nullptr, timer);
    // Cancelling gives up the wait but leaves the process running. The test then lets it end, so
    // that its program file is no longer in use.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(process, 0));
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
  }
}

TEST_F(InstTest, NamedProgramIsRunningUntilItEnds) {
  std::string folder = scratch("named");
  CopyFileA(recorder().c_str(), (folder + "\\tkwaitee.exe").c_str(), FALSE);
  SetCurrentDirectoryA(folder.c_str());
  ScopedEnv l("RECORDER_LOG", (folder + "\\..\\named.log").c_str());
  ScopedEnv s("RECORDER_SLEEP_MS", "1500");
  // The file exists in the current folder but nobody runs it, which must count as done, just like
  // a name that is found nowhere.
  EXPECT_TRUE(sfx_program_is_done("tkwaitee"));
  EXPECT_TRUE(sfx_program_is_done("tknowhere"));

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started;
  std::string path = folder + "\\tkwaitee.exe";
  ASSERT_TRUE(CreateProcessA(path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &started));
  CloseHandle(started.hThread);
  // Gives the new process time to load; at 300 of its 1500 ms it must be seen as running.
  Sleep(300);
  EXPECT_FALSE(sfx_program_is_done("tkwaitee"));

  HWND window = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                              nullptr);
  sfx_setup.running = true;
  EXPECT_TRUE(sfx_wait_for_program(window, "tkwaitee"));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started.hProcess, 0));
  EXPECT_TRUE(sfx_program_is_done("tkwaitee"));
  CloseHandle(started.hProcess);
  DestroyWindow(window);
}

// --- Deleting ---------------------------------------------------------------

TEST_F(InstTest, DeleteTreeRemovesEverythingItCreated) {
  std::string tree = scratch("tree");
  fs::create_directories(tree + "\\a\\b\\c");
  fs::create_directories(tree + "\\empty folder");
  write_file(tree + "\\one.txt", "1");
  write_file(tree + "\\a\\a long file name.text", "2");
  write_file(tree + "\\a\\b\\c\\deep.bin", "3");
  write_file(tree + "\\a\\readonly.txt", "4");
  // DeleteFile refuses a read-only file, so the tree can only go if the attribute is cleared
  // first.
  SetFileAttributesA((tree + "\\a\\readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  sfx_delete_tree(tree.c_str());
  EXPECT_FALSE(exists(tree));
}

TEST_F(InstTest, DeleteTreeSparesKeptFilesAndShortPaths) {
  std::string tree = scratch("kept");
  write_file(tree + "\\one.txt", "1");
  sfx_setup.keep_files = true;
  sfx_delete_tree(tree.c_str());
  EXPECT_TRUE(exists(tree + "\\one.txt"));
  sfx_setup.keep_files = false;

  Boxes boxes(IDOK);
  // "C:x" has no backslash after the colon and so depends on the current folder of drive C. It
  // must be answered with one box.
  sfx_delete_tree("C:x");
  ASSERT_EQ(1u, boxes.texts().size());
  EXPECT_EQ("Error changing to \"Unzip To\" folder", boxes.texts()[0]);
}

// A tree with a link to an outside folder (made by the script test
// inst_links, since Wine cannot make links itself): the link goes, the
// outside folder's files stay.
TEST_F(InstTest, DeleteTreeNeverFollowsALink) {
  char tree[MAX_PATH + 1], outside[MAX_PATH + 1];
  if (!GetEnvironmentVariableA("TK_LINK_TREE", tree, sizeof tree) ||
      !GetEnvironmentVariableA("TK_LINK_OUTSIDE", outside, sizeof outside))
    GTEST_SKIP() << "run by the inst_links script test";
  sfx_delete_tree(tree);
  // The pair of checks belongs together: the missing plain.txt proves that the tree was worked
  // through, so keep.txt did not survive merely because nothing happened.
  EXPECT_TRUE(exists(std::string(outside) + "\\keep.txt"));
  EXPECT_FALSE(exists(std::string(tree) + "\\plain.txt"));
}

TEST_F(InstTest, FileInUseIsDeletedAtTheNextStart) {
  std::string tree = scratch("inuse");
  std::string held = tree + "\\held.dll";
  write_file(held, "in use");
  write_file(tree + "\\free.txt", "free");
  // Opened with no sharing, which also denies deletion to everyone else until the handle is
  // closed.
  HANDLE open = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, open);
  DWORD start = GetTickCount();
  sfx_delete_tree(tree.c_str());
  DWORD took = GetTickCount() - start;
  CloseHandle(open);
  EXPECT_GE(took, 900u);  // retried for a second first
  EXPECT_TRUE(exists(held));
  EXPECT_FALSE(exists(tree + "\\free.txt"));
  // Besides returning the entry this takes it out of the registry, so the test leaves no deletion
  // behind for a real restart.
  auto pending = take_pending_deletions("sfxinst_scratch\\inuse");
  ASSERT_EQ(1u, pending.size());
  EXPECT_NE(std::string::npos, pending[0].find("held.dll")) << pending[0];
}

TEST_F(InstTest, WinInitGainsTheDeletionLine) {
  std::string folder = scratch("wininit");
  std::string ini = folder + "\\WinInit.Ini";
  // The new line goes directly below the [Rename] heading, ahead of older entries. Without that
  // section, the heading and the line are added at the end, and a missing file is created with
  // just these two.
  struct Case {
    const char* before;  // nullptr: the file does not exist
    const char* after;
  } cases[] = {
      {nullptr, "[Rename]\r\nNUL=C:\\T\\A.DLL\r\n"},
      {"", "[Rename]\r\nNUL=C:\\T\\A.DLL\r\n"},
      {"[boot]\r\nx=1\r\n", "[boot]\r\nx=1\r\n[Rename]\r\nNUL=C:\\T\\A.DLL\r\n"},
      {"[Rename]\r\nNUL=C:\\OLD\r\n[other]\r\n",
       "[Rename]\r\nNUL=C:\\T\\A.DLL\r\nNUL=C:\\OLD\r\n[other]\r\n"},
      {"[x]\r\n[Rename]\r\n", "[x]\r\n[Rename]\r\nNUL=C:\\T\\A.DLL\r\n"},
  };
  for (const Case& c : cases) {
    DeleteFileA(ini.c_str());
    if (c.before)
      write_file(ini, c.before);
    EXPECT_TRUE(sfx_wininit_delete_line(ini.c_str(), "C:\\T\\A.DLL"));
    EXPECT_EQ(c.after, read_file(ini)) << (c.before ? c.before : "(none)");
  }
}

// --- The Setup dialog's handlers --------------------------------------------

// A dialog with the Setup dialog's controls whose procedure calls the flow's
// handlers as the stub's dialog does.
INT_PTR CALLBACK setup_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK)
        sfx_setup_command(dialog);
      else if (LOWORD(wparam) == IDCANCEL)
        sfx_setup_cancel(dialog);
      return TRUE;
    case WM_QUERYENDSESSION:
      sfx_setup_clean_up(dialog);
      // The TRUE returned by a dialog procedure only says that the message was handled. The answer
      // itself, here that the session may end, has to be stored in DWLP_MSGRESULT.
      SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
      return TRUE;
    default:
      return FALSE;
  }
}

HWND make_setup_dialog() {
  // Builds the dialog template in memory, word by word. Windows wants it aligned to 4 bytes, which
  // an array of WORD alone does not promise.
  alignas(4) static WORD buffer[512];
  WORD* p = buffer;
  auto dword = [&p](DWORD v) {
    *p++ = LOWORD(v);
    *p++ = HIWORD(v);
  };
  auto text = [&p](const wchar_t* s) {
    // The loop tests after copying, so the terminator is written as well and an empty string still
    // takes its one zero word.
    do
      *p++ = *s;
    while (*s++);
  };
  dword(WS_POPUP | WS_CAPTION);
  dword(0);
  *p++ = 4;  // controls
  *p++ = 0, *p++ = 0, *p++ = 271, *p++ = 66;
  *p++ = 0;  // no menu
  *p++ = 0;  // default class
  text(L"setup flow test");
  struct Item {
    WORD id, cls;
  } items[] = {{1, 0x80}, {2, 0x80}, {112, 0x80}, {109, 0x82}};
  for (const Item& item : items) {
    // Each control's entry must start on a multiple of 4 bytes. The pointer moves in steps of 2,
    // so bit 1 of the address tells whether one padding word is needed.
    if (reinterpret_cast<uintptr_t>(p) & 2)
      *p++ = 0;
    dword(WS_CHILD | WS_VISIBLE);
    dword(0);
    *p++ = 0, *p++ = 0, *p++ = 50, *p++ = 14;
    *p++ = item.id;
    *p++ = 0xFFFF, *p++ = item.cls;
    text(item.id == 1 ? L"&Setup" : L"");
    *p++ = 0;
  }
  HWND dialog = CreateDialogIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(buffer),
                                           nullptr, setup_dialog_proc, 0);
  // The template has no WS_VISIBLE, and FlowTest::ended() takes an invisible dialog for an ended
  // one, so it has to be shown before the flow starts.
  ShowWindow(dialog, SW_SHOWNOACTIVATE);
  sfx_main_window = dialog;
  return dialog;
}

class FlowTest : public InstTest {
 protected:
  void SetUp() override {
    // Must come first: it clears sfx_command and test_extract, which are filled in below.
    InstTest::SetUp();
    tmp_ = scratch("flow");
    log_ = tmp_ + "\\..\\flow.log";
    DeleteFileA(log_.c_str());
    env_.emplace_back(new ScopedEnv("TMP", tmp_.c_str()));
    env_.emplace_back(new ScopedEnv("RECORDER_LOG", log_.c_str()));
    lstrcpyA(sfx_command, "setup.exe");
    // The archive: the setup program and one data file.
    test_extract = [](const char* target) {
      CopyFileA(recorder().c_str(), (std::string(target) + "\\setup.exe").c_str(), FALSE);
      CreateDirectoryA((std::string(target) + "\\data").c_str(), nullptr);
      write_file(std::string(target) + "\\data\\file.txt", "data");
      return 0;
    };
    dialog_ = make_setup_dialog();
  }
  void TearDown() override {
    DestroyWindow(dialog_);
    env_.clear();
    InstTest::TearDown();
  }
  std::string status() {
    char text[200] = "";
    GetDlgItemTextA(dialog_, 109, text, sizeof text);
    return text;
  }
  bool ended() { return !IsWindowVisible(dialog_); }
  std::string temp0() { return tmp_ + "\\TKSE0.TMP"; }

  std::string tmp_, log_;
  // Held by pointer, because a growing vector would copy the objects and destroy the old ones, and
  // that destructor restores the variable too early.
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  HWND dialog_;
};

TEST_F(FlowTest, SetupRunsTheCommandInTheTemporaryFolderAndCleansUp) {
  lstrcpyA(sfx_parameters, "/q -argv0 C:\\dl\\pack.exe");
  lstrcpyA(sfx_arguments, "extra args");
  sfx_setup_command(dialog_);
  auto lines = log_lines(log_);
  ASSERT_EQ(1u, lines.size());
  // The space after the folder name is part of the search, so a longer path that merely begins
  // with it does not match.
  EXPECT_NE(std::string::npos, lines[0].find("cwd=" + temp0() + " ")) << lines[0];
  EXPECT_NE(std::string::npos,
            lines[0].find("cmdline=\"" + temp0() + "\\setup.exe\" /q -argv0 C:\\dl\\pack.exe extra args"))
      << lines[0];
  EXPECT_FALSE(exists(temp0()));
  EXPECT_EQ("Deleting temporary files", status());
  EXPECT_TRUE(ended());
  EXPECT_EQ(0, sfx_exit_code);
}

TEST_F(FlowTest, EmptyOrMissingCommandKeepsTheFiles) {
  Boxes boxes(IDOK);
  sfx_command[0] = 0;
  sfx_setup_command(dialog_);
  EXPECT_TRUE(exists(temp0() + "\\data\\file.txt"));
  EXPECT_TRUE(ended());
  EXPECT_EQ(2, sfx_exit_code);

  // A fresh state lets the same dialog run the flow again. The first folder was kept, so the
  // second run gets TKSE1.TMP.
  sfx_setup = SfxSetupState();
  lstrcpyA(sfx_command, "absent.exe");
  sfx_setup_command(dialog_);
  EXPECT_TRUE(exists(tmp_ + "\\TKSE1.TMP\\data\\file.txt"));
  auto texts = boxes.texts();
  ASSERT_EQ(2u, texts.size());
  EXPECT_EQ("Error, no command has been defined.", texts[0]);
  char expected[500] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 ERROR_FILE_NOT_FOUND, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), expected,
                 sizeof expected, nullptr);
  EXPECT_EQ(expected, texts[1]);
}

TEST_F(FlowTest, NoTemporaryFolderLeavesSetupDisabled) {
  for (int i = 0; i < 100; ++i)
    CreateDirectoryA((tmp_ + "\\TKSE" + std::to_string(i) + ".TMP").c_str(), nullptr);
  Boxes boxes(IDOK);
  sfx_setup_command(dialog_);
  ASSERT_EQ(1u, boxes.texts().size());
  EXPECT_EQ(0u, boxes.texts()[0].rfind("Unable to create a temporary folder to extract to.", 0));
  // Setup can't be pressed again, but the dialog stays open and no command has run.
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog_, IDOK)));
  EXPECT_FALSE(ended());
  EXPECT_TRUE(log_lines(log_).empty());
}

TEST_F(FlowTest, FailedExtractionRemovesTheFolder) {
  // The copy is needed: a lambda calling test_extract itself would call itself without end. The
  // files are written before the failure is returned, so there is something to remove.
  auto extract = test_extract;
  test_extract = [extract](const char* target) {
    extract(target);
    return 2;
  };
  sfx_setup_command(dialog_);
  EXPECT_FALSE(exists(temp0()));
  EXPECT_EQ("Unzip Aborted", status());
  EXPECT_TRUE(ended());
  EXPECT_TRUE(log_lines(log_).empty());
}

TEST_F(FlowTest, ManualWaitCleansUpOnlyAfterDone) {
  sfx_manual_wait = true;
  Boxes boxes(IDNO);
  // With the manual wait this call returns while the folder still exists, and the Setup button
  // becomes Done. The next presses go through the same handler, which now asks before it cleans
  // up.
  sfx_setup_command(dialog_);
  char label[32] = "";
  GetDlgItemTextA(dialog_, IDOK, label, sizeof label);
  EXPECT_STREQ("&Done", label);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog_, IDOK)));
  EXPECT_TRUE(exists(temp0()));

  sfx_setup_command(dialog_);  // Done, answered No
  EXPECT_TRUE(exists(temp0()));
  EXPECT_FALSE(ended());
  boxes.answer(IDYES);
  sfx_setup_command(dialog_);  // Done, answered Yes
  EXPECT_FALSE(exists(temp0()));
  EXPECT_TRUE(ended());
  auto texts = boxes.texts();
  ASSERT_EQ(2u, texts.size());
  EXPECT_EQ(0u, texts[1].rfind("Are you sure that the SETUP program has completed?", 0));
}

TEST_F(FlowTest, ManualWaitCancelKeepsTheFolder) {
  sfx_manual_wait = true;
  Boxes boxes(IDYES);
  sfx_setup_command(dialog_);
  sfx_setup_cancel(dialog_);
  EXPECT_TRUE(ended());
  EXPECT_TRUE(exists(temp0() + "\\data\\file.txt"));
  ASSERT_EQ(1u, boxes.texts().size());
  EXPECT_EQ(0u, boxes.texts()[0].rfind("If you Cancel now, temporary files will not be deleted.", 0));
}

TEST_F(FlowTest, CancelWhileTheCommandRunsAsksAndKeepsTheFolder) {
  ScopedEnv s("RECORDER_SLEEP_MS", "2500");
  Boxes boxes(IDYES);
  SetTimer(dialog_, 5, 400, click_cancel_tick);
  DWORD start = GetTickCount();
  sfx_setup_command(dialog_);
  // The limit lies between the click at 400 ms and the command's end at 2500 ms, so it fails if
  // the flow waits for the command after the cancel.
  EXPECT_LT(GetTickCount() - start, 2000u);
  EXPECT_TRUE(ended());
  EXPECT_TRUE(sfx_setup.cancelled);
  EXPECT_TRUE(exists(temp0() + "\\data\\file.txt"));
  ASSERT_EQ(1u, boxes.texts().size());
  EXPECT_EQ("setup.exe is still running; if you cancel now, temporary files will not be deleted. "
            "Cancel anyway?",
            boxes.texts()[0]);
  Sleep(2500);  // the recorder ends before the next case
}

TEST_F(FlowTest, SessionEndRunsTheCleanUp) {
  ScopedEnv s("RECORDER_SLEEP_MS", "2500");
  SetTimer(dialog_, 6, 400, end_session_tick);
  sfx_setup_command(dialog_);
  EXPECT_TRUE(ended());
  EXPECT_FALSE(sfx_setup.running);
  // Only the data file is checked, since the command still runs from setup.exe in this folder at
  // that moment.
  EXPECT_FALSE(exists(temp0() + "\\data\\file.txt"));
  EXPECT_EQ("Deleting temporary files", status());
  Sleep(2500);
  // Called for its effect on the registry alone: entries the clean-up may have left for files in
  // use are removed again.
  take_pending_deletions("sfxinst_scratch\\flow");
}

TEST_F(FlowTest, WaitForANamedProgramThatOutlivesTheCommand) {
  // The setup program ends at once after starting a second program that
  // lives on for 12 s (the sleep is set for that program only).
  std::string waitee = full_path(tmp_ + "\\..\\tkwaitd.exe");
  // The second program lies beside the flow's folder, so deleting the temporary folder does not
  // touch it.
  CopyFileA(recorder().c_str(), waitee.c_str(), FALSE);
  // No space may stand before "&&", since cmd would make it part of the variable's value.
  std::string spawn = "cmd /c set RECORDER_SLEEP_MS=12000&& \"" + waitee + "\"";
  ScopedEnv p("RECORDER_SPAWN", spawn.c_str());
  // The flow is given the bare name "tkwaitd" only, so the folder of the copy is put first in
  // PATH.
  std::string search = full_path(tmp_ + "\\..") + ";" + getenv("PATH");
  ScopedEnv path("PATH", search.c_str());
  sfx_config.flags = SFX_WAIT_FOR_PROGRAM;
  const char name[] = "tkwaitd";
  // Copies the 7 letters without the terminator; SetUp has zeroed the array, which ends the name.
  for (size_t i = 0; i < sizeof name - 1; ++i)
    sfx_config.wait_name[i] = name[i];
  DWORD start = GetTickCount();
  sfx_setup_command(dialog_);
  DWORD took = GetTickCount() - start;
  EXPECT_GE(took, 12000u);
  EXPECT_FALSE(exists(temp0()));
  EXPECT_TRUE(ended());
  EXPECT_TRUE(sfx_program_is_done(name));
  // Both programs inherit RECORDER_LOG, so each adds its own line to the same log.
  EXPECT_EQ(2u, log_lines(log_).size());
}

}  // namespace

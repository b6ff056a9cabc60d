// The done page's mail: where the default mail client's library is found
// (HKEY_LOCAL_MACHINE redirected to a key of the test for the whole
// table), a client key that standard users may only read, and what the
// send function gets.
#include "build/build_settings.h"
#include "wizard/wizard_frame.h"
#include "wizard/wizard_ids.h"
#include "wizard/wizard_mail.h"
#include "wizard/wizard_pages.h"

#include "wizard_run.h"

#include <sddl.h>
#include <shlwapi.h>

#include <string>
#include <vector>

namespace {

const char kTestRoot[] = "Software\\Tarlok Tests\\Mail";

// HKEY_LOCAL_MACHINE of this process is a fresh key below HKEY_CURRENT_USER
// while the fixture lives; the system folder and win.ini are the prefix's.
class MailLibrary : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    SHDeleteKeyA(HKEY_CURRENT_USER, kTestRoot);
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kTestRoot, 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &root_, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_LOCAL_MACHINE, root_));
    char system[MAX_PATH];
    GetSystemDirectoryA(system, sizeof system);
    system_ = system;
  }
  void TearDown() override {
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(root_);
    SHDeleteKeyA(HKEY_CURRENT_USER, kTestRoot);
    WriteProfileStringA("Mail", "CMCDLLName32", nullptr);
    for (const std::string& file : files_) DeleteFileA(file.c_str());
    WizardTest::TearDown();
  }

  void SetClient(const char* client) {
    HKEY key;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Clients\\Mail", 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &key, nullptr);
    if (client)
      RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(client),
                     DWORD(strlen(client) + 1));
    RegCloseKey(key);
  }

  void SetLibraryPath(const char* client, const std::string& path) {
    HKEY key;
    const std::string name = std::string("SOFTWARE\\Clients\\Mail\\") + client;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    RegSetValueExA(key, "DLLPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   DWORD(path.size() + 1));
    RegCloseKey(key);
  }

  // A file of that name, removed after the test.
  std::string Place(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(file);
    files_.push_back(path);
    return path;
  }

  std::string Found() {
    FidString path;
    return find_mail_library(&path) ? path.GetAnsi() : "(none)";
  }

  HKEY root_ = nullptr;
  std::string system_;
  std::vector<std::string> files_;
};

TEST_F(MailLibrary, WhereTheDefaultClientsLibraryIsFound) {
  const std::string full = Place(folder_.path() + "probe.dll");
  EXPECT_EQ("(none)", Found()) << "no client";

  SetClient("Probe");
  SetLibraryPath("Probe", full);
  EXPECT_EQ(full, Found()) << "DLLPath, full and existing";
  SetLibraryPath("Probe", folder_.path() + "missing.dll");
  EXPECT_EQ("(none)", Found()) << "DLLPath, full and missing";
  SetLibraryPath("Probe", "C:\\" + std::string(262, 'l') + ".dll");
  EXPECT_EQ("(none)", Found()) << "DLLPath over 260 characters";
  const std::string bare = Place(system_ + "\\tkmailbare.dll");
  SetLibraryPath("Probe", "tkmailbare.dll");
  EXPECT_EQ(bare, Found()) << "a bare name, in the system folder";

  SetClient("Ohne Pfad");
  const std::string from_ini = Place(system_ + "\\tkmailini.dll");
  WriteProfileStringA("Mail", "CMCDLLName32", "tkmailini.dll");
  EXPECT_EQ(from_ini, Found()) << "no DLLPath: win.ini's CMCDLLName32";
  ASSERT_EQ(0, _stricmp(system_.c_str() + system_.size() - 2, "32"));
  const std::string older = system_.substr(0, system_.size() - 2);
  const bool made_folder = CreateDirectoryA(older.c_str(), nullptr) != FALSE;
  const std::string beside = Place(older + "\\tkmailold.dll");
  WriteProfileStringA("Mail", "CMCDLLName32", "tkmailold.dll");
  EXPECT_EQ(beside, Found()) << "the system folder without its 32";
  DeleteFileA(beside.c_str());
  if (made_folder)
    RemoveDirectoryA(older.c_str());
  WriteProfileStringA("Mail", "CMCDLLName32", nullptr);
  const std::string mapi = system_ + "\\MAPI32.DLL";
  if (GetFileAttributesA(mapi.c_str()) != INVALID_FILE_ATTRIBUTES) {
    EXPECT_EQ(mapi, Found()) << "the default MAPI32.DLL";
  }
}

// Standard users may read HKEY_LOCAL_MACHINE but not open it with full
// access: a client key that grants reading only still gives the library.
TEST_F(MailLibrary, AClientKeyThatMayOnlyBeReadGivesTheLibrary) {
  const std::string full = Place(folder_.path() + "probe.dll");
  SetClient("Probe");
  SetLibraryPath("Probe", full);
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Clients\\Mail\\Probe", 0,
                                         WRITE_DAC, &key));
  PSECURITY_DESCRIPTOR read_only = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;KR;;;WD)",
                                                                   SDDL_REVISION_1, &read_only,
                                                                   nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, read_only));
  LocalFree(read_only);
  HKEY denied;
  EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Clients\\Mail\\Probe", 0,
                                         KEY_ALL_ACCESS, &denied))
      << "the key can be opened with full access: the case shows nothing";
  EXPECT_EQ(full, Found());
  PSECURITY_DESCRIPTOR open_to_all = nullptr;
  ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;KA;;;WD)", SDDL_REVISION_1,
                                                       &open_to_all, nullptr);
  RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, open_to_all);
  LocalFree(open_to_all);
  RegCloseKey(key);
}

// On the done page: the library is loaded when the page opens and freed
// when it is left; the mail button sends the new file (flags logon dialog
// and send dialog, the frame as parent, the name as subject, a blank note,
// no recipients, the one attachment). A spanned set shows no mail button.
TEST_F(MailLibrary, TheDonePageSendsTheNewFileByMail) {
  const std::string full = Place(folder_.path() + "probe.dll");
  SetClient("Probe");
  SetLibraryPath("Probe", full);
  build_settings.exe = FidString(L"C:\\Kits\\tool.exe");
  run_wizard_steps({[&](HWND frame) {
    show_page(kDonePage, done_page);
    EXPECT_EQ((std::vector<std::string>{"load " + full}), seam.mails);
    EXPECT_TRUE(item_visible(frame, IDC_DONE_MAIL));
    press(frame, IDC_DONE_MAIL);
    ASSERT_EQ(1u, seam.sent.size());
    const RecordedMail& mail = seam.sent[0];
    EXPECT_EQ(frame, mail.parent);
    EXPECT_EQ(uint32_t(1 | 8), mail.flags);
    EXPECT_EQ("tool.exe", mail.subject);
    EXPECT_EQ(" ", mail.note);
    EXPECT_EQ(0ul, mail.recipients);
    EXPECT_EQ((std::vector<std::string>{"C:\\Kits\\tool.exe|tool.exe|0"}), mail.files);
    press(frame, IDC_WIZ_BACK);
    EXPECT_EQ("release", seam.mails.back());
    seam.mails.clear();
    build_settings.spanning = 1;
    show_page(kDonePage, done_page);
    EXPECT_FALSE(item_visible(frame, IDC_DONE_MAIL));
    EXPECT_FALSE(item_enabled(frame, IDC_DONE_MAIL));
    EXPECT_TRUE(seam.mails.empty());
  }});
}

}  // namespace

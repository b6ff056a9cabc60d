// The Windows side of the builder's seam (builder_seam.h). HTML Help and
// the mail library are bound at run time, when first asked for, and stay
// loaded until the process ends (mail: until release_mail).
#include "support/builder_seam.h"

#include "file_handle.h"

namespace {

using HtmlHelpFunction = HWND(WINAPI*)(HWND, LPCSTR, UINT, DWORD_PTR);

// Forwards each call to Windows and keeps only the bindings loaded at run time. A null function
// pointer means not bound yet.
class WindowsSeam : public BuilderSeam {
 public:
  int message_box(HWND owner, const char* text, const char* caption, UINT style) override {
    return MessageBoxA(owner, text, caption, style);
  }

  HWND html_help(HWND caller, const char* file, UINT command, DWORD_PTR data) override {
    // The pointer is stored only once the export is found, so a failed attempt is repeated at the
    // next help request.
    if (html_help_ == nullptr) {
      HMODULE library = LoadLibraryA("hhctrl.ocx");
      if (library == nullptr)
        return nullptr;
      html_help_ = reinterpret_cast<HtmlHelpFunction>(
          reinterpret_cast<void*>(GetProcAddress(library, "HtmlHelpA")));
      if (html_help_ == nullptr) {
        FreeLibrary(library);
        return nullptr;
      }
    }
    return html_help_(caller, file, command, data);
  }

  // Does nothing while the library is bound; another path takes effect only after release_mail.
  bool load_mail(const char* library_path) override {
    if (send_mail_ != nullptr)
      return true;
    mail_library_ = LoadLibraryA(library_path);
    if (mail_library_ == nullptr)
      return false;
    send_mail_ = reinterpret_cast<LPMAPISENDMAIL>(
        reinterpret_cast<void*>(GetProcAddress(mail_library_, "MAPISendMail")));
    // A library without the export is freed at once, so the handle and the function pointer are
    // either both set or both null afterwards.
    if (send_mail_ == nullptr)
      release_mail();
    return send_mail_ != nullptr;
  }

  uint32_t send_mail(HWND parent, MapiMessage* message, uint32_t flags) override {
    if (send_mail_ == nullptr)
      return MAPI_E_FAILURE;
    // Session 0 means there is no existing Simple MAPI session to use; `flags` governs any logon.
    return send_mail_(0, reinterpret_cast<ULONG_PTR>(parent), message, flags, 0);
  }

  // May be called repeatedly. Clearing the function pointer makes a later send_mail return
  // MAPI_E_FAILURE instead of calling into an unloaded library.
  void release_mail() override {
    if (mail_library_ != nullptr)
      FreeLibrary(mail_library_);
    mail_library_ = nullptr;
    send_mail_ = nullptr;
  }

  UINT drive_type(const char* root) override { return GetDriveTypeA(root); }

  bool volume_label(const char* root, char* label, uint32_t size) override {
    return GetVolumeInformationA(root, label, size, nullptr, nullptr, nullptr, nullptr, 0) != 0;
  }

  DWORD packed_version() override { return GetVersion(); }

  bool version_info(OSVERSIONINFOEXA* info) override {
    return GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(info)) != 0;
  }

  int colour_depth(HDC dc) override {
    // Both factors are needed: 1 bit on 4 planes gives 4, and 32 bits on 1 plane gives 32.
    return GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
  }

  UINT ansi_code_page() override { return GetACP(); }

  bool write_file(HANDLE file, const void* data, uint32_t size) override {
    return WriteAll(file, data, size);
  }

 private:
  HtmlHelpFunction html_help_ = nullptr;
  HMODULE mail_library_ = nullptr;
  LPMAPISENDMAIL send_mail_ = nullptr;
};

WindowsSeam windows_seam;
// Not owned: an installed seam must outlive its use, or be replaced by passing null to
// install_builder_seam.
BuilderSeam* current = &windows_seam;

}  // namespace

BuilderSeam& builder_seam() { return *current; }

void install_builder_seam(BuilderSeam* seam) { current = seam != nullptr ? seam : &windows_seam; }

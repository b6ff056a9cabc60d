// The password dialog, asked once per extraction when the archive is marked
// as holding encrypted entries; the password stays for the rest of the run.
#include "sfxstub.h"

#include "zipcrypt.h"

// Runs a modal dialog from an in-memory template and keeps the typed text in the global
// entry_password. sfx_ask_password returns true when no password is needed or one was stored, and
// false otherwise.
static INT_PTR CALLBACK password_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      RECT box;
      GetWindowRect(dialog, &box);
      SetWindowPos(dialog, nullptr,
                   (GetSystemMetrics(SM_CXSCREEN) - (box.right - box.left)) / 2,
                   (GetSystemMetrics(SM_CYSCREEN) - (box.bottom - box.top)) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) {
        // Holds 254 bytes and the terminator; longer input is cut.
        char text[255] = {0};
        GetDlgItemTextA(dialog, 402, text, sizeof text);
        int length = lstrlenA(text);
        // OK on an empty field leaves the dialog open and any earlier password in place.
        if (length == 0)
          return TRUE;
        char* password = static_cast<char*>(LocalAlloc(LPTR, static_cast<SIZE_T>(length) + 1));
        if (!password)
          sfx_fatal_error("no memory for resources");
        CopyMemory(password, text, static_cast<SIZE_T>(length) + 1);
        // entry_password owns its LocalAlloc block, so a new answer must free the one it replaces.
        if (entry_password)
          LocalFree(entry_password);
        entry_password = password;
        EndDialog(dialog, TRUE);
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, FALSE);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

bool sfx_ask_password(HWND owner) {
  if (!(sfx_entry_state & kEntryEncrypted))
    return true;
  void* block = sfx_password_template();
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, kPasswordBufferSize);
  if (!handle) {
    LocalFree(block);
    sfx_fatal_error("no memory for resources");
  }
  // The dialog is built from this copy, which stays locked until the modal call returns; the
  // source block can go at once.
  void* copy = GlobalLock(handle);
  CopyMemory(copy, block, kPasswordBufferSize);
  LocalFree(block);
  INT_PTR answer = DialogBoxIndirectParamA(sfx_instance, static_cast<LPCDLGTEMPLATEA>(copy),
                                           owner, password_proc, 0);
  GlobalUnlock(handle);
  GlobalFree(handle);
  // A failed dialog gives -1, which counts as a refusal just like Cancel's 0.
  return answer == TRUE;
}

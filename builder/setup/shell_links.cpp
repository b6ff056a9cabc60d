/*
 * Writes and deletes .lnk files through the shell's COM link object, and creates or removes a
 * folder below a special folder. CreateShortcut makes a link, fills it from ShortcutFields and
 * saves it under the description's name; create_shortcut_file takes a shorter way with just target
 * and description. Both release the link whether or not the later steps succeed. A SpecialFolder
 * works out its path once, at construction, and its other methods build on that.
 */
#include "setup/shell_links.h"

#include "check.h"
#include "fileid.h"
#include "fileinfo.h"
#include "program.h"
#include "support/file_helpers.h"
#include "support/window_utils.h"
#include "ui/boxes.h"

#include <objbase.h>

#include <initializer_list>
#include <shobjidl.h>

namespace {

const char kSourceName[] = "shell_links";

constexpr int kPathLimit = MAX_PATH;

int text_limit() { return windows_family.nt5 ? 1023 : MAX_PATH; }

// Only a longer text fails: exactly 260 characters pass a limit of 260. An invalid text is not
// measured.
void check_length(const FidString& text, int limit) {
  if (text.IsValid() && text.GetLength() > limit)
    TK_FAIL();
}

// A text's contents for a setter; null when it leaves its field unset.
const wchar_t* field(const FidString& text) { return text.HasText() ? text.GetData() : nullptr; }

// Each step runs only while result is a success, so the caller gets the first error and later
// fields stay unset. A mask bit with an empty text sets nothing.
HRESULT set_fields(IShellLinkW* link, const ShortcutFields& fields) {
  // A copy, so that stripping quotes leaves the caller's fields as they were.
  FidString target(fields.target);
  target.StripQuotes();
  TK_ASSERT(target.HasText());
  check_length(target, kPathLimit);
  HRESULT result = link->SetPath(target.GetData());
  if (SUCCEEDED(result) && (fields.mask & ShortcutFields::kArguments)) {
    check_length(fields.arguments, text_limit());
    if (field(fields.arguments))
      result = link->SetArguments(fields.arguments.GetData());
  }
  if (SUCCEEDED(result) && (fields.mask & ShortcutFields::kDescription)) {
    check_length(fields.description, text_limit());
    if (field(fields.description))
      result = link->SetDescription(fields.description.GetData());
  }
  if (SUCCEEDED(result) && (fields.mask & ShortcutFields::kIcon)) {
    FidString icon(fields.icon_path);
    icon.StripQuotes();
    check_length(icon, kPathLimit);
    TK_ASSERT(fields.icon_index >= 0);
    if (field(icon))
      result = link->SetIconLocation(icon.GetData(), fields.icon_index);
  }
  if (SUCCEEDED(result) && (fields.mask & ShortcutFields::kWorkingFolder)) {
    check_length(fields.working_folder, kPathLimit);
    if (field(fields.working_folder))
      result = link->SetWorkingDirectory(fields.working_folder.GetData());
  }
  if (SUCCEEDED(result) && (fields.mask & ShortcutFields::kShowCommand)) {
    TK_ASSERT(fields.show_command >= 1 && fields.show_command <= 3);
    result = link->SetShowCmd(static_cast<int>(fields.show_command));
  }
  if (SUCCEEDED(result) && (fields.mask & ShortcutFields::kHotKey))
    result = link->SetHotkey(fields.hot_key);
  return result;
}

HRESULT save_link(IShellLinkW* link, const FidString& path) {
  IPersistFile* file = nullptr;
  HRESULT result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (FAILED(result))
    return result;
  result = file->Save(path.GetData(), TRUE);
  file->Release();
  return result;
}

// Does not initialise COM: unless that has been done for this thread, null comes back. The caller
// releases the link.
IShellLinkW* new_link() {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return nullptr;
  return link;
}

FidString shortcut_path_in(const FidString& folder, const FidString& name) {
  FidString path(folder);
  path.Append(L"\\");
  path.Append(name);
  path.Append(L".lnk");
  return path;
}

}  // namespace

uint8_t start_menu_com_ready = 0;

// The mask and the numbers have no initialisers of their own, so Reset gives them their first
// values.
ShortcutFields::ShortcutFields() { Reset(); }

ShortcutFields::~ShortcutFields() = default;

void ShortcutFields::Reset() {
  for (FidString* text : {&target, &description, &arguments, &icon_path, &working_folder})
    text->MakeEmpty();
  mask = 0;
  icon_index = 0;
  show_command = 0;
  hot_key = 0;
}

SpecialFolder::SpecialFolder(int csidl, const FidString& sub_path) : csidl_(csidl) {
  TK_ASSERT(csidl != 0 && sub_path.HasText());
  if (get_special_folder_path(&path_, csidl)) {
    // Stripped before the join because a drive root ends in a separator: "C:\" and "Tools\" give
    // "C:\Tools".
    RemoveTrailingSeparator(path_);
    path_.Append(L"\\");
    path_.Append(sub_path);
    RemoveTrailingSeparator(path_);
  }
}

SpecialFolder::~SpecialFolder() = default;

bool SpecialFolder::Exists() const { return path_.HasText() && PathExists(path_); }

// False has three causes: no path, a folder already there, or a failed CreateDirectoryW, which
// needs the parent to exist.
bool SpecialFolder::Create() {
  if (!path_.HasText() || Exists())
    return false;
  return CreateDirectoryW(path_.GetData(), nullptr) != 0;
}

bool SpecialFolder::Delete() {
  if (!Exists())
    return false;
  const bool emptied = delete_folder_tree(path_);
  // remove_folder stands first so that it runs even when emptying failed; both must succeed for
  // true.
  return remove_folder(path_) == 0 && emptied;
}

FidString SpecialFolder::ShortcutPath(const FidString& name) const {
  if (!name.HasText())
    return FidString(L"");
  return shortcut_path_in(path_, name);
}

bool SpecialFolder::CreateShortcut(const ShortcutFields& fields) {
  if (!start_menu_com_ready)
    return false;
  TK_ASSERT(fields.mask & ShortcutFields::kDescription);
  IShellLinkW* link = new_link();
  if (link == nullptr)
    return false;
  HRESULT result = set_fields(link, fields);
  if (SUCCEEDED(result)) {
    // Set before saving, so after a failed save LastShortcut() gives the path that was tried; a
    // failure in set_fields leaves the earlier one.
    last_shortcut_ = ShortcutPath(fields.description);
    result = save_link(link, last_shortcut_);
  }
  link->Release();
  return SUCCEEDED(result);
}

bool SpecialFolder::DeleteShortcut(const FidString& name) {
  const FidString path = ShortcutPath(name);
  if (!path.HasText() || !PathExists(path))
    return false;
  return delete_file_forced(path) == 0;
}

bool get_special_folder_path(FidString* out, int csidl) {
  LPITEMIDLIST list = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(get_owner_window(true), csidl, &list)) || list == nullptr)
    return false;
  const bool found = path_from_id_list(out, list);
  // The list is the caller's to free, whether or not a path came out of it.
  CoTaskMemFree(list);
  return found && out->HasText();
}

FidString special_folder_shortcut_path(int csidl, const FidString& name) {
  FidString folder;
  if (!get_special_folder_path(&folder, csidl))
    return FidString(L"");
  RemoveTrailingSeparator(folder);
  return shortcut_path_in(folder, name);
}

// The second folder is tried when the first gives no path, not when the shortcut is missing there:
// the file itself is not looked for.
FidString special_folder_shortcut_path(int first, int second, const FidString& name) {
  FidString path = special_folder_shortcut_path(first, name);
  return path.HasText() ? path : special_folder_shortcut_path(second, name);
}

// Unlike set_fields, this checks no lengths and strips no quotes, so both paths must come ready
// for use. E_FAIL stands for a link object that could not be made, whatever COM's own code was.
HRESULT create_shortcut_file(const FidString& target, const FidString& shortcut,
                             const FidString* description) {
  IShellLinkW* link = new_link();
  if (link == nullptr)
    return E_FAIL;
  HRESULT result = link->SetPath(target.GetData());
  if (SUCCEEDED(result) && description != nullptr)
    result = link->SetDescription(description->GetData());
  if (SUCCEEDED(result))
    result = save_link(link, shortcut);
  link->Release();
  return result;
}

// Shortcuts and shell special folders, as the builder's Start-menu entries
// need them. Shell links are made through the shell's link object in COM's
// single-threaded apartment on the builder's one thread: an operation that
// needs COM initialises it itself unless start_menu_com_ready says that the
// Start-menu group creation already has, and SpecialFolder::CreateShortcut
// works only while it is set.
#pragma once

#include "fidstring.h"

#include <windows.h>
#include <shlobj.h>

#include <stdint.h>

// Set while the Start-menu group creation holds a COM initialisation.
extern uint8_t start_menu_com_ready;

// One shortcut's description. The description is also the shortcut file's
// name (name + ".lnk"). Texts that are empty leave their fields unset.
struct ShortcutFields {
  // Which optional fields are set (mask); kDescription is required.
  enum : uint32_t {
    kDescription = 0x1,
    kArguments = 0x2,
    kIcon = 0x4,
    kWorkingFolder = 0x8,
    kHotKey = 0x10,
    kShowCommand = 0x20,
  };

  ShortcutFields();
  ~ShortcutFields();
  // Every text empty, every number 0.
  void Reset();

  FidString target;  // required, at most 260 characters; quotes removed
  uint32_t mask;
  FidString description;
  FidString arguments;
  FidString icon_path;  // quotes removed
  int32_t icon_index;   // 0 or more
  FidString working_folder;
  uint32_t show_command;  // 1 normal, 2 minimised, 3 maximised
  uint16_t hot_key;
};

// A folder below a shell special folder: the special folder's path, a
// separator and the sub path, without a trailing separator.
class SpecialFolder {
 public:
  SpecialFolder(int csidl, const FidString& sub_path);
  ~SpecialFolder();

  const FidString& Path() const { return path_; }
  bool Exists() const;
  // False when it exists; otherwise creates it (one level).
  bool Create();
  // Deletes its contents (a folder link is removed, never entered) and the
  // folder; false when it does not exist or something stayed.
  bool Delete();
  // The folder's path, a separator, the name and ".lnk"; empty for an
  // empty name.
  FidString ShortcutPath(const FidString& name) const;
  // Creates the shortcut of `fields` in the folder; true when it was saved.
  // A text over its limit is an internal failure: 260 characters, the
  // arguments and the description 1023 from Windows 2000 on.
  bool CreateShortcut(const ShortcutFields& fields);
  // True when the shortcut existed and was deleted.
  bool DeleteShortcut(const FidString& name);
  // Where the last CreateShortcut saved.
  const FidString& LastShortcut() const { return last_shortcut_; }

 private:
  FidString path_;
  int csidl_;
  FidString last_shortcut_;
};

// The special folder's path; false when it cannot be located.
bool get_special_folder_path(FidString* out, int csidl);

// The special folder's path, a separator, `name` and ".lnk"; empty when the
// folder cannot be located. The second form tries `second` when `first`
// cannot be located.
FidString special_folder_shortcut_path(int csidl, const FidString& name);
FidString special_folder_shortcut_path(int first, int second, const FidString& name);

// A shortcut to `target` saved as `shortcut`, with `description` unless
// null; the COM result.
HRESULT create_shortcut_file(const FidString& target, const FidString& shortcut,
                             const FidString* description);

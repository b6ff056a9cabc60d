// The scripted disc writer (scripted_disc_writer.h).
#include "scripted_disc_writer.h"

#include <windows.h>

#include <stdlib.h>

#include <sstream>

namespace {

// A length of -1 makes Windows count the terminator too, so "Z:" reports 3 and the string gets 2
// characters. A failed conversion reports 0 and gives an empty string.
std::string narrow(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n - 1 : 0), '\0');
  // Skipped for empty text, where there is nothing to convert. The terminator written here falls
  // on the string's own.
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
  return out;
}

// Counterpart of narrow with the same length rule; it lets script paths outside ASCII reach the
// wide Windows calls.
std::wstring widen(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(size_t(n > 0 ? n - 1 : 0), L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], n);
  return out;
}

// Logs an invalid string as "(null)", so that it can be told apart from an empty one.
std::string text_of(const FidString& text) {
  return text.IsValid() ? narrow(text.GetData()) : std::string("(null)");
}

std::string number(long long value) { return std::to_string(value); }

// "8x2,1x10,4" as 8,8,1 (ten times),4.
bool read_states(const std::string& list, std::vector<int>* states) {
  // The caller passes a list already filled with defaults; clearing it makes a script's list
  // replace them rather than extend them.
  states->clear();
  std::stringstream items(list);
  std::string item;
  while (std::getline(items, item, ',')) {
    size_t x = item.find('x');
    int state = atoi(item.substr(0, x).c_str());
    // No "x" means once. "8x" or "8x0" gives a count below 1 and fails the list, and the entries
    // read before it stay in *states.
    int count = x == std::string::npos ? 1 : atoi(item.substr(x + 1).c_str());
    if (count < 1) return false;
    states->insert(states->end(), size_t(count), state);
  }
  // An empty list is refused as well, so a script cannot leave out the states by accident.
  return !states->empty();
}

// Creates each level from the top, because CreateDirectoryW makes only the last one. The search
// starts at index 3 to step over "C:\": "C:\t\disc01" creates "C:\t" and then the whole path.
bool make_folders(const std::wstring& path) {
  for (size_t at = path.find(L'\\', 3); ; at = path.find(L'\\', at + 1)) {
    std::wstring part = path.substr(0, at);
    // A level that is already there is no error, so the call can be repeated for files that share
    // folders.
    if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      return false;
    if (at == std::wstring::npos) return true;
  }
}

// The files below root, as paths relative to it.
void list_files(const std::wstring& root, const std::wstring& below,
                std::vector<std::wstring>* files) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((root + below + L"\\*").c_str(), &found);
  // A missing folder simply adds no files.
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = found.cFileName;
    // Without this the recursion would enter the same folder again and again.
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      list_files(root, below + L"\\" + name, files);
    else
      files->push_back(below + L"\\" + name);
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

}  // namespace

// Reads the whole script at once. Its discs go into discs_, current_ picks the one in the drive,
// and ejected_ says whether it is out. StartErase and StartBurn load step_, and GetState plays
// that step one state per call.
ScriptedDiscWriter::ScriptedDiscWriter(const std::string& script, Log log) : log_(std::move(log)) {
  read_script(script);
}

ScriptedDiscWriter::~ScriptedDiscWriter() = default;

// Directives overwrite the members' defaults in the order they appear, and disc lines add up. A
// bad line does not stop the reading; it leaves its text in problem_, where a later problem
// replaces it.
void ScriptedDiscWriter::read_script(const std::string& script) {
  std::stringstream lines(script);
  std::string line;
  while (std::getline(lines, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // A "#" counts as a comment only at the start of a line; after a value it would be read as
    // part of it.
    if (line.empty() || line[0] == '#') continue;
    size_t space = line.find(' ');
    std::string key = line.substr(0, space);
    std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "drive") drive_ = widen(value);
    else if (key == "drives") drives_ = atoi(value.c_str());
    else if (key == "refuse-drive") refuse_drive_from_ = value.empty() ? 1 : atoi(value.c_str());
    else if (key == "folder") folder_ = widen(value);
    else if (key == "speeds") {
      // A speeds line replaces the default list instead of adding to it.
      speeds_.clear();
      std::stringstream items(value);
      std::string item;
      while (std::getline(items, item, ',')) speeds_.push_back(atoi(item.c_str()));
    } else if (key == "disc") read_disc(value);
    else problem_ = "unknown directive " + key;
  }
  // The drive starts at its highest speed, 5645 with the default list.
  for (int s : speeds_) speed_ = s > speed_ ? s : speed_;
}

// Parses one disc line of KEY=VALUE items and appends the disc even if a key was bad; the problem
// is reported separately.
void ScriptedDiscWriter::read_disc(const std::string& keys) {
  Disc d;
  // Defaults go in first, so a disc without state lists still runs through an erase or a burn.
  read_states("8,2x8", &d.erase_states);
  read_states("8x2,1x10,4x3", &d.burn_states);
  std::stringstream items(keys);
  std::string item;
  // Items are split at blanks, so a value cannot contain one.
  while (items >> item) {
    size_t eq = item.find('=');
    std::string key = item.substr(0, eq);
    // A key without "=" has an empty value, which is not "0": a bare "empty" therefore switches
    // the flag on.
    std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
    if (key == "type") d.type = atoi(value.c_str());
    else if (key == "empty") d.empty = value != "0";
    else if (key == "sessions" && value == "fail") d.sessions_fail = true;
    else if (key == "sessions") d.sessions = atoi(value.c_str());
    else if (key == "free") d.free_bytes = strtoull(value.c_str(), nullptr, 10);
    else if (key == "capacity") d.capacity_fail = value == "fail";
    else if (key == "usable") d.usable = value != "0";
    else if (key == "type-fails-from") d.type_fails_from = atoi(value.c_str());
    else if (key == "lock") d.lock_fail = value == "fail";
    else if (key == "erase") d.erase = value;
    else if (key == "burn") d.burn = value;
    else if (key == "appear") d.appear = value;
    else if (key == "cancel") d.cancel = value;
    else if (key == "erase-states") {
      if (!read_states(value, &d.erase_states)) problem_ = "bad list " + value;
    } else if (key == "burn-states") {
      if (!read_states(value, &d.burn_states)) problem_ = "bad list " + value;
    } else {
      problem_ = "unknown disc key " + key;
    }
  }
  discs_.push_back(d);
}

// The medium as the engine may see it: null while ejected, for an empty=1 entry and after the last
// disc. Code that needs the disc even when it is out indexes discs_ directly.
ScriptedDiscWriter::Disc* ScriptedDiscWriter::disc() {
  if (ejected_ || current_ >= discs_.size() || discs_[current_].empty) return nullptr;
  return &discs_[current_];
}

// Logs one call as "disc", name, arguments and result, then returns the result, so a method can
// log and answer in a single statement.
bool ScriptedDiscWriter::answer(const char* name, const std::vector<std::string>& args,
                                bool value) {
  std::vector<std::string> line = {"disc", name};
  line.insert(line.end(), args.begin(), args.end());
  line.push_back(value ? "=> 1" : "=> 0");
  log_(line);
  return value;
}

// Records the code for LastError before logging the refusal. Methods that answer false without
// going through here leave the earlier error in place.
bool ScriptedDiscWriter::fail(const char* name, const std::vector<std::string>& args, int code) {
  last_error_ = code;
  return answer(name, args, false);
}

// Switches the host's cancel on when the disc's script names this phase. It stays on from then and
// is logged once, however often the phase is polled.
void ScriptedDiscWriter::note_cancel(const char* phase) {
  const Disc* d = current_ < discs_.size() ? &discs_[current_] : nullptr;
  if (d != nullptr && d->cancel == phase && !cancel_on_) {
    cancel_on_ = true;
    log_({"disc", "cancel", phase});
  }
}

// Disc 3 becomes "\disc03" below folder_. The buffer fits the five leading characters, ten digits
// and the terminator.
std::wstring ScriptedDiscWriter::disc_folder(int number) const {
  wchar_t name[16];
  swprintf(name, 16, L"\\disc%02d", number);
  return folder_ + name;
}

// The files of the disc in the drive, as the drive shows them, or gone.
void ScriptedDiscWriter::show_on_drive(bool shown) {
  const Disc* d = current_ < discs_.size() ? &discs_[current_] : nullptr;
  // A disc not burned yet has number 0 and no files. A non-empty appear holds back only the
  // showing; removal always goes ahead.
  if (d == nullptr || d->number == 0 || (shown && !d->appear.empty())) return;
  std::vector<std::wstring> files;
  // The list comes from the disc's own folder, so hiding deletes only files this disc holds and
  // leaves others on the drive alone.
  list_files(disc_folder(d->number), L"", &files);
  for (const std::wstring& file : files) {
    std::wstring on_drive = drive_ + file;
    if (shown) {
      // CopyFileW does not create folders, so the parent has to exist first. Hiding removes the
      // files but leaves these folders.
      make_folders(on_drive.substr(0, on_drive.rfind(L'\\')));
      CopyFileW((disc_folder(d->number) + file).c_str(), on_drive.c_str(), FALSE);
    } else {
      DeleteFileW(on_drive.c_str());
    }
  }
}

int ScriptedDiscWriter::DriveCount() {
  log_({"disc", "DriveCount", "=> " + number(drives_)});
  return drives_;
}

bool ScriptedDiscWriter::DriveName(int index, FidString& out) {
  // Every valid index gives the same name; drives_ only sets how many there seem to be.
  if (index < 0 || index >= drives_) return fail("DriveName", {number(index)}, kDiscErrorDriveIndex);
  out = drive_.c_str();
  return answer("DriveName", {number(index)}, true);
}

bool ScriptedDiscWriter::SelectDriveByPath(FidString path) {
  std::vector<std::string> args = {text_of(path)};
  // Without drives the call is neither counted nor does it set an error.
  if (drives_ == 0) return answer("SelectDriveByPath", args, false);
  // Counted before the check, so "refuse-drive 2" lets call 1 pass and refuses call 2. A
  // refuse_drive_from_ of 0 means no limit.
  ++selections_;
  // Only the path's letter is made upper case, so the script has to name its drive in upper case.
  if ((refuse_drive_from_ > 0 && selections_ >= refuse_drive_from_) || !path.HasText() ||
      towupper(path.GetFirstChar()) != drive_[0])
    return fail("SelectDriveByPath", args, kDiscErrorNoDriveForPath);
  selected_ = true;
  return answer("SelectDriveByPath", args, true);
}

// Selecting by index does not add to selections_, so refuse-drive has no effect here.
bool ScriptedDiscWriter::SelectDrive(int index) {
  if (drives_ == 0) return answer("SelectDrive", {number(index)}, false);
  if (index < 0 || index >= drives_) return fail("SelectDrive", {number(index)}, kDiscErrorDriveIndex);
  selected_ = true;
  return answer("SelectDrive", {number(index)}, true);
}

// Appears in the log as DriveName with index 0, because it is passed on.
bool ScriptedDiscWriter::FirstDriveName(FidString& out) { return DriveName(0, out); }

bool ScriptedDiscWriter::HasDrives() { return answer("HasDrives", {}, drives_ > 0); }

bool ScriptedDiscWriter::LockTray() {
  const Disc* d = disc();
  // A missing medium and a tray that will not lock give different error codes.
  if (d == nullptr) return fail("LockTray", {}, kDiscErrorNoMedium);
  if (d->lock_fail) return fail("LockTray", {}, kDiscErrorLockTray);
  locked_ = true;
  return answer("LockTray", {}, true);
}

bool ScriptedDiscWriter::CloseTray() {
  if (ejected_) {
    // Cleared first, because disc() returns null while the tray is out. current_ stays as it is,
    // so the same disc comes back.
    ejected_ = false;
    Disc* d = disc();
    // "reload" is used up here, before show_on_drive, which shows nothing while appear is set.
    // "never" stays and keeps the files hidden.
    if (d != nullptr && d->appear == "reload") d->appear.clear();
    show_on_drive(true);
  }
  return answer("CloseTray", {}, true);
}

bool ScriptedDiscWriter::UnlockTray() {
  locked_ = false;
  return answer("UnlockTray", {}, true);
}

bool ScriptedDiscWriter::Eject() {
  locked_ = false;
  // Files are taken off the drive only when the tray was in, so a second eject does not repeat it.
  // current_ moves on later, in IsMediaReady.
  if (!ejected_) show_on_drive(false);
  ejected_ = true;
  return answer("Eject", {}, true);
}

bool ScriptedDiscWriter::SessionCount(int* count) {
  const Disc* d = disc();
  // Both failures leave *count untouched.
  if (d == nullptr) return fail("SessionCount", {}, kDiscErrorNoMedium);
  if (d->sessions_fail) return fail("SessionCount", {}, kDiscErrorNoMedium);
  *count = d->sessions;
  return answer("SessionCount", {number(d->sessions)}, true);
}

bool ScriptedDiscWriter::MediaType(int* type) {
  Disc* d = disc();
  // Calls are counted only if the script sets type-fails-from. With 2, the first call makes 1 < 2
  // and succeeds, and the second makes 2 < 2 and fails, as do all later ones for this disc.
  bool told = d != nullptr && (d->type_fails_from == 0 || ++d->type_asked < d->type_fails_from);
  *type = told ? d->type : kMediumUnknown;
  if (!told) return fail("MediaType", {number(*type)}, kDiscErrorNoMedium);
  return answer("MediaType", {number(*type)}, true);
}

bool ScriptedDiscWriter::IsMediaReady() {
  // Asking for a medium after an eject stands for the user changing discs. current_ stops at the
  // end of the list, after which the answer stays no.
  if (ejected_) {
    // The user took the disc out and put in the next one.
    ejected_ = false;
    if (current_ < discs_.size()) current_++;
    show_on_drive(true);
  }
  bool ready = disc() != nullptr;
  // An empty=1 entry answers no once and marks the tray as out, so the next question moves on to
  // the following disc. That lets a script show a prompt first and a medium after it.
  if (!ready && current_ < discs_.size()) ejected_ = true;  // an empty drive, filled next time
  return answer("IsMediaReady", {}, ready);
}

int ScriptedDiscWriter::MediaTypeIfReady() {
  // Unlike MediaType this neither counts towards type-fails-from nor sets an error.
  const Disc* d = disc();
  int type = d != nullptr ? d->type : kMediumUnknown;
  log_({"disc", "MediaTypeIfReady", "=> " + number(type)});
  return type;
}

bool ScriptedDiscWriter::IsUsableMedia() {
  const Disc* d = disc();
  return answer("IsUsableMedia", {}, d != nullptr && d->usable);
}

bool ScriptedDiscWriter::IsSupportedMedia() {
  const Disc* d = disc();
  int type = d != nullptr ? d->type : kMediumUnknown;
  // Narrower than IsRewritableMedia: a DVD-RW is rewritable but not in this list, which the test
  // of the unsupported medium relies on.
  return answer("IsSupportedMedia", {}, type == kMediumCdR || type == kMediumCdRw ||
                                            type == kMediumDvdR || type == kMediumDvdPlusR);
}

bool ScriptedDiscWriter::IsRewritableMedia() {
  const Disc* d = disc();
  int type = d != nullptr ? d->type : kMediumUnknown;
  return answer("IsRewritableMedia", {},
                type == kMediumCdRw || type == kMediumDdCdRw || type == kMediumDvdRw ||
                    type == kMediumDvdPlusRw || type == kMediumDvdRam);
}

// Any of the outputs may be null. The disc has no separate total, so total and free are both the
// scripted free bytes, with block counts rounded down.
bool ScriptedDiscWriter::GetCapacity(uint32_t* block_size, uint32_t* total_blocks,
                                     uint64_t* total_bytes, uint32_t* free_blocks,
                                     uint64_t* free_bytes) {
  const Disc* d = disc();
  if (d == nullptr || d->capacity_fail) return fail("GetCapacity", {}, kDiscErrorNoMedium);
  if (block_size != nullptr) *block_size = kDiscBlockSize;
  if (total_blocks != nullptr) *total_blocks = uint32_t(d->free_bytes / kDiscBlockSize);
  if (total_bytes != nullptr) *total_bytes = d->free_bytes;
  if (free_blocks != nullptr) *free_blocks = uint32_t(d->free_bytes / kDiscBlockSize);
  if (free_bytes != nullptr) *free_bytes = d->free_bytes;
  return answer("GetCapacity", {number((long long)d->free_bytes)}, true);
}

bool ScriptedDiscWriter::ClearImage() {
  // StartBurn does not empty the image, so without this call the entries of one part would be
  // burned again with the next.
  image_.clear();
  label_.clear();
  return answer("ClearImage", {}, true);
}

bool ScriptedDiscWriter::ReservedOperation() { return answer("ReservedOperation", {}, false); }

bool ScriptedDiscWriter::AddFolder(FidString name, FidString disc_folder) {
  // An empty source marks a folder to create with nothing to copy; StartBurn and end_step both
  // check for it.
  image_.push_back({L"", std::wstring(disc_folder.GetData()) + L"\\" + name.GetData()});
  return answer("AddFolder", {text_of(name), text_of(disc_folder)}, true);
}

bool ScriptedDiscWriter::AddPath(FidString source, FidString disc_folder) {
  // The source must exist when it is added, but it is only noted here; its size is read at
  // StartBurn and its content copied when the burn ends.
  bool exists = GetFileAttributesW(source.GetData()) != INVALID_FILE_ATTRIBUTES;
  if (!exists) return fail("AddPath", {text_of(source), text_of(disc_folder)}, kDiscErrorAddToImage);
  image_.push_back({source.GetData(), disc_folder.GetData()});
  return answer("AddPath", {text_of(source), text_of(disc_folder)}, true);
}

bool ScriptedDiscWriter::SetVolumeLabel(const char* label) {
  // A null label is stored as empty text, but logged as "(null)".
  label_ = label != nullptr ? label : "";
  return answer("SetVolumeLabel", {label != nullptr ? label : "(null)"}, true);
}

bool ScriptedDiscWriter::StartErase(bool quick) {
  Disc* d = disc();
  std::vector<std::string> args = {number(quick)};
  // The same five types that IsRewritableMedia accepts; anything else is refused as not erasable.
  if (d == nullptr || (d->type != kMediumCdRw && d->type != kMediumDvdRw &&
                       d->type != kMediumDvdPlusRw && d->type != kMediumDdCdRw &&
                       d->type != kMediumDvdRam))
    return fail("StartErase", args, kDiscErrorNotErasable);
  if (d->erase == "nostart") return fail("StartErase", args, kDiscErrorEraseStart);
  // The outcome is fixed at the start but shows only in WaitErase, so the caller first sees an
  // erase that seems to run normally.
  step_ = Step{false, d->erase_states, 0, d->erase == "fail", false};
  return answer("StartErase", args, true);
}

uint32_t ScriptedDiscWriter::WaitErase(uint32_t milliseconds, int* error) {
  // A timed wait returns at once with a timeout, however long it asks for. Time passes only
  // through GetState, so a loop that waits without polling the state would not end.
  if (!step_.ended && milliseconds != INFINITE) {
    log_({"disc", "WaitErase", number(milliseconds), "=> timeout"});
    return WAIT_TIMEOUT;
  }
  // An infinite wait skips the remaining states and finishes the step here.
  if (!step_.ended) end_step();
  *error = step_.failed ? kDiscErrorEraseFailed : 0;
  log_({"disc", "WaitErase", milliseconds == INFINITE ? "infinite" : number(milliseconds),
        "=> 0", number(*error)});
  return WAIT_OBJECT_0;
}

bool ScriptedDiscWriter::SetImageOption(bool flag) {
  return answer("SetImageOption", {number(flag)}, true);
}

bool ScriptedDiscWriter::StartBurn(uint32_t* blocks, bool close_session) {
  *blocks = 0;
  Disc* d = disc();
  std::vector<std::string> args = {number(close_session)};
  // Checked before anything is set up, so a refused burn leaves the previous step as it was and
  // *blocks at 0.
  if (d == nullptr || !d->usable) return fail("StartBurn", args, kDiscErrorNotWritable);
  if (d->burn == "nostart") return fail("StartBurn", args, kDiscErrorBurnStart);
  // File sizes are summed and rounded up to whole blocks, plus 150: no data gives 150 blocks, a
  // single byte 151.
  uint64_t bytes = 0;
  for (const auto& entry : image_) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!entry.first.empty() &&
        GetFileAttributesExW(entry.first.c_str(), GetFileExInfoStandard, &data))
      bytes += (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  // The file system of the image takes a few blocks of its own.
  blocks_ = uint32_t((bytes + kDiscBlockSize - 1) / kDiscBlockSize) + 150;
  *blocks = blocks_;
  step_ = Step{true, d->burn_states, 0, d->burn == "fail", false};
  writing_polls_ = 0;
  writing_total_ = 0;
  // The number of writing polls to come, from which GetState works out the progress.
  for (int state : step_.states) writing_total_ += state == kDiscStateWriting;
  args.push_back(number(blocks_));
  return answer("StartBurn", args, true);
}

// A burn that ran through: the image on the disc, its folder written.
void ScriptedDiscWriter::end_step() {
  // Set before the work, so later polls and waits do not run the step a second time.
  step_.ended = true;
  if (!step_.burning) {
    Disc* d = disc();
    // A successful erase leaves a disc without sessions, which no longer counts as holding data.
    // Its free bytes stay as scripted.
    if (d != nullptr && !step_.failed) d->sessions = 0;
    return;
  }
  // Progress jumps to the full count even if the burn failed; the failure is told by WaitBurn
  // alone.
  written_ = blocks_;
  Disc* d = disc();
  if (step_.failed || d == nullptr) return;
  // Only successful burns take a number, so the folders run from disc01 without gaps.
  d->number = ++burned_;
  std::wstring root = disc_folder(d->number);
  make_folders(root);
  for (const auto& entry : image_) {
    std::wstring target = root + entry.second;
    make_folders(target);
    // Folder entries have no source and are done once their folder exists. Files keep their own
    // name, taken from the last backslash on.
    if (!entry.first.empty())
      CopyFileW(entry.first.c_str(),
                (target + entry.first.substr(entry.first.rfind(L'\\'))).c_str(), FALSE);
  }
  // The label goes beside the folder, as disc01.label, so list_files does not take it for a file
  // of the disc.
  HANDLE label = CreateFileW((root + L".label").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD done = 0;
  WriteFile(label, label_.data(), DWORD(label_.size()), &done, nullptr);
  CloseHandle(label);
  // The disc now holds a session, so if it is offered again it counts as a disc with data.
  d->sessions = 1;
  show_on_drive(true);
}

uint32_t ScriptedDiscWriter::WaitBurn(uint32_t milliseconds, int* error) {
  // Works like WaitErase: timed waits do not advance the burn.
  if (!step_.ended && milliseconds != INFINITE) {
    log_({"disc", "WaitBurn", number(milliseconds), "=> timeout"});
    return WAIT_TIMEOUT;
  }
  // After Abort the step has already ended, so the wait returns at once and reports the abort
  // rather than a failed burn. Waiting when no burn was started reports a failed burn.
  if (!step_.ended) end_step();
  *error = last_error_ == kDiscErrorAborted ? kDiscErrorAborted
           : step_.failed || !step_.burning ? kDiscErrorBurnFailed
                                            : 0;
  log_({"disc", "WaitBurn", milliseconds == INFINITE ? "infinite" : number(milliseconds), "=> 0",
        number(*error)});
  return WAIT_OBJECT_0;
}

int ScriptedDiscWriter::GetState() {
  int state = kDiscStateIdle;
  if (!step_.ended) {
    // Each call uses up one state. The list 8,2x6 lasts seven calls; the eighth ends the step and
    // returns idle, as do those after it.
    if (step_.at < step_.states.size()) {
      state = step_.states[step_.at++];
    } else {
      end_step();
    }
  }
  if (state == kDiscStateStarting && step_.burning) note_cancel("starting");
  // The starting state is shared by both kinds of step, so for an erase it already counts as the
  // erasing phase.
  if (state == kDiscStateStarting && !step_.burning) note_cancel("erasing");
  if (state == kDiscStateErasing) note_cancel("erasing");
  if (state == kDiscStateClosing) note_cancel("closing");
  if (state == kDiscStateWriting) {
    note_cancel("writing");
    writing_polls_++;
    // Dividing by one more than the number of writing polls keeps the count below the total until
    // end_step. With 1100 blocks and ten polls it goes 100, 200 and so on up to 1000. The product
    // is taken in 64 bits so that it cannot overflow.
    written_ = uint32_t(uint64_t(blocks_) * writing_polls_ / (writing_total_ + 1));
    // "last" begins within 100 blocks of the end: in the same example at the tenth poll, where
    // 1000 + 100 reaches 1100.
    if (written_ + 100 >= blocks_) note_cancel("last");
  }
  log_({"disc", "GetState", "=> " + number(state)});
  return state;
}

int ScriptedDiscWriter::LastError() {
  log_({"disc", "LastError", "=> " + number(last_error_)});
  return last_error_;
}

uint32_t ScriptedDiscWriter::GetProgress() {
  log_({"disc", "GetProgress", "=> " + number(written_)});
  return written_;
}

bool ScriptedDiscWriter::Abort() {
  // Only a running burn can be aborted; an erase answers false and goes on.
  if (step_.ended || !step_.burning) return answer("Abort", {}, false);
  // Ended here without end_step, so no disc folder is written and the disc gets no number.
  step_.ended = true;
  step_.failed = true;
  last_error_ = kDiscErrorAborted;
  return answer("Abort", {}, true);
}

bool ScriptedDiscWriter::MaxWriteSpeed(uint16_t* speed) {
  int highest = 0;
  // Taken from the list, so the maximum stays the same after SetWriteSpeed has chosen a lower
  // speed.
  for (int s : speeds_) highest = s > highest ? s : highest;
  *speed = uint16_t(highest);
  return answer("MaxWriteSpeed", {number(highest)}, true);
}

bool ScriptedDiscWriter::WriteSpeed(uint16_t* speed) {
  *speed = uint16_t(speed_);
  return answer("WriteSpeed", {number(speed_)}, true);
}

bool ScriptedDiscWriter::SetWriteSpeed(int speed) {
  // Limited to what the 16-bit value of WriteSpeed can return.
  if (speed < 0 || speed > 65535) return answer("SetWriteSpeed", {number(speed)}, false);
  // Zero asks for the highest speed, found by raising the present one to the largest in the list.
  if (speed == 0) {
    for (int s : speeds_) speed_ = s > speed_ ? s : speed_;
    return answer("SetWriteSpeed", {number(speed)}, true);
  }
  // Only an exact match is taken. With the default list 2822 is accepted, while 3000 is refused
  // and leaves the speed unchanged.
  for (int s : speeds_) {
    if (s == speed) {
      speed_ = speed;
      return answer("SetWriteSpeed", {number(speed)}, true);
    }
  }
  return answer("SetWriteSpeed", {number(speed)}, false);
}

bool ScriptedDiscWriter::IsDriveSelected() { return answer("IsDriveSelected", {}, selected_); }

// Stores the code for LastError and hands the given value back, so a caller can set an error and
// return in one expression.
bool ScriptedDiscWriter::SetError(int code, bool value) {
  last_error_ = code;
  return answer("SetError", {number(code), number(value)}, value);
}

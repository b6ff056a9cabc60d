// The system's DiscKit: Windows' own burning service (the disc master, a
// recorder, the data and erase formats and the file-system image), driven
// by member name through its scripting face (automation.h), and the
// drive's own device calls for what the service leaves out (tray lock,
// medium present, sessions).
//
// Threads. Every object of the service is made and called on one thread
// of the kit's own in the multithreaded apartment; each DiscKit call is
// handed to it and waited for, so the caller's thread and its apartment
// never matter. A burn or an erase runs on a further thread of the same
// apartment (the service's Write and EraseMedia block until the end) and
// ends with the completion. The burn's progress arrives through the
// format's update event on that thread: it sets the status and the blocks
// written, the only state shared across threads.
//
// Where the service is missing (Wine has none: its classes are not
// registered), the kit has no devices and the writer on it finds no
// recorder.
#include "disc/automation.h"
#include "disc/kit_disc_writer.h"

#include "file_handle.h"

#include <ocidl.h>
#include <winioctl.h>
#include <ntddcdrm.h>

#include <atomic>
#include <functional>

namespace {

// The service's media types (its physical type numbers) as kit codes.
int kit_code_of(int64_t physical_type) {
  switch (physical_type) {
    case 1: return 1;    // CD-ROM
    case 2: return 2;    // CD-R
    case 3: return 3;    // CD-RW
    case 4: return 4;    // DVD-ROM
    case 5: return 6;    // DVD-RAM
    case 6: return 11;   // DVD+R
    case 7: return 10;   // DVD+RW
    case 8: return 12;   // DVD+R dual layer
    case 9: return 5;    // DVD-R
    case 10: return 7;   // DVD-RW
    case 11: return 5;   // DVD-R dual layer
    case 13: return 10;  // DVD+RW dual layer
    default: return 0;
  }
}

// The data format's medium states.
constexpr int64_t kMediumBlankOrAppendable = 0x2 | 0x4 | 0x1;  // blank, appendable, overwritable
constexpr int64_t kMediumUnwritable = 0xFC00;  // damaged, erase needed, closed, protected ...

// The burn's steps (the update event's current action) as kit statuses:
// validating, formatting, initialising and calibrating are preparation;
// writing, closing the session, completed, verifying.
uint16_t status_of_action(int64_t action) {
  switch (action) {
    case 4: return 1;
    case 5: return 4;
    case 6:
    case 7: return 6;
    default: return 3;
  }
}

// The service counts speeds in sectors per second, the kit in kB/s of
// 2,352-byte CD sectors (176 kB/s, 75 sectors, being 1x).
uint16_t kilobytes_of(int64_t sectors) {
  int64_t kilobytes = sectors * 2352 / 1000;
  return uint16_t(kilobytes < 0 ? 0 : kilobytes > 0xFFFF ? 0xFFFF : kilobytes);
}

// The folder of the image below its root, without a leading "\".
FidString image_path(const FidString& folder, const FidString& name) {
  FidString path = folder.IsValid() ? folder : FidString(L"");
  while (path.HasText() && path.GetFirstChar() == L'\\') path.DropFirstChar();
  if (name.HasText()) {
    if (path.HasText() && path.GetLastChar() != L'\\') path = path + L"\\";
    path = path + name.GetData();
  }
  return path;
}

class SystemDiscKit;

// The data format's update event, turned into the kit's status and count.
class ProgressSink : public IDispatch {
 public:
  ProgressSink(std::atomic<uint16_t>& status, std::atomic<uint32_t>& written)
      : status_(status), written_(written) {}
  IID events = IID_NULL;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == events) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The kit owns the sink and outlives every connection to it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  // Update(object, progress): the arguments come last first.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    if (parameters == nullptr || parameters->cArgs < 2 ||
        parameters->rgvarg[0].vt != VT_DISPATCH)
      return S_OK;
    AutoObject progress;
    progress.Reset(parameters->rgvarg[0].pdispVal);
    int64_t start = progress.GetNumber(L"StartLba", 0);
    int64_t last = progress.GetNumber(L"LastWrittenLba", start);
    written_ = uint32_t(last > start ? last - start : 0);
    status_ = status_of_action(progress.GetNumber(L"CurrentAction", 0));
    return S_OK;
  }

 private:
  std::atomic<uint16_t>& status_;
  std::atomic<uint32_t>& written_;
};

class SystemDiscKit : public DiscKit {
 public:
  SystemDiscKit() : sink_(status_, written_) {}
  ~SystemDiscKit() override;
  // Starts the kit's thread and finds the disc master; false without the
  // service (the kit then has no devices).
  bool Start();

  int device_count() override { return devices_; }
  bool select_device(uint8_t index) override;
  bool device_usable() override;
  bool device_description(FidString& out) override;
  bool medium_ready() override;
  bool lock_medium() override;
  bool unlock_medium() override;
  bool load_medium() override { return Run([&] { return recorder_.Call(L"CloseTray"); }); }
  bool eject_medium() override { return Run([&] { return recorder_.Call(L"EjectMedia"); }); }
  bool session_count(int* count) override;
  int medium_code() override;
  bool medium_writable() override;
  bool medium_erasable() override;
  uint32_t total_blocks() override { return Blocks(L"TotalSectorsOnMedia"); }
  uint32_t free_blocks() override { return Blocks(L"FreeSectorsOnMedia"); }
  uint16_t status() override { return status_; }
  uint16_t write_speed() override;
  uint16_t max_write_speed() override;
  // The service has no read speed of its own to keep.
  uint16_t read_speed() override { return 0; }
  bool set_speeds(uint16_t read, uint16_t write) override;
  bool image_option() override;
  void set_image_option(bool flag) override;
  bool add_folder(const FidString& name, const FidString& disc_folder) override;
  bool add_path(const FidString& source, const FidString& disc_folder) override;
  void clear_tree() override;
  void set_label(const char* label) override;
  bool import_last_session() override;
  void enable_underrun_protection() override;
  // The service calibrates the laser's power by itself before each burn.
  void enable_power_calibration() override {}
  void set_close_session(bool close) override;
  bool lay_out_image() override;
  uint32_t image_blocks() override;
  uint32_t blocks_written() override { return written_; }
  bool start_burn(DiscKitCompletion done, void* context) override;
  bool start_erase(bool full, DiscKitCompletion done, void* context) override;
  void abort_burn() override;

 private:
  // Runs the task on the kit's thread and waits for it.
  bool Run(const std::function<bool()>& task);
  static DWORD WINAPI KitThread(void* parameter);
  static DWORD WINAPI WorkThread(void* parameter);
  uint32_t Blocks(const wchar_t* name);
  // The drive's device ("\\.\E:"), for the calls the service leaves out.
  OwnedHandle OpenDrive();
  bool MakeImage();
  bool Connect();
  void Disconnect();
  bool StartWork(bool burn, DiscKitCompletion done, void* context);

  // Shared with the burn's thread.
  std::atomic<uint16_t> status_{0};
  std::atomic<uint32_t> written_{0};
  ProgressSink sink_;

  // The kit's thread and the task it runs.
  OwnedHandle thread_;
  OwnedHandle task_ready_;
  OwnedHandle task_done_;
  const std::function<bool()>* task_ = nullptr;
  bool task_result_ = false;
  bool stopping_ = false;

  // Made and used on the kit's thread (and the work thread).
  int devices_ = 0;
  AutoObject master_;
  AutoObject recorder_;
  AutoObject data_;
  AutoObject erase_;
  AutoObject image_;
  AutoObject result_;
  wchar_t letter_ = 0;
  bool option_ = false;
  FidString label_{L""};
  IConnectionPoint* point_ = nullptr;
  DWORD cookie_ = 0;
  OwnedHandle lock_;  // the tray stays locked while this handle is open

  // The running burn or erase.
  OwnedHandle work_;
  bool work_is_burn_ = false;
  DiscKitCompletion done_ = nullptr;
  void* context_ = nullptr;
  Variant stream_;
};

bool SystemDiscKit::Start() {
  if (automation_functions() == nullptr) return false;
  task_ready_ = OwnedHandle(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  task_done_ = OwnedHandle(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  if (!task_ready_.IsOpen() || !task_done_.IsOpen()) return false;
  thread_ = OwnedHandle(CreateThread(nullptr, 0, KitThread, this, 0, nullptr));
  if (!thread_.IsOpen()) return false;
  return Run([&] {
    if (!master_.Create(L"IMAPI2.MsftDiscMaster2")) return false;
    int64_t count = master_.GetNumber(L"Count", 0);
    devices_ = int(count < 0 ? 0 : count > 0xFF ? 0x100 : count);
    return true;
  });
}

SystemDiscKit::~SystemDiscKit() {
  if (!thread_.IsOpen()) return;
  if (work_.IsOpen()) WaitForSingleObject(work_.Get(), INFINITE);
  Run([&] {
    Disconnect();
    result_.Reset(nullptr);
    image_.Reset(nullptr);
    erase_.Reset(nullptr);
    data_.Reset(nullptr);
    recorder_.Reset(nullptr);
    master_.Reset(nullptr);
    stream_.Clear();
    stopping_ = true;
    return true;
  });
  WaitForSingleObject(thread_.Get(), INFINITE);
}

DWORD WINAPI SystemDiscKit::KitThread(void* parameter) {
  SystemDiscKit& kit = *static_cast<SystemDiscKit*>(parameter);
  HRESULT joined = automation_functions()->co_initialize_ex(nullptr, COINIT_MULTITHREADED);
  while (!kit.stopping_) {
    WaitForSingleObject(kit.task_ready_.Get(), INFINITE);
    // Without the apartment every call of the service fails; the tasks
    // still run, so that stopping works.
    kit.task_result_ = (*kit.task_)();
    SetEvent(kit.task_done_.Get());
  }
  if (SUCCEEDED(joined)) CoUninitialize();
  return 0;
}

bool SystemDiscKit::Run(const std::function<bool()>& task) {
  if (!thread_.IsOpen() || stopping_) return false;
  task_ = &task;
  SetEvent(task_ready_.Get());
  WaitForSingleObject(task_done_.Get(), INFINITE);
  return task_result_;
}

bool SystemDiscKit::select_device(uint8_t index) {
  return Run([&] {
    Disconnect();
    lock_.Close();
    letter_ = 0;
    Variant position, id, paths;
    Variant::Long(position, index);
    if (!master_.Get(L"Item", id, position.get(), 1) || id.value().vt != VT_BSTR) return false;
    if (!recorder_.Create(L"IMAPI2.MsftDiscRecorder2") ||
        !recorder_.Call(L"InitializeDiscRecorder", id.get(), 1))
      return false;
    if (recorder_.Get(L"VolumePathNames", paths) && paths.ArrayCount() > 0 &&
        paths.ArrayElement(0)->vt == VT_BSTR && paths.ArrayElement(0)->bstrVal != nullptr)
      letter_ = paths.ArrayElement(0)->bstrVal[0];
    Variant client;
    Variant::Text(client, FidString(L"Tarlok"));
    return data_.Create(L"IMAPI2.MsftDiscFormat2Data") &&
           data_.PutRef(L"Recorder", recorder_.get()) && data_.Put(L"ClientName", client.get()) &&
           erase_.Create(L"IMAPI2.MsftDiscFormat2Erase") &&
           erase_.PutRef(L"Recorder", recorder_.get()) &&
           erase_.Put(L"ClientName", client.get()) && MakeImage();
  });
}

bool SystemDiscKit::device_usable() {
  return Run([&] {
    Variant recorder;
    Variant::Object(recorder, recorder_.get(), VT_DISPATCH);
    return data_.CallFlag(L"IsRecorderSupported", recorder.get(), 1);
  });
}

bool SystemDiscKit::device_description(FidString& out) {
  return Run([&] {
    Variant vendor, product;
    if (!recorder_.Get(L"VendorId", vendor) || !recorder_.Get(L"ProductId", product))
      return false;
    FidString text = vendor.AsText();
    text.TrimRight();
    FidString model = product.AsText();
    model.TrimRight();
    out = text + L" " + model.GetData();
    if (letter_ != 0) {
      wchar_t drive[] = {L',', letter_, L':', 0};
      out = out + drive;
    }
    return true;
  });
}

OwnedHandle SystemDiscKit::OpenDrive() {
  if (letter_ == 0) return OwnedHandle();
  wchar_t device[] = {L'\\', L'\\', L'.', L'\\', letter_, L':', 0};
  return OpenFileHandle(FidString(device), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        OPEN_EXISTING);
}

bool SystemDiscKit::medium_ready() {
  return Run([&] {
    OwnedHandle drive = OpenDrive();
    DWORD bytes = 0;
    return drive.IsOpen() && DeviceIoControl(drive.Get(), IOCTL_STORAGE_CHECK_VERIFY, nullptr, 0,
                                             nullptr, 0, &bytes, nullptr) != FALSE;
  });
}

bool SystemDiscKit::lock_medium() {
  return Run([&] {
    OwnedHandle drive = OpenDrive();
    PREVENT_MEDIA_REMOVAL prevent = {TRUE};
    DWORD bytes = 0;
    if (!drive.IsOpen() || !DeviceIoControl(drive.Get(), IOCTL_STORAGE_MEDIA_REMOVAL, &prevent,
                                            sizeof prevent, nullptr, 0, &bytes, nullptr))
      return false;
    // The system lifts a lock when the handle that set it closes.
    lock_ = std::move(drive);
    return true;
  });
}

bool SystemDiscKit::unlock_medium() {
  return Run([&] {
    if (!lock_.IsOpen()) return true;
    PREVENT_MEDIA_REMOVAL prevent = {FALSE};
    DWORD bytes = 0;
    bool unlocked = DeviceIoControl(lock_.Get(), IOCTL_STORAGE_MEDIA_REMOVAL, &prevent,
                                    sizeof prevent, nullptr, 0, &bytes, nullptr) != FALSE;
    lock_.Close();
    return unlocked;
  });
}

bool SystemDiscKit::session_count(int* count) {
  return Run([&] {
    if (data_.GetFlag(L"MediaHeuristicallyBlank")) {
      *count = 0;
      return true;
    }
    OwnedHandle drive = OpenDrive();
    CDROM_TOC_SESSION_DATA sessions;
    DWORD bytes = 0;
    if (!drive.IsOpen() || !DeviceIoControl(drive.Get(), IOCTL_CDROM_GET_LAST_SESSION, nullptr,
                                            0, &sessions, sizeof sessions, &bytes, nullptr))
      return false;
    *count = sessions.LastCompleteSession;
    return true;
  });
}

int SystemDiscKit::medium_code() {
  int code = 0;
  Run([&] {
    code = kit_code_of(data_.GetNumber(L"CurrentPhysicalMediaType", 0));
    return true;
  });
  return code;
}

bool SystemDiscKit::medium_writable() {
  return Run([&] {
    int64_t state = data_.GetNumber(L"CurrentMediaStatus", 0);
    return (state & kMediumBlankOrAppendable) != 0 && (state & kMediumUnwritable) == 0;
  });
}

bool SystemDiscKit::medium_erasable() {
  return Run([&] {
    Variant recorder;
    Variant::Object(recorder, recorder_.get(), VT_DISPATCH);
    return erase_.CallFlag(L"IsCurrentMediaSupported", recorder.get(), 1);
  });
}

uint32_t SystemDiscKit::Blocks(const wchar_t* name) {
  int64_t blocks = 0;
  Run([&] {
    blocks = data_.GetNumber(name, 0);
    return true;
  });
  return uint32_t(blocks < 0 ? 0 : blocks);
}

uint16_t SystemDiscKit::write_speed() {
  int64_t sectors = 0;
  Run([&] {
    sectors = data_.GetNumber(L"CurrentWriteSpeed", 0);
    return true;
  });
  return kilobytes_of(sectors);
}

uint16_t SystemDiscKit::max_write_speed() {
  int64_t fastest = 0;
  Run([&] {
    Variant speeds;
    if (!data_.Get(L"SupportedWriteSpeeds", speeds)) return false;
    for (int i = 0; i < speeds.ArrayCount(); i++) {
      const VARIANT& speed = *speeds.ArrayElement(i);
      int64_t sectors = speed.vt == VT_I4 ? speed.lVal : speed.vt == VT_UI4 ? speed.ulVal : 0;
      if (sectors > fastest) fastest = sectors;
    }
    return true;
  });
  return kilobytes_of(fastest);
}

bool SystemDiscKit::set_speeds(uint16_t, uint16_t write) {
  return Run([&] {
    // 0 asks for the fastest, which the service spells as all ones.
    Variant sectors, pure_cav;
    Variant::Long(sectors, write == 0 ? -1 : int32_t((write * 1000 + 2351) / 2352));
    Variant::Bool(pure_cav, false);
    VARIANT args[] = {*sectors.get(), *pure_cav.get()};
    return data_.Call(L"SetWriteSpeed", args, 2);
  });
}

// The image's option is its restricted (ISO 9660 level 1) character set.
bool SystemDiscKit::image_option() {
  return Run([&] { return image_.GetFlag(L"UseRestrictedCharacterSet"); });
}

void SystemDiscKit::set_image_option(bool flag) {
  Run([&] {
    option_ = flag;
    Variant value;
    Variant::Bool(value, flag);
    return image_.Put(L"UseRestrictedCharacterSet", value.get());
  });
}

bool SystemDiscKit::MakeImage() {
  result_.Reset(nullptr);
  Variant systems, option, label;
  Variant::Long(systems, 1 | 2);  // ISO 9660 with Joliet names
  Variant::Bool(option, option_);
  Variant::Text(label, label_);
  return image_.Create(L"IMAPI2FS.MsftFileSystemImage") &&
         image_.Put(L"FileSystemsToCreate", systems.get()) &&
         image_.Put(L"UseRestrictedCharacterSet", option.get()) &&
         image_.Put(L"VolumeName", label.get());
}

void SystemDiscKit::clear_tree() {
  Run([&] { return MakeImage(); });
}

bool SystemDiscKit::add_folder(const FidString& name, const FidString& disc_folder) {
  return Run([&] {
    AutoObject root;
    Variant path;
    Variant::Text(path, image_path(disc_folder, name));
    return image_.GetObject(L"Root", root) && root.Call(L"AddDirectory", path.get(), 1);
  });
}

bool SystemDiscKit::add_path(const FidString& source, const FidString& disc_folder) {
  return Run([&] {
    AutoObject root, folder;
    if (!image_.GetObject(L"Root", root)) return false;
    FidString below = image_path(disc_folder, FidString(L""));
    if (below.HasText()) {
      Variant path;
      Variant::Text(path, below);
      if (!root.GetObject(L"Item", folder, path.get(), 1)) return false;
    } else {
      folder.Reset(root.get());
    }
    DWORD attributes = GetFileAttributesW(source.GetData());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      Variant path, with_base;
      Variant::Text(path, source);
      Variant::Bool(with_base, true);
      VARIANT args[] = {*path.get(), *with_base.get()};
      return folder.Call(L"AddTree", args, 2);
    }
    IStream* stream = nullptr;
    if (FAILED(automation_functions()->create_stream_on_file(
            source.GetData(), STGM_READ | STGM_SHARE_DENY_WRITE, &stream)))
      return false;
    Variant name, data;
    int slash = source.ReverseFindChar(L'\\', source.GetLength() - 1);
    Variant::Text(name, FidString(source.GetData() + slash + 1));
    Variant::Object(data, stream, VT_UNKNOWN);
    stream->Release();
    VARIANT args[] = {*name.get(), *data.get()};
    return folder.Call(L"AddFile", args, 2);
  });
}

void SystemDiscKit::set_label(const char* label) {
  Run([&] {
    label_ = FidString(label, CodePage::kAnsi);
    Variant value;
    Variant::Text(value, label_);
    return image_.Put(L"VolumeName", value.get());
  });
}

bool SystemDiscKit::import_last_session() {
  return Run([&] {
    Variant interfaces;
    return data_.Get(L"MultisessionInterfaces", interfaces) &&
           image_.Put(L"MultisessionInterfaces", interfaces.get()) &&
           image_.Call(L"ImportFileSystem");
  });
}

void SystemDiscKit::enable_underrun_protection() {
  Run([&] {
    Variant disabled;
    Variant::Bool(disabled, false);
    return data_.Put(L"BufferUnderrunFreeDisabled", disabled.get());
  });
}

void SystemDiscKit::set_close_session(bool close) {
  Run([&] {
    Variant value;
    Variant::Bool(value, close);
    return data_.Put(L"ForceMediaToBeClosed", value.get());
  });
}

bool SystemDiscKit::lay_out_image() {
  return Run([&] {
    Variant free;
    if (data_.Get(L"FreeSectorsOnMedia", free)) image_.Put(L"FreeMediaBlocks", free.get());
    return image_.GetObject(L"CreateResultImage", result_);
  });
}

uint32_t SystemDiscKit::image_blocks() {
  int64_t blocks = 0;
  Run([&] {
    blocks = result_.GetNumber(L"TotalBlocks", 0);
    return true;
  });
  return uint32_t(blocks < 0 ? 0 : blocks);
}

// The update event of the data format reaches the sink.
bool SystemDiscKit::Connect() {
  if (point_ != nullptr) return true;
  IConnectionPointContainer* container = nullptr;
  IEnumConnectionPoints* points = nullptr;
  if (FAILED(data_.get()->QueryInterface(IID_IConnectionPointContainer,
                                         reinterpret_cast<void**>(&container))))
    return false;
  bool connected = false;
  if (SUCCEEDED(container->EnumConnectionPoints(&points))) {
    ULONG fetched = 0;
    if (points->Next(1, &point_, &fetched) == S_OK && fetched == 1) {
      connected = SUCCEEDED(point_->GetConnectionInterface(&sink_.events)) &&
                  SUCCEEDED(point_->Advise(&sink_, &cookie_));
      if (!connected) {
        point_->Release();
        point_ = nullptr;
      }
    }
    points->Release();
  }
  container->Release();
  return connected;
}

void SystemDiscKit::Disconnect() {
  if (point_ == nullptr) return;
  point_->Unadvise(cookie_);
  point_->Release();
  point_ = nullptr;
}

DWORD WINAPI SystemDiscKit::WorkThread(void* parameter) {
  SystemDiscKit& kit = *static_cast<SystemDiscKit*>(parameter);
  HRESULT joined = automation_functions()->co_initialize_ex(nullptr, COINIT_MULTITHREADED);
  HRESULT result = joined;
  if (SUCCEEDED(joined)) {
    // Both threads are in the multithreaded apartment, where the objects
    // live: this thread may call them directly.
    if (kit.work_is_burn_)
      kit.data_.Call(L"Write", kit.stream_.get(), 1);
    else
      kit.erase_.Call(L"EraseMedia");
    result = kit.work_is_burn_ ? kit.data_.last_result() : kit.erase_.last_result();
    CoUninitialize();
  }
  kit.status_ = 0;
  kit.done_(int32_t(result), kit.context_);
  return 0;
}

bool SystemDiscKit::StartWork(bool burn, DiscKitCompletion done, void* context) {
  if (work_.IsOpen()) {
    // One burn or erase at a time: the previous one must have ended.
    if (WaitForSingleObject(work_.Get(), 0) != WAIT_OBJECT_0) return false;
    work_.Close();
  }
  work_is_burn_ = burn;
  done_ = done;
  context_ = context;
  written_ = 0;
  status_ = burn ? 3 : 2;
  work_ = OwnedHandle(CreateThread(nullptr, 0, WorkThread, this, 0, nullptr));
  if (!work_.IsOpen()) status_ = 0;
  return work_.IsOpen();
}

bool SystemDiscKit::start_burn(DiscKitCompletion done, void* context) {
  return Run([&] {
    Connect();
    return result_.Get(L"ImageStream", stream_) && StartWork(true, done, context);
  });
}

bool SystemDiscKit::start_erase(bool full, DiscKitCompletion done, void* context) {
  return Run([&] {
    Variant value;
    Variant::Bool(value, full);
    return erase_.Put(L"FullErase", value.get()) && StartWork(false, done, context);
  });
}

void SystemDiscKit::abort_burn() {
  Run([&] { return data_.Call(L"CancelWrite"); });
}

}  // namespace

std::unique_ptr<DiscKit> make_system_disc_kit() {
  std::unique_ptr<SystemDiscKit> kit(new SystemDiscKit());
  // Without the service the kit stays, with no devices.
  kit->Start();
  return std::unique_ptr<DiscKit>(kit.release());
}

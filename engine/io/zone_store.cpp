// The system's persistent zone identifier behind the ZoneStore seam
// (zone_store.h).
#include "io/zone_store.h"

// The zone identifier came with Internet Explorer 6 of Windows XP SP2; the
// library asks for the object at run time and does without it.
#undef _WIN32_IE
#define _WIN32_IE 0x0603

#include <windows.h>
#include <objbase.h>
#include <urlmon.h>

namespace {

// The class of the persistent zone identifier (urlmon), which the
// toolchain's import libraries lack.
const CLSID kPersistentZoneIdentifier = {
    0x0968e258, 0x16c7, 0x4dba, {0xaa, 0x86, 0x46, 0x2d, 0xd6, 0x1e, 0x31, 0xa3}};

// A mark that does not exist reads as "file not found".
constexpr HRESULT kNoMark = HRESULT(0x80070002);

// The zone object with its persistent-file interface, for one read or write.
class ZoneIdentifier {
 public:
  ZoneIdentifier() {
    if (FAILED(CoCreateInstance(kPersistentZoneIdentifier, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IZoneIdentifier, reinterpret_cast<void**>(&zone_))))
      zone_ = nullptr;
    if (zone_ != nullptr &&
        FAILED(zone_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file_)))) {
      zone_->Release();
      zone_ = nullptr;
      file_ = nullptr;
    }
  }
  ~ZoneIdentifier() {
    if (file_ != nullptr) file_->Release();
    if (zone_ != nullptr) zone_->Release();
  }
  ZoneIdentifier(const ZoneIdentifier&) = delete;
  ZoneIdentifier& operator=(const ZoneIdentifier&) = delete;

  bool exists() const { return zone_ != nullptr; }
  IZoneIdentifier* zone() { return zone_; }
  IPersistFile* file() { return file_; }

 private:
  IZoneIdentifier* zone_ = nullptr;
  IPersistFile* file_ = nullptr;
};

class SystemZones : public ZoneStore {
 public:
  ZoneAnswer read_zone(const wchar_t* full_path, uint32_t* zone) override {
    ZoneIdentifier id;
    if (!id.exists()) return ZoneAnswer::kNoService;
    *zone = 0;
    HRESULT loaded = id.file()->Load(full_path, STGM_READ);
    if (loaded == kNoMark) return ZoneAnswer::kDone;
    DWORD value = 0;
    if (FAILED(loaded) || FAILED(id.zone()->GetId(&value))) return ZoneAnswer::kFailed;
    *zone = value;
    return ZoneAnswer::kDone;
  }

  ZoneAnswer write_zone(const wchar_t* full_path, uint32_t zone) override {
    ZoneIdentifier id;
    if (!id.exists()) return ZoneAnswer::kNoService;
    if (zone == 0) {
      HRESULT loaded = id.file()->Load(full_path, STGM_READWRITE);
      if (loaded == kNoMark) {
        DWORD attributes = GetFileAttributesW(full_path);
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY)
                   ? ZoneAnswer::kDone
                   : ZoneAnswer::kFailed;
      }
      if (FAILED(loaded) || FAILED(id.zone()->Remove())) return ZoneAnswer::kFailed;
    } else if (FAILED(id.zone()->SetId(zone))) {
      return ZoneAnswer::kFailed;
    }
    return SUCCEEDED(id.file()->Save(full_path, TRUE)) ? ZoneAnswer::kDone : ZoneAnswer::kFailed;
  }
};

SystemZones system_zones;
ZoneStore* current = &system_zones;

}  // namespace

ZoneStore& zone_store() { return *current; }

ZoneStore* set_zone_store(ZoneStore* store) {
  ZoneStore* previous = current;
  current = store != nullptr ? store : &system_zones;
  return previous;
}

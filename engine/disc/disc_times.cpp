// The learned times of erasing and closing discs (see disc_times.h).
#include "disc/disc_times.h"

#include "frame/regint.h"

#include "tkarc.h"

#include <string.h>
#include <strsafe.h>

namespace {

constexpr char kSection[] = "CDWR";

// The defaults: a measured base time per medium type with half of it again
// as margin (the fraction dropped), so that a slow drive rarely runs past
// the estimate. Media that cannot be erased take 0.
struct StepDefaults {
  int32_t erase;
  int32_t close;
};
constexpr StepDefaults kDefaults[] = {
    {0, 150},    // CD-ROM
    {0, 150},    // DVD-ROM
    {0, 45},     // CD-R
    {97, 135},   // CD-RW
    {0, 150},    // DD CD-R
    {150, 150},  // DD CD-RW
    {0, 90},     // DVD-R
    {112, 180},  // DVD-RW
    {0, 142},    // DVD+R
    {37, 37},    // DVD+RW
    {150, 150},  // DVD-RAM
};
static_assert(sizeof kDefaults / sizeof kDefaults[0] == kMediumUnknown, "a row per medium type");

bool told(int medium_type) { return medium_type >= 0 && medium_type < kMediumUnknown; }

void setting_name(DiscStep step, int medium_type, char (&name)[16]) {
  StringCchPrintfA(name, sizeof name, "%s.%d", step == DiscStep::kErase ? "ERASE" : "CLOSE",
                   medium_type);
}

}  // namespace

int32_t disc_time_estimate(DiscStep step, int medium_type) {
  if (!told(medium_type)) return 0;
  const StepDefaults& row = kDefaults[medium_type];
  char name[16];
  setting_name(step, medium_type, name);
  return profile_int(kSection, name, step == DiscStep::kErase ? row.erase : row.close,
                     "tarlok32.ini");
}

void store_disc_time(DiscStep step, int medium_type, int32_t seconds) {
  if (!told(medium_type)) return;
  char name[16];
  setting_name(step, medium_type, name);
  char text[16];
  StringCchPrintfA(text, sizeof text, "%ld", long(seconds));
  char subkey[64];
  StringCchPrintfA(subkey, sizeof subkey, "%s\\%s", kEngineSettingsKey, kSection);
  // A time that cannot be stored costs only the next estimate's accuracy.
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, subkey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                 DWORD(strlen(text) + 1));
  RegCloseKey(key);
}

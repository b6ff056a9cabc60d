/*
 * Fills one shared version record for comctl32.dll, honouring a settings override.
 */
#include "setup/common_controls.h"

CommonControlsVersion common_controls_version;

CommonControlsVersion::~CommonControlsVersion() = default;

void read_common_controls_version() {
  common_controls_version.Read(FidString(L"comctl32.dll"), true);
}

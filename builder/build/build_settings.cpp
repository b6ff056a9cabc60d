/*
 * Keeps the two records a build reads and returns the first to its defaults, with the Windows
 * version flags set from the running system.
 */
#include "build/build_settings.h"

#include "program.h"
#include "setup/settings.h"
#include "support/builder_seam.h"

BuildSettings build_settings;
BuildOptions build_options;

void reset_build_settings() {
  build_settings = BuildSettings{};
  OSVERSIONINFOEXA version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (builder_seam().version_info(&version)) {
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
      build_settings.nt_family = 1;
      windows_family.nt5 = version.dwMajorVersion >= 5;
      // Version 5.2 sets nt5 and both 5.2 flags; 6.1 sets nt5 and leaves those two at 0.
      build_settings.nt_5_2 = version.dwMajorVersion == 5 && version.dwMinorVersion == 2;
      windows_family.nt5_2 = build_settings.nt_5_2;
    } else if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
      windows_family.win98 = version.dwMinorVersion >= 10;
      windows_family.win_me = version.dwMinorVersion >= 90;
    }
  }
  build_settings.overwrite = 1;
  build_settings.add_section = 1;
  write_builder_winini_string("win32_version", builder_version);
  migrate_machine_settings();
}

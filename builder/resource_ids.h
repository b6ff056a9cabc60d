// Numbers of the builder's dialogs, controls and icons (shared with
// builder.rc; plain #defines for the resource compiler).
#pragma once

#define IDI_PROGRAM 1
#define IDI_DISK 5005

#define IDD_SPANNING_DRIVE 300
#define IDC_DRIVE_LIST 301
#define IDC_DRIVE_HELP 113
#define IDC_DRIVE_ICON 5004

// The setup-complete dialogs of the post-install step ("-r", "-nor").
#define IDD_SETUP_COMPLETE 6000
#define IDD_SETUP_COMPLETE_NOR 6003

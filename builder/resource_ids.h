// Numbers of the builder's dialogs, controls and icons (shared with
// builder.rc; plain #defines for the resource compiler).
#pragma once

#define IDI_PROGRAM 1
#define IDI_DISK 5005

#define IDD_SPANNING_DRIVE 300
#define IDC_DRIVE_LIST 301
#define IDC_DRIVE_HELP 113
#define IDC_DRIVE_ICON 5004

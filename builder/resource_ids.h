// Numbers of the builder's dialogs, controls and icons (shared with
// builder.rc; plain #defines for the resource compiler).
#pragma once

#define IDI_PROGRAM 1
#define IDI_DISK 5005

#define IDD_SPANNING_DRIVE 300
#define IDC_DRIVE_LIST 301
#define IDC_DRIVE_HELP 113
#define IDC_DRIVE_ICON 5004

// The spanning progress dialog (command-line spanning builds) and the
// insert-disk dialog; the progress controls are also those of the wizard's
// build page.
#define IDD_SPAN_PROGRESS 4000
#define IDC_PROGRESS_STATUS 4001
#define IDC_PROGRESS_METER 4002
#define IDC_METER_PLACE 4003
#define IDD_INSERT_DISK 5000
#define IDC_INSERT_DISK_HELP 5001
#define IDC_WIPE_DISK 5002
#define IDC_INSERT_DISK_TEXT 5003
#define IDC_INSERT_DISK_ICON 5004

// The terms of use of the first run.
#define IDD_TERMS 4700
#define IDC_TERMS_ACCEPT 4701
#define IDC_TERMS_DECLINE 4702
#define IDC_TERMS_HELP 4703

// The setup-complete dialogs of the post-install step ("-r", "-nor").
#define IDD_SETUP_COMPLETE 6000
#define IDC_START_BUILDER 6002
#define IDD_SETUP_COMPLETE_NOR 6003

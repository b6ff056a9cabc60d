// Numbers of the wizard's frame, its pages' controls and its frame
// messages (shared with wizard.rc; plain #defines for the resource
// compiler). A page is a dialog template named WIZ_...; its controls are
// numbered per page, so one number may name a static on one page and an
// edit on another.
#pragma once

// The frame (dialog 8109) and its own controls.
#define IDD_WIZARD_FRAME 8109
#define IDC_WIZ_SEPARATOR 999
#define IDC_WIZ_SEPARATOR_2 998
#define IDC_WIZ_BITMAP 8106
#define IDC_WIZ_PAGE_AREA 8104
#define IDC_WIZ_HELP 105
#define IDC_WIZ_CLOSE 8103
#define IDC_WIZ_BACK 8101
#define IDC_WIZ_NEXT 8102
#define IDC_WIZ_FINISH 8110
#define IDC_WIZ_HINT 8111

// Messages of the frame, part of the interface between the frame, its
// pages and a second builder that hands over an archive.
#define WM_WIZ_SHOW_FIRST_PAGE 1480
#define WM_WIZ_REPAINT_BITMAP 1481
#define WM_WIZ_HAND_OVER 2024  // wparam: the sender found the frame waiting; lparam: an atom
#define WM_WIZ_RUN_TEST 2025

// WIZ_WELCOME
#define IDC_WELCOME_TITLE 9000
#define IDC_WELCOME_TEXT 217
#define IDC_WELCOME_FEATURES 219
#define IDC_WELCOME_INFO 108

// WIZ_PANEL1
#define IDC_KIND_STANDARD 104
#define IDC_KIND_INSTALLATION 106

// WIZ_SPANN_CHECK and WIZ_SPANN
#define IDC_PAGE_TEXT 116
#define IDC_PAGE_NOTE 4001
#define IDC_SPAN_CHECK 224
#define IDC_SPAN_OLD_METHOD 225
#define IDC_SPAN_SAFE_METHOD 226
#define IDC_SPAN_DRIVES 227

// WIZ_GETFILE
#define IDC_ARCHIVE_NAME 101
#define IDC_ARCHIVE_BROWSE 107
#define IDC_START_MAIN_ARCHIVER 212

// WIZ_GETDIZ
#define IDC_MESSAGE_TEXT 214
#define IDC_MESSAGE_TITLE 116
#define IDC_MESSAGE_LOAD 213
#define IDC_MESSAGE_SAVE 230
#define IDC_MESSAGE_BUTTONS_LABEL 238
#define IDC_MESSAGE_TITLE_LABEL 239
#define IDC_MESSAGE_OK 235
#define IDC_MESSAGE_YESNO 236
#define IDC_MESSAGE_OKCANCEL 237

// WIZ_GETDIR, WIZ_COMMAND and WIZ_PROCMD
#define IDC_DEFAULT_FOLDER 102
#define IDC_COMMAND 109
#define IDC_WAIT_NAME 215
#define IDC_WAIT_NOTE 220

// WIZ_GETABOUT and WIZ_PROFILES
#define IDC_ABOUT_TEXT 209
#define IDC_ABOUT_LOAD 210
#define IDC_ABOUT_SAVE 231
#define IDC_DIALOG_TEXT 206
#define IDC_DIALOG_LOAD 207
#define IDC_DIALOG_SAVE 232

// WIZ_GETICO
#define IDC_ICON_FILE 203
#define IDC_ICON_BROWSE 208
#define IDC_ICON_NOTE 240

// WIZ_MISC and WIZ_PROMISC
#define IDC_OVERWRITE 115
#define IDC_AUTO_EXTRACT 221
#define IDC_ENGLISH 204
#define IDC_GERMAN 205

// WIZ_BUILD uses IDC_PAGE_TEXT, IDC_PROGRESS_STATUS and IDC_METER_PLACE.

// WIZ_TEST
#define IDC_TEST_TITLE 9000
#define IDC_TEST_TEXT 201
#define IDC_TEST_RUN 202

// WIZ_DONE
#define IDC_DONE_RESTART 228
#define IDC_DONE_FINISHED 229
#define IDC_DONE_MAIL 223

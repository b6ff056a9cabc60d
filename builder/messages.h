// The builder's message numbers: entries of its German string table
// (builder.rc), loaded by load_string_resource. An entry that begins with
// "!" continues with the next number. Plain #defines: the resource compiler
// reads this header too.
#pragma once

#define MSG_PROGRAM_TITLE 311
#define MSG_HELP_FILE_MISSING 4350
#define MSG_ICON_FILTER 4360
#define MSG_SETUP_WITHOUT_COMMAND 4590
#define MSG_WAIT_WITHOUT_SETUP 4610
#define MSG_BROWSE_TITLE 4060
#define MSG_BUILDER_BUSY 4070
#define MSG_TEXT_FILTER 4670
#define MSG_ZIP_FILTER 4820
#define MSG_COMMAND_LINE_TOO_LONG 4880
#define MSG_WIN32S 4940
#define MSG_ABOUT_CAPTION 5010
#define MSG_API_FAILURE 6020
#define MSG_MACHINE_FAULT 6030
#define MSG_INTERNAL_FAILURE 6040
#define MSG_NO_REMOVABLE_DRIVE 6080
#define MSG_ENGINE_OUTDATED 6240
#define MSG_ENGINE_NEWER 6250
#define MSG_ENGINE_MISSING 6260
#define MSG_INVALID_PARAMETER 6324
#define MSG_EXPLORER_CLASS 6330
#define MSG_PROGRAM_GROUP 6331

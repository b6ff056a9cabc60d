// BuildSettings: the one record of what to build. The command line or the
// wizard fills it, the archive scan adds what it learns, the build turns it
// into the stub choice, the text block, the option string and the flags of
// the configuration record. One instance, constructed at start and cleared
// by reset_build_settings; flags are 0 = off, texts null until set.
#pragma once

#include "fidstring.h"

#include <stdint.h>

struct BuildSettings {
  FidString archive{0};          // source Zip archive (short form from the command line)
  FidString exe{0};              // self-extracting file to write
  FidString default_folder{0};   // standard edition: folder offered for unzipping
  FidString message_file{0};     // text file of the opening message
  char opening_message[513];
  char title[65];
  FidString command{0};          // setup command, or the file to open afterwards
  FidString dialog_text_file{0}; // installation edition: setup dialog's text file
  char dialog_text[257];
  FidString about_file{0};
  char about_text[257];
  FidString icon_file{0};        // replaces the stub's icon (NT family other than 5.2)
  uint8_t installer;          // 1 installation edition, 0 standard edition
  uint8_t overwrite;
  uint8_t option_3_given;     // "-3": carried into SFX_OPTION_3 and the option string
  uint8_t encrypted;
  uint8_t auto_extract;
  uint8_t option_k_given;     // "-k": carried into SFX_OPTION_K and the option string
  uint8_t no_crc;
  uint8_t silent;
  uint8_t title_given;
  uint8_t window_title;
  uint8_t shell_execute;
  uint8_t install_verb;
  uint8_t add_section;
  uint8_t message_buttons;
  uint8_t message_okcancel;
  int16_t language;           // stub texts: 0 English, 1 German
  FidString wait_name{0};        // installation edition: program to wait for
  uint8_t spanning;
  uint8_t span_exe;
  uint16_t span_drive;        // the removable drive's letter, 0 = none chosen
  uint8_t wipe_disk;
  uint8_t argv0;
  uint8_t nt_family;
  uint8_t nt_5_2;
};

extern BuildSettings build_settings;

// Build options kept beside the record (all 0 at start).
struct BuildOptions {
  uint8_t oem_names;
  uint8_t no_about;
  uint8_t long_names;          // the archive holds a name not in 8.3 form
  uint16_t needed_decoders;    // bit 0 AES, bit 1 PPMd (the scan)
  uint32_t total_size;
  uint32_t end_record_offset;
  uint8_t manual_wait;
  uint8_t wait_option_given;   // "-wait" or "-ishield3"
  uint8_t message_option_given;
  uint8_t comment_option;
  FidString comment_file{0};
  int32_t build_log;
  uint8_t external_stub;
  FidString external_stub_path{0};
  int32_t external_stub_size;
  int32_t assume_yes;
};

extern BuildOptions build_options;

// Clears BuildSettings and applies its defaults (overwrite and add_section
// 1) and the Windows flags of the extended version information (the
// builder seam's version_info), then records the builder's version as
// "win32_version" and copies the machine's settings for a user whose own
// write failed (setup/settings.h).
void reset_build_settings();

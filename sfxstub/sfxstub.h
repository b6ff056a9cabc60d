// State and services shared by the stub's source files.
//
// The configuration is chosen by four compile switches, one source for all
// sixteen stubs:
//   SFX_INSTALL   1 installation edition, 0 standard edition
//   SFX_AES       1 with AES decryption
//   SFX_PPMD      1 with PPMd decoding
//   SFX_GERMAN    1 German texts, 0 English
// The generated sfx_ui.h of the configuration numbers its messages.
#pragma once

#include <windows.h>
#include <stdint.h>

#include "sfx_ui.h"
#include "sfxformat.h"

#if !defined(SFX_INSTALL) || !defined(SFX_AES) || !defined(SFX_PPMD) || !defined(SFX_GERMAN)
#error "the stub is built with SFX_INSTALL, SFX_AES, SFX_PPMD and SFX_GERMAN set to 0 or 1"
#endif

extern "C" volatile SfxConfigBlock sfx_config;

// Fixed texts (outside the compressed message table).
#define SFX_CAPTION "Tarlok Self-Extractor"

// --- Process state (sfxhead.cpp) -------------------------------------------
extern HINSTANCE sfx_instance;
extern HWND sfx_main_window;         // owner of message boxes once the dialog exists
extern DWORD sfx_windows_version;    // GetVersion() at start
extern char sfx_own_path[MAX_PATH + 1];
extern HANDLE sfx_archive_file;      // own file, others may not write it
extern HICON sfx_icon;               // installation edition: icon resource 1
extern bool sfx_spanned;
extern bool sfx_span_exe;
extern bool sfx_automatic;
extern bool sfx_overwrite_all;
extern bool sfx_manual_wait;
extern int sfx_exit_code;            // 0 done or cancelled, 2 failed

// Text-block strings (sizes and slot order in sfxformat.h).
extern char sfx_about_text[kAboutTextSize];
extern char sfx_command[kCommandSize];        // setup command / file to open
extern char sfx_parameters[kParametersSize];
extern char sfx_title[kTitleSize];
extern char* sfx_opening_message;             // null when empty
extern char sfx_option_string[kOptionStringSize];
#if SFX_INSTALL
extern char sfx_dialog_text[kDialogTextSize];
#else
extern char sfx_default_folder[kDefaultFolderSize];
#endif
extern char sfx_arguments[257];               // the "-args=" text

// The current entry's first bytes: start-up clears them and sets the
// encrypted bit from SFX_ENCRYPTED.
constexpr uint32_t kEntryEncrypted = 0x1;
extern uint32_t sfx_entry_state;

// --- Built-in texts (sfxui.cpp) --------------------------------------------
void sfx_unpack_ui();
const char* sfx_message(SfxMessage id);
const uint8_t* sfx_main_dialog_template();
// The password dialog template inflated into a fresh zeroed block of
// kPasswordBufferSize bytes (freed by the caller with LocalFree).
void* sfx_password_template();
// Inflates a raw Deflate stream held in memory; false when it is damaged or
// its output would pass `room`.
bool sfx_inflate_memory(const uint8_t* in, uint32_t in_length, uint8_t* out,
                        uint32_t room, uint32_t* out_length);

// --- Fatal and internal errors (sfxfatal.cpp) ------------------------------
// A recovery point: where a fatal error returns, with 2 for an error and 1
// for the user's Cancel at the overwrite question. The innermost active
// point wins; sfx_push_recovery and sfx_pop_recovery keep the chain.
struct SfxRecovery {
  void* context[5];
  SfxRecovery* outer;
};
extern SfxRecovery* sfx_recovery;
extern int sfx_recovery_value;
// Evaluates to 0 when the point is set, or to the value it was returned
// to with. Must stand in the function whose frame stays live.
#define SFX_SET_RECOVERY(point)                                      \
  ((point).outer = sfx_recovery, sfx_recovery = &(point),            \
   __builtin_setjmp((point).context) ? (sfx_recovery = (point).outer, \
                                        sfx_recovery_value) : 0)
inline void sfx_pop_recovery(SfxRecovery& point) { sfx_recovery = point.outer; }

[[noreturn]] void sfx_return_to_recovery(int value);
[[noreturn]] void sfx_fatal_error(const char* text);
[[noreturn]] void sfx_header_corrupt();
[[noreturn]] void sfx_read_error(int place);
// A message of the table, formatted into the 500-byte message buffer.
[[noreturn]] void sfx_fatal_message(SfxMessage id, ...);
extern char sfx_message_buffer[500];
bool sfx_ask_abort();

// Every bounded copy, append and formatted print into a fixed buffer goes
// through these; a failure or a truncation is an internal error reported
// under the calling file's kSourceName (its own name) and the line of the
// call.
extern "C" [[noreturn]] void report_assert_failure(const char* source_name, int line);
#define SFX_CHECK(cond)                                        \
  do {                                                         \
    if (!(cond)) report_assert_failure(kSourceName, __LINE__); \
  } while (0)
#define SFX_COPY(dest, room, src) SFX_CHECK(sfx_copy((dest), (room), (src)))
#define SFX_APPEND(dest, room, src) SFX_CHECK(sfx_append((dest), (room), (src)))
#define SFX_PRINT(dest, room, ...) SFX_CHECK(sfx_print((dest), (room), __VA_ARGS__))
bool sfx_copy(char* dest, size_t room, const char* src);
bool sfx_append(char* dest, size_t room, const char* src);
bool sfx_print(char* dest, size_t room, const char* format, ...);
bool sfx_vprint(char* dest, size_t room, const char* format, va_list args);

// --- Dialogs (sfxdialog.cpp, sfxmeter.cpp) ---------------------------------
INT_PTR CALLBACK sfx_main_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
void sfx_register_meter();
// The meter around an extraction (never in silent mode): shown at once for a
// long archive or a spanned set, else at the first tick of a timer of
// tick_ms when less than a third is done by then.
extern bool sfx_meter_visible;
void sfx_meter_begin(HWND dialog, UINT tick_ms);
// The dialog's WM_TIMER: true when the timer was the meter's.
bool sfx_meter_tick(HWND dialog, WPARAM timer);
// Sets the position from the bytes done while the meter is visible.
void sfx_meter_move();
// Full bar, then hidden again.
void sfx_meter_end(HWND dialog);

// --- Archive input and output services (sfxio.cpp, sfxunzip.cpp) -----------
void sfx_close_files();
// Extracts the archive into the folder: 0 done, 1 cancelled at an overwrite
// question, 2 failed (the message was shown).
int sfx_extract_archive(const char* target_folder);
extern uint32_t sfx_files;     // entries decoded in this run
// The password dialog (only when the archive holds encrypted entries):
// false when the user cancelled it.
bool sfx_ask_password(HWND owner);
extern bool sfx_extracting;
// The current output path (empty before the first entry).
const wchar_t* sfx_output_path();

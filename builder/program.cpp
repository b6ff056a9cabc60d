/*
 * Defines the process globals with their values before start-up: handles and pointers null, flags
 * 0, only the title and program file name filled in.
 */
#include "program.h"

const char kProgramTitle[] = "Tarlok Self-Extractor";

HINSTANCE program_instance = nullptr;
FidString program_command_line;
HWND main_window = nullptr;
uint8_t* achBuf = nullptr;
uint32_t achBuf_size = 0;
FidString program_folder;
FidString help_file_path;
FidString program_file_name(L"tkbuild.exe");
WindowsFamily windows_family = {};
HCURSOR busy_cursor = nullptr;
HCURSOR arrow_cursor = nullptr;
uint8_t com_initialised = 0;
uint8_t command_line_build = 0;

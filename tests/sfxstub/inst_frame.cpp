/*
 * Defines the globals shared by the installation flow and its tests, and replaces the frame
 * functions the flow calls with ones that need no archive, password prompt or progress meter.
 * Extraction is handed to test_extract, so a test decides what lands in the target folder and
 * which result the flow sees. Message texts come from a fixed table, and an internal error ends
 * the test process.
 */
#include "inst_frame.h"

#include <stdio.h>

volatile SfxConfigBlock sfx_config;
HWND sfx_main_window;
bool sfx_automatic;
bool sfx_manual_wait;
int sfx_exit_code;
char sfx_command[kCommandSize];
char sfx_parameters[kParametersSize];
char sfx_arguments[257];
char sfx_message_buffer[500];
uint32_t sfx_files;
bool sfx_extracting;

std::function<int(const char*)> test_extract;

bool sfx_ask_password(HWND) { return true; }

int sfx_extract_archive(const char* target) { return test_extract ? test_extract(target) : 0; }
void sfx_meter_begin(HWND, UINT) {}
void sfx_meter_end(HWND) {}

// The English texts of the installation edition that its flow shows.
const char* sfx_message(SfxMessage id) {
  switch (id) {
    case MSG_TEMP_NAME: return "TEMP";
    case MSG_RUN_ERROR: return "Error %d running command %s";
    case MSG_CHDIR_ERROR: return "Error changing to \"Unzip To\" folder";
    case MSG_UNZIP_ABORTED: return "Unzip Aborted";
    case MSG_DONE_LABEL: return "&Done";
    case MSG_DONE_QUERY:
      return "Are you sure that the SETUP program has completed?  Click Yes to exit, or No to "
             "continue waiting.";
    case MSG_MANUAL_CANCEL_QUERY:
      return "If you Cancel now, temporary files will not be deleted.  Are you sure you want to "
             "Cancel now?";
    case MSG_NO_TEMP_FOLDER:
      return "Unable to create a temporary folder to extract to.\n\nPossible Cause: you do not "
             "have proper permissions to create files or folders in your temporary folder. See "
             "your system or network administrator.";
    case MSG_STILL_RUNNING:
      return "%s is still running; if you cancel now, temporary files will not be deleted. "
             "Cancel anyway?";
    case MSG_NO_COMMAND: return "Error, no command has been defined.";
    case MSG_DELETING_TEMP: return "Deleting temporary files";
    // An id the table lacks still gives a readable string, so it shows up in a box or a failed
    // comparison.
    default: return "(message not used by the flow)";
  }
}

extern "C" void report_assert_failure(const char* source_name, int line) {
  fprintf(stderr, "internal error in %s line %d\n", source_name, line);
  fflush(stderr);
  // Ends the whole test program, so no later case runs. ExitProcess bypasses exit(), hence the
  // flush before it.
  ExitProcess(3);
}

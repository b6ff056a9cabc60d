// The end of an unzip-side run (unzip_run_scope.h).
#include "frame/unzip_run_scope.h"

#include "frame/unzip_run_release.h"

#include "heaptext.h"
#include "inflate.h"
#include "method_host.h"
#include "zipcrypt.h"

#include <malloc.h>
#include <objbase.h>

EngineFile* unzip_output_file;
FidString unzip_output_name;
FidString unzip_output_temp_name;
FidString unzip_archive_name;
FidString unzip_target_folder;
FidString unzip_entry_name;
uint8_t* header_buffer;
uint8_t* conversion_buffer;
uint8_t* shrink_conversion_buffer;
int32_t unzip_run_mode;
bool unzip_run_quiet;
UnzipRequest* unzip_request;

namespace {

void free_buffer(uint8_t** buffer) {
  delete[] *buffer;
  *buffer = nullptr;
}

void release_run() {
  if (unzip_output_file != nullptr) {
    EngineFile* file = unzip_output_file;
    unzip_output_file = nullptr;
    file_close(file);
  }
  if (unzip_output_temp_name.IsValid()) DeleteFileW(unzip_output_temp_name.GetData());
  close_archive_reader();
  inflate_release();
  free_buffer(&header_buffer);
  free_central_entries();
  FreeText(&entry_password);
  release_crypt_contexts();
  free_buffer(&conversion_buffer);
  free_buffer(&shrink_conversion_buffer);
  free_input_buffer();
  unzip_output_name.MakeNull();
  unzip_output_temp_name.MakeNull();
  unzip_archive_name.MakeNull();
  unzip_target_folder.MakeNull();
  unzip_entry_name.MakeNull();
  reset_zone_marks();
  CoUninitialize();
  end_folder_bookkeeping();
  unzip_run_mode = 0;
  unzip_run_quiet = false;
  _heapmin();
}

}  // namespace

void raise_interruption() { throw int(0); }

UnzipRunScope::UnzipRunScope() { CoInitialize(nullptr); }

void end_unzip_run() {
  try {
    release_run();
  } catch (...) {
  }
}

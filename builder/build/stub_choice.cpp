/*
 * Carries a build from the settings to the call of build_sfx. select_stub settles the spanning
 * drive, has the archive validated, loads the stub and passes its bytes on; a step that fails ends
 * the run with 0. The stub comes from the program's resources or from a file on disk, and both
 * loaders leave a pointer and a size in the same StubImage, so the later steps need not know the
 * source.
 */
#include "build/stub_choice.h"

#include "build/archive_validation.h"
#include "build/build_settings.h"
#include "build/build_sfx.h"
#include "build/stub_variants.h"
#include "file_handle.h"
#include "program.h"
#include "ui/boxes.h"
#include "ui/busy_cursor.h"
#include "ui/disk_dialogs.h"
#include "ui/drive_dialog.h"

#include <new>

namespace {

bool load_resource_stub(StubImage* image) {
  HRSRC found = FindResourceA(
      program_instance, kStubResourceName,
      stub_resource_type(build_settings.installer, build_settings.language,
                         build_options.needed_decoders));
  if (found == nullptr) {
    show_error_box("Interner Fehler 1");
    return false;
  }
  // Locked resource memory belongs to the loaded module: image->data points straight into it,
  // file_copy stays empty and nothing has to be freed.
  HGLOBAL loaded = LoadResource(program_instance, found);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) {
    show_error_box("Interner Fehler 2");
    return false;
  }
  image->data = static_cast<const uint8_t*>(data);
  image->size = SizeofResource(program_instance, found);
  return true;
}

// The author's stub, whose size the option's parse took.
bool load_file_stub(StubImage* image) {
  const uint32_t size = uint32_t(build_options.external_stub_size);
  // The extra zeroed byte leaves a zero behind the stub's data. The nothrow form turns a lack of
  // memory into a null pointer, which the test below needs to reach its box.
  image->file_copy.reset(new (std::nothrow) uint8_t[size + 1]());
  if (image->file_copy == nullptr) {
    show_error_box("Nicht gen\xfcgend Speicherplatz, um den Header zu speichern");
    return false;
  }
  OwnedHandle file = OpenFileHandle(build_options.external_stub_path, GENERIC_READ,
                                    FILE_SHARE_READ, OPEN_EXISTING);
  if (!file.IsOpen()) {
    image->file_copy.reset();
    show_error_box("Header konnte nicht ge\xf6"
                   "ffnet werden.");
    return false;
  }
  const bool read = ReadAll(file.Get(), image->file_copy.get(), size);
  file.Close();
  if (!read) {
    image->file_copy.reset();
    show_error_box("Fehler beim Lesen des externen Headers");
    return false;
  }
  // data borrows from file_copy, so the StubImage has to outlive every use of the bytes.
  image->data = image->file_copy.get();
  image->size = size;
  return true;
}

}  // namespace

bool load_stub_image(StubImage* image) {
  return build_options.external_stub ? load_file_stub(image) : load_resource_stub(image);
}

int select_stub(HWND owner) {
  // The dialog runs only when spanning is on and no drive is set yet. When it answers 0 the drive
  // is put back to 0, so that the next attempt asks again.
  if (build_settings.spanning && build_settings.span_drive == 0 &&
      run_spanning_drive_dialog(owner) == 0) {
    build_settings.span_drive = 0;
    return 0;
  }
  if (!validate_archive(build_settings.archive, false))
    return 0;
  StubImage image;
  if (!load_stub_image(&image))
    return 0;
  // The same flag decides creation and removal, so the dialog is taken down whether the build
  // succeeds or not.
  const bool progress_dialog = build_settings.spanning && owner == nullptr;
  if (progress_dialog && !create_span_progress_dialog()) {
    show_error_box("Unable to create DLG");
    return 0;
  }
  pump_messages();
  const int built = build_sfx(image.data, image.size, build_options.build_log != 0,
                              build_settings.archive, owner);
  if (progress_dialog)
    destroy_span_progress_dialog();
  return built;
}

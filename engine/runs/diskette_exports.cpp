// The diskette exports ziplabelDiskette and zipwipeDiskette (tkarc.h).
#include "tkarc.h"

#include "frame/failure_report.h"
#include "frame/zip_call_frame.h"
#include "frame/zip_errors.h"
#include "frame/zip_run_state.h"
#include "io/disk_prep.h"


#include <wctype.h>

namespace {

// The builder hands a drive such as "A:"; a longer path would make the
// wipe erase the root of whatever drive it names, so only a root's text
// is taken.
bool names_a_root(const wchar_t* drive) {
  if (drive == nullptr || !iswalpha(drive[0]) || drive[1] != L':') return false;
  return drive[2] == 0 || ((drive[2] == L'\\' || drive[2] == L'/') && drive[3] == 0);
}

int wipe(const FidString& drive) {
  QuietErrorScope quiet;
  try {
    if (!names_a_root(drive.GetData()) || drive_type_of(drive) != DRIVE_REMOVABLE)
      raise_zip_error(ZipError::kNotRemovable, drive.GetAnsi());
    wipe_disk(drive);
  } catch (int) {
    return int(ZipError::kInterrupted);
  } catch (const TkGPFault&) {
    throw;
  } catch (...) {
    return int(ZipError::kInterrupted);
  }
  return 0;
}

}  // namespace

void TK_CALL ziplabelDiskette(const wchar_t* drive, int disk_number) {
  ZipExportSetup setup;
  label_disk(FidString(drive), disk_number);
}

int TK_CALL zipwipeDiskette(const wchar_t* drive) {
  // Outside a run the boxes have no owner window.
  ZipOptions none{};
  bool borrowed = zip_side.options == nullptr;
  if (borrowed) zip_side.options = &none;
  int result;
  {
    ZipExportSetup setup;
    result = wipe(FidString(drive));
  }
  if (borrowed) zip_side.options = nullptr;
  return result;
}

// The two exports that prepare a removable disk before a set is spanned
// over it: the builder wipes the first disk and labels it. Both run inside
// the zip side's export set-up (zip_call_frame.h) and need zip_init first.
#pragma once

#include "frame/host_callbacks.h"

extern "C" {
// Labels the drive's root "PKBACK# 001" for disk 1 (and so on); a label
// that cannot be set is left unset without a report.
void TK_CALL ziplabelDiskette(const wchar_t* drive, int disk_number);
// Deletes every file and folder on the disk: 0 when all went, or when an
// item stayed and the user chose OK in the box that names it (message
// 855); 9 after its Cancel, a cancel of the run, any other engine error,
// or when the text is not the root of a removable drive ("A:", "A:\"), in
// which case nothing is deleted. Engine errors are not reported.
int TK_CALL zipwipeDiskette(const wchar_t* drive);
}

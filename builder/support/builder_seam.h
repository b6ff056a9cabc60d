// The seam between the builder and the parts of Windows that Wine cannot
// show as Windows does.
//
// Every message box, every help request and the mail send of the builder,
// every question it asks about drive types, volume labels, the Windows
// version, the display's colour depth and the ANSI code page, and the
// build's write of the record, goes through the one object that
// builder_seam() returns. The program uses WindowsSeam (builder_seam.cpp):
// the Windows calls themselves. Unit tests install a recording double
// (tests/builder) with install_builder_seam and answer from a script: Wine
// caches a volume label for the life of its server, always reports the
// version of its prefix, has no mail client, draws on one display of one
// depth, runs on its locale's code page, cannot write-protect a disk, and
// a real box would wait for a click.
//
// Who calls what:
//   message_box     every box of the builder: the error and information
//                   boxes, the message loader's own boxes, the crash report,
//                   the out-of-memory stop, the command line's and the
//                   wizard's questions. Returns the button (IDOK ...), 0
//                   when the box could not be shown. A null caption is the
//                   system's default caption.
//   html_help       show_help_topic's HTML Help call, the initialise
//                   command included (help.cpp); the result is the help
//                   window, or for HH_INITIALIZE nonzero when the control
//                   initialised. A null file names no help file.
//   load_mail       the wizard's mail step: loads the mail library at
//                   library_path and takes its "MAPISendMail"; true when
//                   both worked. send_mail calls it (0 = success, a Simple
//                   MAPI error otherwise); release_mail frees the library.
//   drive_type      GetDriveType of a root ("A:\"): 2 removable, 3 fixed ...
//   volume_label    the label of a root into label (size bytes with the
//                   NUL); false when the volume cannot be read.
//   packed_version  GetVersion's packed value: low byte major, next byte
//                   minor, top bit set outside the NT family.
//   version_info    GetVersionEx with the extended record (its size field
//                   filled by the caller); false when the system refused.
//   colour_depth    the bits per pixel of a device context (bits per plane
//                   times planes): the wizard's side picture is chosen by it.
//   ansi_code_page  GetACP: on 932 the builder's dialogs take the font of
//                   its strings 20000 and 20001.
//   write_file      the build's write of the record into the new file
//                   (WriteFile): true when all size bytes were written. A
//                   disk write-protected after the archive was written
//                   fails it, and the build asks for the protection to be
//                   taken off; a read-only mount here fails the reopen
//                   before it instead.
//
// All of it runs on the builder's one thread. Nothing here throws.
#pragma once

#include <windows.h>
#include <mapi.h>

#include <stdint.h>

class BuilderSeam {
 public:
  virtual ~BuilderSeam() = default;

  virtual int message_box(HWND owner, const char* text, const char* caption, UINT style) = 0;

  virtual HWND html_help(HWND caller, const char* file, UINT command, DWORD_PTR data) = 0;

  virtual bool load_mail(const char* library_path) = 0;
  virtual uint32_t send_mail(HWND parent, MapiMessage* message, uint32_t flags) = 0;
  virtual void release_mail() = 0;

  virtual UINT drive_type(const char* root) = 0;
  virtual bool volume_label(const char* root, char* label, uint32_t size) = 0;

  virtual DWORD packed_version() = 0;
  virtual bool version_info(OSVERSIONINFOEXA* info) = 0;

  virtual int colour_depth(HDC dc) = 0;
  virtual UINT ansi_code_page() = 0;

  virtual bool write_file(HANDLE file, const void* data, uint32_t size) = 0;
};

// The seam in use: the Windows one unless a test installed another.
BuilderSeam& builder_seam();

// Makes `seam` the one in use (null: the Windows one again).
void install_builder_seam(BuilderSeam* seam);

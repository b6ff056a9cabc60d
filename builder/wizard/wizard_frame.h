// The wizard's frame: one modal dialog (template 8109) with the side
// picture, the page area 8104, the hint line 8111 and the buttons Help,
// Back, Next, Finish and Close. A page is a dialog template of its own
// whose controls show_page creates inside the frame, in place of the page
// area, and a page procedure that gets the frame's messages while the page
// is shown.
//
// The page procedure contract (frame, message, wparam, lparam):
//   WM_INITDIALOG         right after the page's controls exist; the result
//                         is ignored. A page may then disable Back, Next or
//                         Finish, rename Finish, or move the default button.
//   WM_COMMAND            Back (8101), Next (8102) and the page's own
//                         controls: each page decides which page follows;
//                         Finish (8110): nonzero stays on the page, 0 lets
//                         the frame show the build page; Cancel (2) and
//                         Close (8103): nonzero keeps the wizard open, 0
//                         ends it (the frame ignores both while the builder
//                         is busy).
//   everything else       that the frame does not handle itself; the
//                         page's answer is the frame's.
//
// The frame carries the window property "Tarlok Self-Extractor": 1 while
// it is open, 2 after the archive page started the main archiver (it waits
// for an archive); a second builder reads it and hands an archive over by
// message 2024 (a global atom with the path) or WM_COPYDATA (dwData 2024,
// the ANSI path with its NUL, for paths an atom cannot hold).
#pragma once

#include <windows.h>

#include <stdint.h>

using PageProcedure = INT_PTR (*)(HWND frame, UINT message, WPARAM wparam, LPARAM lparam);

// Replaces the current page by the template `name` and its procedure. A
// template that cannot be loaded or built shows "DLGERR_RESOURCE_PROBLEM"
// and leaves the current page as it was.
void show_page(const char* name, PageProcedure procedure);

// The name of the page shown; empty before the first.
const char* current_page_name();

// The hint line's text and font (bold or normal).
void set_hint_text(const char* text, bool bold);

// The help topic that Help and F1 show for the current page.
void set_help_topic(uint16_t topic);

// What every page sets as it opens: its help topic and its hint line, the
// text of message `hint` (0: none) in the normal font.
void start_page(uint16_t topic, uint32_t hint);

// One of the frame's buttons (8101, 8102, 8103, 8110).
HWND frame_button(int id);

// Makes the button `id` (Next or Finish) the frame's default button and
// every other of the two a plain one.
void set_default_button(int id);

// The frame's window property value while it waits for an archive from
// the main archiver.
constexpr uintptr_t kFrameWaitsForArchive = 2;
void set_frame_property(uintptr_t value);

// Set by the build page while the build runs: a hand-over then waits for
// no one and is refused like one that meets an open box.
extern uint8_t wizard_build_running;

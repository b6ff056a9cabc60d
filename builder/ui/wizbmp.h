// The picture on the left of the wizard's frame (its control 8106): 256
// colours with the picture's own palette on displays of 8 bits per pixel
// or more ("WIZ_DEFAULT_BMP256B", or the smaller "WIZ_DEFAULT_BMP" when
// that does not fit the control), 16 colours below ("WIZ_DEFAULT_BMP16").
// A control larger than the picture is shrunk to it around its centre.
#pragma once

#include <windows.h>

// Loads the picture for `control` (with `reload`, loads it anew).
void load_wizard_bitmap(bool reload, HWND control);

void free_wizard_bitmap();

// The palette built from the loaded picture's colour table; null when no
// picture is loaded.
HPALETTE wizard_palette();

// Paints the picture centred in the control (its area filled around it),
// or its top left part when it is larger. Nothing while it loads.
void paint_wizard_bitmap(HWND control);

// Brings the picture's palette into `window`'s device context (the frame's
// activation).
void realize_wizard_palette(HWND window);

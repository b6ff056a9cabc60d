// The busy state: an hourglass over the builder's windows while it works.
#pragma once

#include <windows.h>

// Changes the busy state; nothing happens when it does not change. With a
// parent, each of its child windows is subclassed (busy) so that it asks
// for the hourglass, or given back its own procedure (not busy). The
// cursor is set for the new state and the message queue pumped.
void set_busy(bool busy, HWND parent);

bool is_busy();

// Sets the hourglass or the arrow as the busy state says.
void set_cursor_for_state();

// Takes every waiting message of the thread's queue, translates and
// dispatches it, and returns when the queue is empty; a call within 50 ms
// of the last one that did so returns at once. Every long loop of the
// builder and every engine callback calls it.
void pump_messages();

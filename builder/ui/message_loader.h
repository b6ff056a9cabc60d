// The builder's texts by message number (messages.h).
#pragma once

#include <stdint.h>

// The text of string-table entry `id` of the builder's module, joined with
// the entries that follow while an entry begins with "!" (the "!" dropped);
// at most 1,024 characters. The text lives in one of five buffers used in
// turn: it stays valid until four further calls have been made. A missing,
// empty or too long entry shows its own box (no owner) and the text as far
// as it was assembled is returned.
const char* load_string_resource(uint32_t id);

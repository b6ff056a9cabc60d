// State that the decoders of one build share: the output window and what the
// host says about the entry being decoded. One entry is decoded at a time.
#include "method_host.h"

uint8_t decoder_window[kDecoderWindowSize];

DecoderEntry decoder_entry = {0, kNoOutputLimit, 0, 0, "", 0};

// The Deflate (method 8) and Deflate64 (method 9) decoder.
//
// inflate_entry decodes the current entry's compressed data, taken through
// the host's input services, into decoder_window and hands full windows and
// the final part to the host (method_host.h). The fixed-code tables are
// built on first use and kept until inflate_release, which the host calls
// when its run ends.
#pragma once

#include <stdint.h>

// Results of inflate_entry.
enum InflateResult : int32_t {
  kInflateOk = 0,
  kInflateBadData = 1,      // invalid code, bad stored length, broken table,
                            // early end or read error inside block data
  kInflateBadTable = 2,     // block type 3, over-subscribed code
  kInflateReadFailed = 3,   // read error in a block header or stored block
  kInflateEndOfData = 51,   // data ended inside a stored block (engine)
};

InflateResult inflate_entry(bool deflate64);
void inflate_release();
// The bytes of input the host handed over (take_input_run) that the last
// stream decoded did not use: the rest of its last run and the whole bytes
// still in the bit buffer. A reader whose next record follows the stream
// directly (the gzip trailer) finds the stream's end by stepping back as many.
uint32_t inflate_unused_input();

// Set when a fixed or dynamic block follows a stored block in the entry; the
// engine clears it before each entry and looks at it after a CRC failure.
extern uint8_t stored_then_huffman;

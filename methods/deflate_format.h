// The Deflate format (RFC 1951) and Deflate64's changes to it: the numbers
// that the decoder, the encoder and the tests' stream builders share.
//
// A block begins with 3 bits, least significant first: BFINAL (1 for the
// last block), then BTYPE (2 bits, kBlock*; 3 is refused). A stored block
// continues at the next byte boundary with LEN and NLEN (16 bits each, NLEN
// = ~LEN) and LEN bytes. Fixed and dynamic blocks send symbols of two
// codes:
//
//   literal/length  0..255 a literal byte, 256 end of block, 257..285 a
//                   length (kLengthBase + extra bits), followed by
//   distance        0..29 (Deflate64: 0..31) a distance (kDistanceBase +
//                   extra bits)
//
// A dynamic block first describes its codes: HLIT (5 bits, + 257 literal/
// length lengths), HDIST (5 bits, + 1 distance lengths), HCLEN (4 bits, + 4
// code-length lengths of 3 bits each, in kCodeLengthOrder), then the
// literal/length and distance lengths as one sequence in the code-length
// code: 0..15 a length, 16 the previous length 3..6 times, 17 zero 3..10
// times, 18 zero 11..138 times.
//
// Deflate64 differs in three places: the window is 64 KiB, distance codes
// 30 and 31 reach back that far, and length code 285 stands for 3 plus 16
// extra bits (3..65,538) instead of 258.
#pragma once

#include <stdint.h>

// Block types (BTYPE).
constexpr uint32_t kBlockStored = 0;
constexpr uint32_t kBlockFixed = 1;
constexpr uint32_t kBlockDynamic = 2;

constexpr uint32_t kLiteralSymbols = 256;
constexpr uint32_t kEndOfBlockSymbol = 256;
constexpr uint32_t kFirstLengthSymbol = 257;
constexpr uint32_t kLengthCodes = 29;  // symbols 257..285
// The fixed code gives 286 and 287 codes too; no stream may use them.
constexpr uint32_t kFixedLiteralSymbols = 288;
constexpr uint32_t kDistanceCodes = 30;
constexpr uint32_t kDeflate64DistanceCodes = 32;
constexpr uint32_t kMaxCodeBits = 15;

constexpr uint32_t kMinMatchLength = 3;
constexpr uint32_t kMaxMatchLength = 258;
constexpr uint32_t kDeflateWindowSize = 32768;
constexpr uint32_t kDeflate64WindowSize = 65536;

// Length codes 257..285, indexed by symbol - 257.
constexpr uint16_t kLengthBase[kLengthCodes] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtraBits[kLengthCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Deflate64's length code 285.
constexpr uint16_t kDeflate64LastLengthBase = 3;
constexpr uint8_t kDeflate64LastLengthExtraBits = 16;

// Distance codes 0..31; Deflate uses the first 30.
constexpr uint16_t kDistanceBase[kDeflate64DistanceCodes] = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistanceExtraBits[kDeflate64DistanceCodes] = {
    0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// The dynamic block's header fields and the code-length code.
constexpr uint32_t kHlitBits = 5;
constexpr uint32_t kHdistBits = 5;
constexpr uint32_t kHclenBits = 4;
constexpr uint32_t kCodeLengthBits = 3;  // each length of the code-length code
constexpr uint32_t kCodeLengthCodes = 19;
constexpr uint32_t kMaxCodeLengthBits = 7;
// Symbols 0..15 of the code-length code are lengths; the three runs:
constexpr uint32_t kRepeatPrevious = 16;  // 3 + 2 extra bits times
constexpr uint32_t kRepeatZero = 17;      // 3 + 3 extra bits times
constexpr uint32_t kRepeatZeroLong = 18;  // 11 + 7 extra bits times
constexpr uint8_t kCodeLengthExtraBits[kCodeLengthCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                            0, 0, 0, 0, 0, 0, 2, 3, 7};
constexpr uint8_t kCodeLengthRunBase[kCodeLengthCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                          0, 0, 0, 0, 0, 0, 3, 3, 11};
// The order of the code-length code's lengths in the header: the run
// symbols first, then lengths from the middle out, since a short code
// leaves the rarest (1, 15) at the end, where HCLEN cuts them off.
constexpr uint8_t kCodeLengthOrder[kCodeLengthCodes] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

// The fixed code's lengths.
constexpr uint32_t fixed_literal_length(uint32_t symbol) {
  return symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
}
constexpr uint32_t kFixedDistanceLength = 5;

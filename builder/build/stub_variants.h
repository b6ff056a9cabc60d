// StubVariantTable: the builder carries the sixteen stub images as
// resources named "SFXHDR", one resource type per configuration. Index =
// language x 4 + (an entry is AES-encrypted ? 1 : 0) + (an entry uses
// PPMd ? 2 : 0), language 0 English, 1 German.
#pragma once

#include <stdint.h>

constexpr char kStubResourceName[] = "SFXHDR";
constexpr int kStubVariants = 8;

extern const char* const kStandardStubTypes[kStubVariants];
extern const char* const kInstallationStubTypes[kStubVariants];

// The resource type of the stub for the edition, the language and the
// decoders the archive needs (bit 0 AES, bit 1 PPMd).
const char* stub_resource_type(bool installer, int language, uint16_t needed_decoders);

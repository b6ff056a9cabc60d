// StubVariantTable: the builder carries the sixteen stub images as
// resources named "SFXHDR", one resource type per configuration. Index =
// language x 4 + (an entry is AES-encrypted ? 1 : 0) + (an entry uses
// PPMd ? 2 : 0), language 0 English, 1 German.
#pragma once

constexpr char kStubResourceName[] = "SFXHDR";
constexpr int kStubVariants = 8;

extern const char* const kStandardStubTypes[kStubVariants];
extern const char* const kInstallationStubTypes[kStubVariants];

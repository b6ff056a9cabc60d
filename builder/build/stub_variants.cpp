/*
 * Maps an edition, a language and the needed decoders to the resource type of the matching stub.
 * The order of the names in both tables is bound to the index arithmetic in stub_resource_type.
 */
#include "build/stub_variants.h"

const char* const kStandardStubTypes[kStubVariants] = {
    "SFXHEADERW32M",  "SFXHEADERW32MA",  "SFXHEADERW32MP",  "SFXHEADERW32MAP",
    "SFXHEADERW32MG", "SFXHEADERW32MGA", "SFXHEADERW32MGP", "SFXHEADERW32MGAP",
};

const char* const kInstallationStubTypes[kStubVariants] = {
    "SFXPROHEADERW32M",  "SFXPROHEADERW32MA",  "SFXPROHEADERW32MP",  "SFXPROHEADERW32MAP",
    "SFXPROHEADERW32MG", "SFXPROHEADERW32MGA", "SFXPROHEADERW32MGP", "SFXPROHEADERW32MGAP",
};

const char* stub_resource_type(bool installer, int language, uint16_t needed_decoders) {
  // Any nonzero language selects the upper half. Language 1 with both decoder bits gives 4 + 1 + 2
  // = 7, the name ending in "MGAP"; other bits of needed_decoders are ignored.
  const int index = (language != 0 ? 4 : 0) + (needed_decoders & 1 ? 1 : 0) +
                    (needed_decoders & 2 ? 2 : 0);
  return (installer ? kInstallationStubTypes : kStandardStubTypes)[index];
}

// What setting up the decryption of an entry came to: the dispatcher's
// begin_decryption and each scheme's set-up return it. 61 to 63 are the
// unzip side's error levels of the same meaning, which its driver passes on.
#pragma once

#include <stdint.h>

enum DecryptSetup : int32_t {
  kDecryptReady = 0,
  kDecryptRefused = 1,        // a wrong password, or none
  kDecryptInputLost = 2,      // the archive input could not be repositioned
  kDecryptNoCryptoApi = 61,   // the CryptoAPI functions are missing
  kDecryptNoProvider = 62,    // the CryptoAPI provider is missing
  kDecryptFailed = 63,        // an encryption record damaged or beyond the scheme
};

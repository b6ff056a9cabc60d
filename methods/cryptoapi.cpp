// The CryptoAPI binding, its availability check, and the system's random
// generator.
//
// advapi32 is bound at run time so that the engine loads on systems without
// the CryptoAPI; the scheme is then simply unavailable. The random
// generator (RtlGenRandom, exported as SystemFunction036) is looked up in
// the same module but stands outside the all-or-none rule.
#include "cryptoapi.h"

#include "crypt_host.h"
#include "method_host.h"
#include "random_source.h"

namespace {

const char kSourceName[] = "cryptoapi";

void system_random(uint8_t* buffer, uint32_t size) {
  // Called on each use, so a system without the generator fails here, when bytes are wanted, and
  // not at load time.
  auto generate = cryptoapi_functions().RtlGenRandom;
  if (generate == nullptr || !generate(buffer, size))
    report_api_failure(kSourceName, __LINE__);
}

// Null means the system's generator.
RandomSource current_source;
bool pool_ready;
RandomPool pool;

// Goes through random_bytes, so the pool draws on whichever source is set. It always reports the
// full size, since random_bytes either fills the buffer or does not return normally.
uint32_t pool_entropy(uint8_t* buffer, uint32_t size) {
  random_bytes(buffer, size);
  return size;
}

// Stores the null of a missing export too, so the slot itself tells whether the function is there.
template <class T>
bool bind(HMODULE module, T* slot, const char* name) {
  *slot = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return *slot != nullptr;
}

}  // namespace

CryptoApiFunctions::CryptoApiFunctions() {
  module = load_system_library("advapi32.dll");
  if (module == nullptr)
    return;
  // The chain stops at the first missing export, which leaves the earlier slots filled; Unbind
  // then clears them, so callers see the whole set or none of it.
  bool all = bind(module, &CryptAcquireContextA, "CryptAcquireContextA") &&
             bind(module, &CryptReleaseContext, "CryptReleaseContext") &&
             bind(module, &CryptGetProvParam, "CryptGetProvParam") &&
             bind(module, &CryptCreateHash, "CryptCreateHash") &&
             bind(module, &CryptHashData, "CryptHashData") &&
             bind(module, &CryptDestroyHash, "CryptDestroyHash") &&
             bind(module, &CryptDeriveKey, "CryptDeriveKey") &&
             bind(module, &CryptDestroyKey, "CryptDestroyKey") &&
             bind(module, &CryptEncrypt, "CryptEncrypt") &&
             bind(module, &CryptDecrypt, "CryptDecrypt") &&
             bind(module, &CryptGenRandom, "CryptGenRandom") &&
             bind(module, &CryptSetKeyParam, "CryptSetKeyParam") &&
             bind(module, &CryptGetKeyParam, "CryptGetKeyParam");
  bind(module, &RtlGenRandom, "SystemFunction036");
  if (!all)
    Unbind();  // the module stays loaded for the random generator
}

// Leaves RtlGenRandom and module alone, so random_bytes still works without the rest.
void CryptoApiFunctions::Unbind() {
  CryptAcquireContextA = nullptr;
  CryptReleaseContext = nullptr;
  CryptGetProvParam = nullptr;
  CryptCreateHash = nullptr;
  CryptHashData = nullptr;
  CryptDestroyHash = nullptr;
  CryptDeriveKey = nullptr;
  CryptDestroyKey = nullptr;
  CryptEncrypt = nullptr;
  CryptDecrypt = nullptr;
  CryptGenRandom = nullptr;
  CryptSetKeyParam = nullptr;
  CryptGetKeyParam = nullptr;
}

CryptoApiFunctions::~CryptoApiFunctions() {
  if (module != nullptr)
    FreeLibrary(module);
}

// The table is built at the first call, which is when advapi32 gets loaded.
CryptoApiFunctions& cryptoapi_functions() {
  static CryptoApiFunctions table;
  return table;
}

void* cryptoapi_checked(void* entry, const char* source_name, int32_t line) {
  if (entry == nullptr)
    report_assert_failure(source_name, line);
  return entry;
}

bool cryptoapi_aes_available(bool force) {
  // Unless forced, any setting but 1, the default 0 included, answers true without trying the
  // CryptoAPI.
  if (!force && profile_int("Tarlok", "UseCryptoAPI", 0, "tarlok32.ini") != 1)
    return true;
  CryptoApiFunctions& f = cryptoapi_functions();
  if (f.Empty())
    return false;
  HCRYPTPROV provider = 0;
  // CRYPT_VERIFYCONTEXT asks for no stored key container, so the probe leaves nothing behind and
  // needs no user keys.
  if (!f.CryptAcquireContextA(&provider, nullptr, MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES,
                              CRYPT_VERIFYCONTEXT))
    return false;
  f.CryptReleaseContext(provider, 0);
  return true;
}

// Hashes the secret with SHA-1 and derives an AES key from the hash. A return of 0 comes with the
// system's code in error; a failure to hash the data or to destroy the hash is reported and does
// not return. The caller owns the key.
HCRYPTKEY derive_cryptoapi_key(HCRYPTPROV provider, const uint8_t* secret, uint32_t length,
                               uint16_t keyBits, uint32_t* error) {
  if (keyBits != 128 && keyBits != 256)
    report_assert_failure(kSourceName, __LINE__);
  *error = 0;
  HCRYPTHASH hash = 0;
  if (!CRYPTOAPI(CryptCreateHash)(provider, CALG_SHA1, 0, 0, &hash)) {
    *error = GetLastError();
    return 0;
  }
  if (!CRYPTOAPI(CryptHashData)(hash, secret, length, 0))
    report_api_failure(kSourceName, __LINE__);
  HCRYPTKEY key = 0;
  ALG_ID alg = keyBits == 128 ? CALG_AES_128 : CALG_AES_256;
  // The upper 16 bits of the flags carry the key length in bits: 256 gives 0x01000000, to which
  // the exportable flag is added.
  if (!CRYPTOAPI(CryptDeriveKey)(provider, alg, hash, (DWORD(keyBits) << 16) | CRYPT_EXPORTABLE,
                                 &key)) {
    *error = GetLastError();
    // No early return here, as the hash must still be destroyed. The error code is already saved,
    // before that call can change it.
    key = 0;
  }
  if (!CRYPTOAPI(CryptDestroyHash)(hash))
    report_api_failure(kSourceName, __LINE__);
  return key;
}

// --- randomness -------------------------------------------------------------

void random_bytes(uint8_t* buffer, uint32_t size) {
  if (current_source != nullptr) {
    current_source(buffer, size);
    return;
  }
  system_random(buffer, size);
}

void set_random_source(RandomSource source) {
  current_source = source;
  // A pool seeded from the former source must not outlive it; the next salt_pool call seeds a new
  // one.
  if (pool_ready)
    random_pool_end(&pool);
  pool_ready = false;
}

// Seeded at first use and then kept, so later calls continue the same pool until the source is
// changed.
RandomPool* salt_pool() {
  if (!pool_ready) {
    random_pool_init(pool_entropy, &pool);
    pool_ready = true;
  }
  return &pool;
}

// Tells whether random_bytes has anything to draw on: a source that was set, or else the system's
// generator. No timer is consulted.
bool have_high_resolution_timer() {
  if (current_source != nullptr)
    return true;
  return cryptoapi_functions().RtlGenRandom != nullptr;
}

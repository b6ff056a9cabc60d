// The run-time binding of the Windows CryptoAPI functions (advapi32), all
// thirteen or none, and of the system's random generator. Only the
// CryptoAPI scheme's sources include this header: it brings in windows.h.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <stdint.h>

struct CryptoApiFunctions {
  HMODULE module = nullptr;
  BOOL(WINAPI* CryptAcquireContextA)(HCRYPTPROV*, LPCSTR, LPCSTR, DWORD, DWORD) = nullptr;
  BOOL(WINAPI* CryptReleaseContext)(HCRYPTPROV, DWORD) = nullptr;
  BOOL(WINAPI* CryptGetProvParam)(HCRYPTPROV, DWORD, BYTE*, DWORD*, DWORD) = nullptr;
  BOOL(WINAPI* CryptCreateHash)(HCRYPTPROV, ALG_ID, HCRYPTKEY, DWORD, HCRYPTHASH*) = nullptr;
  BOOL(WINAPI* CryptHashData)(HCRYPTHASH, const BYTE*, DWORD, DWORD) = nullptr;
  BOOL(WINAPI* CryptDestroyHash)(HCRYPTHASH) = nullptr;
  BOOL(WINAPI* CryptDeriveKey)(HCRYPTPROV, ALG_ID, HCRYPTHASH, DWORD, HCRYPTKEY*) = nullptr;
  BOOL(WINAPI* CryptDestroyKey)(HCRYPTKEY) = nullptr;
  BOOL(WINAPI* CryptEncrypt)(HCRYPTKEY, HCRYPTHASH, BOOL, DWORD, BYTE*, DWORD*, DWORD) = nullptr;
  BOOL(WINAPI* CryptDecrypt)(HCRYPTKEY, HCRYPTHASH, BOOL, DWORD, BYTE*, DWORD*) = nullptr;
  BOOL(WINAPI* CryptGenRandom)(HCRYPTPROV, DWORD, BYTE*) = nullptr;
  BOOL(WINAPI* CryptSetKeyParam)(HCRYPTKEY, DWORD, const BYTE*, DWORD) = nullptr;
  BOOL(WINAPI* CryptGetKeyParam)(HCRYPTKEY, DWORD, BYTE*, DWORD*, DWORD) = nullptr;
  // The random generator (exported as SystemFunction036), bound from the
  // same module but outside the all-or-none rule: Unbind keeps it. Null
  // where the system lacks it, and then AES cannot be written.
  BOOLEAN(WINAPI* RtlGenRandom)(PVOID, ULONG) = nullptr;

  CryptoApiFunctions();
  ~CryptoApiFunctions();
  CryptoApiFunctions(const CryptoApiFunctions&) = delete;
  CryptoApiFunctions& operator=(const CryptoApiFunctions&) = delete;
  bool Empty() const { return CryptAcquireContextA == nullptr; }
  // Empties the table (the module stays loaded); also the tests' way of
  // showing a system without the CryptoAPI.
  void Unbind();
};

// The process-wide table, bound on first use and freed at unload.
CryptoApiFunctions& cryptoapi_functions();

// Every CryptoAPI call goes through the table; an entry that is null is an
// internal error, reported under the calling file's kSourceName and line.
void* cryptoapi_checked(void* entry, const char* source_name, int32_t line);
#define CRYPTOAPI(name)                                                                     \
  (reinterpret_cast<decltype(cryptoapi_functions().name)>(cryptoapi_checked(              \
      reinterpret_cast<void*>(cryptoapi_functions().name), kSourceName, __LINE__)))

// Derives an AES key the scheme's way: SHA-1 of the secret, CryptDeriveKey
// with (keyBits << 16) | CRYPT_EXPORTABLE. 0 with *error set on failure.
HCRYPTKEY derive_cryptoapi_key(HCRYPTPROV provider, const uint8_t* secret, uint32_t length,
                               uint16_t keyBits, uint32_t* error);

// The engine's loader of system libraries (system folder first).
HMODULE load_system_library(const char* name);

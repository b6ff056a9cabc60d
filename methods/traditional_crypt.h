// Traditional PKWARE encryption: two independent key sets, one for writing
// and one for reading. One entry is encrypted and one decrypted at a time;
// the keys are process-wide.
#pragma once

#include <stdint.h>

constexpr uint32_t kTraditionalHeaderSize = 12;

void traditional_init_encrypt_keys(const char* password);
void traditional_update_encrypt_keys(uint8_t plain);
uint8_t traditional_encrypt_byte();
void traditional_init_decrypt_keys(const char* password);
void traditional_update_decrypt_keys(uint8_t plain);
uint8_t traditional_decrypt_byte();
// The same over a buffer in place, continuing the key stream (the input
// refill's and write_encrypted's loop: the keys stay in registers).
void traditional_encrypt_buffer(uint8_t* data, uint64_t length);
void traditional_decrypt_buffer(uint8_t* data, uint64_t length);

// Decrypts the header of the entry being read (crypt_entry.h) with the
// run's password and compares its check byte; the decryption keys then
// stand at the start of the entry's data.
bool traditional_header_matches(const uint8_t header[kTraditionalHeaderSize]);

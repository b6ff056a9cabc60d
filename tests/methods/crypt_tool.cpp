// A command-line driver of the encryption schemes for the oracle tests
// (crypt_oracle_test.py): it decrypts one entry of an archive file, or
// encrypts a compressed stream into an entry's data, through the same calls
// the engine makes, and prints what happened as one line of JSON.
//
//   crypt_tool decrypt archive=F offset=N size=N flags=N [bits=N erd=N v=N
//              crc=N usize=N time=N refill=N] [pw=HEX | nopw]...
//     Each further pw is a retry with that password.
//   crypt_tool encrypt scheme=N bits=N pw=HEX check=N in=F [chunk=N]
//              [seed=N] [usecryptoapi=N]
//   Both: unbind=1 empties the CryptoAPI table first.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "crc32.h"
#include "crypt_host.h"
#include "cryptoapi.h"
#include "extra_fields.h"
#include "method_host.h"
#include "random_source.h"
#include "zipcrypt.h"

namespace {

// Ends the program with status 2 when the file cannot be opened, so callers need no check; an
// empty file gives an empty vector.
std::vector<uint8_t> read_file(const std::string& path) {
  std::vector<uint8_t> data;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    fprintf(stderr, "cannot open %s\n", path.c_str());
    exit(2);
  }
  uint8_t buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
    data.insert(data.end(), buf, buf + n);
  fclose(f);
  return data;
}

std::string hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Takes digits in pairs and drops an odd last one: "616" gives the single byte 0x61. The result
// may hold zero bytes, so its length counts, not a terminator.
std::string unhex(const std::string& h) {
  std::string s;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    s += char(strtoul(h.substr(i, 2).c_str(), nullptr, 16));
  return s;
}

uint64_t seed_state;
void seeded_source(uint8_t* buffer, uint32_t size) {
  for (uint32_t i = 0; i < size; i++) {
    // The product wraps modulo 2^64, and the top byte is used because the low bits of such a
    // generator repeat after short periods.
    seed_state = seed_state * 6364136223846793005ull + 1442695040888963407ull;
    buffer[i] = uint8_t(seed_state >> 56);
  }
}

// A list in command-line order and not a map, because decrypt walks repeated pw and nopw items as
// successive attempts.
struct Args {
  std::vector<std::pair<std::string, std::string>> items;
  std::string Get(const char* key, const char* def = "") const {
    for (auto& kv : items)
      if (kv.first == key)
        return kv.second;
    return def;
  }
  // Base 0 lets strtoull read the prefix: 0x10 is 16, and 010 is octal 8. A key without a value
  // counts as absent and gives def.
  uint64_t Num(const char* key, uint64_t def = 0) const {
    std::string v = Get(key);
    return v.empty() ? def : strtoull(v.c_str(), nullptr, 0);
  }
};

int decrypt(const Args& a) {
  std::vector<uint8_t> archive = read_file(a.Get("archive"));
  crypt_entry = CryptEntry{};
  crypt_entry.flags = uint32_t(a.Num("flags"));
  crypt_entry.keyBits = uint16_t(a.Num("bits", 128));
  crypt_entry.erdSize = uint16_t(a.Num("erd"));
  crypt_entry.vSize = uint16_t(a.Num("v"));
  crypt_entry.crc32 = uint32_t(a.Num("crc"));
  crypt_entry.local_crc32 = uint32_t(a.Num("crc"));
  crypt_entry.uncompressed_size = a.Num("usize");
  crypt_entry.local_time = uint16_t(a.Num("time"));
  crypt_host::start_entry(archive, a.Num("offset"), a.Num("size"),
                          uint32_t(a.Num("refill", 16384)));
  std::string results, reads;
  int32_t r = -1;
  int attempt = 0;
  // Declared outside the loop because entry_password points into this string and must stay valid
  // while the entry's data is read afterwards.
  std::string password;
  for (auto& kv : a.items) {
    if (kv.first != "pw" && kv.first != "nopw")
      continue;
    password = unhex(kv.second);
    // An empty pw still gives a non-null pointer, to the terminating zero; nopw alone gives null.
    entry_password = kv.first == "pw" ? &password[0] : nullptr;
    uint64_t before = crypt_host::archive_reads();
    r = begin_decryption(attempt > 0 ? 1 : 0);
    results += (attempt ? "," : "") + std::to_string(r);
    // The counter runs on across attempts, so the difference shows what this attempt alone read:
    // totals of 2 and then 2 again print as "2,0".
    reads += (attempt ? "," : "") + std::to_string(crypt_host::archive_reads() - before);
    attempt++;
    if (r == 0)
      break;
  }
  std::vector<uint8_t> data;
  // Stays -1 when no attempt succeeded, which keeps "not checked" apart from a failed check, 0.
  int mac = -1;
  if (r == 0) {
    data = crypt_host::read_entry_data();
    mac = check_aes_authentication() ? 1 : 0;
  }
  crypt_host::end_entry();
  release_crypt_contexts();
  printf("{\"setup\": [%s], \"reads\": [%s], \"mac\": %d, \"crc\": %u, \"data\": \"%s\"}\n",
         results.c_str(), reads.c_str(), mac, unsigned(update_crc32(0, data.data(), uint32_t(data.size()))),
         hex(data.data(), data.size()).c_str());
  return 0;
}

int encrypt(const Args& a) {
  std::vector<uint8_t> plain = read_file(a.Get("in"));
  // Tests the text and not the number, so that seed=0 also selects the repeatable source.
  if (!a.Get("seed").empty()) {
    seed_state = a.Num("seed");
    set_random_source(seeded_source);
  }
  crypt_host::set_use_cryptoapi(int32_t(a.Num("usecryptoapi")));
  encryption_scheme = int32_t(a.Num("scheme"));
  aes_key_bits = uint16_t(a.Num("bits", 128));
  std::string password = unhex(a.Get("pw"));
  entry_password = &password[0];
  std::string extra;
  // Success is printed as the last statement inside the lambda, so a call that fails out of it
  // earlier leaves only the failure line below.
  crypt_host::Failure f = crypt_host::expect_failure([&] {
    if (encryption_scheme != kSchemeTraditional) {
      begin_encryption(entry_password);
      TkExtraType* record = make_crypt_extra_field(8);
      // The 4 extra bytes hold the record's id and size, two bytes each, which dataSize does not
      // count.
      std::vector<uint8_t> raw(record->dataSize + 4u);
      record->Write(raw.data(), uint32_t(raw.size()));
      extra = hex(raw.data(), raw.size());
      delete record;
    }
    uint32_t header_size = 0;
    write_crypt_header(entry_password, &header_size, uint32_t(a.Num("check")), nullptr);
    size_t chunk = size_t(a.Num("chunk", 1024));
    for (size_t pos = 0; pos < plain.size(); pos += chunk) {
      size_t n = std::min(chunk, plain.size() - pos);
      // A copy goes to write_encrypted, so plain stays as read. With 2500 bytes and the default
      // chunk the pieces are 1024, 1024 and 452.
      std::vector<uint8_t> piece(plain.begin() + pos, plain.begin() + pos + n);
      write_encrypted(piece.data(), 1, n, nullptr);
    }
    uint64_t added = 0;
    if (encryption_scheme != kSchemeTraditional)
      finish_encrypted_entry(nullptr, &added);
    printf("{\"header_size\": %u, \"added\": %u, \"extra\": \"%s\", \"data\": \"%s\"}\n",
           unsigned(header_size), unsigned(added), extra.c_str(),
           hex(crypt_host::written().data(), crypt_host::written().size()).c_str());
  });
  // Outside the lambda, so the contexts are released after a failure too.
  release_crypt_contexts();
  if (f.happened) {
    printf("{\"failure\": \"%s\", \"code\": %d, \"file\": \"%s\"}\n", f.kind.c_str(),
           int(f.code), f.file.c_str());
  }
  return 0;
}

}  // namespace

// Status 2 means a missing or unknown command. A failed decryption or encryption still returns 0,
// because its outcome is in the JSON.
int main(int argc, char** argv) {
  if (argc < 2)
    return 2;
  Args a;
  for (int i = 2; i < argc; i++) {
    // Splits at the first '=', so further ones stay in the value.
    const char* eq = strchr(argv[i], '=');
    if (eq == nullptr)
      a.items.push_back({argv[i], ""});
    else
      a.items.push_back({std::string(argv[i], size_t(eq - argv[i])), std::string(eq + 1)});
  }
  // Done before either command runs, so both find the table already emptied. It needs a nonzero
  // value: a bare "unbind" reads as 0.
  if (a.Num("unbind"))
    cryptoapi_functions().Unbind();
  if (strcmp(argv[1], "decrypt") == 0)
    return decrypt(a);
  if (strcmp(argv[1], "encrypt") == 0)
    return encrypt(a);
  return 2;
}

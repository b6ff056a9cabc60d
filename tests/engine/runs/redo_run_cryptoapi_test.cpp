// redozip where the system's CryptoAPI or its random generator is missing
// or fails, shown in the test's own process through the function table:
// a strong-encryption entry whose random data is in the 3DES form is copied
// as it stands with its warning while the rest is encrypted; AES refused
// with engine error 31 before anything is read or written, never the
// process ended.
#include "tkarc.h"

#include "crc32.h"
#include "cryptoapi.h"
#include "tarlok_setting.h"
#include "temp_folder.h"
#include "zip_host_recorder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <stdint.h>
#include <stdio.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char kPassword[] = "Geheim";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put16(std::string* out, uint32_t v) {
  out->push_back(char(v & 0xFF));
  out->push_back(char((v >> 8) & 0xFF));
}

void put32(std::string* out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

struct Item {
  std::string name;
  std::string data;  // as stored
  uint16_t flags;
  uint32_t crc;
  uint32_t size;  // uncompressed
  std::string extra;
  uint16_t version;
};

// Stored entries, one disk, no comment.
std::string archive_of(const std::vector<Item>& items) {
  std::string body, central;
  for (const Item& i : items) {
    const uint32_t offset = uint32_t(body.size());
    std::string fields;
    put16(&fields, i.flags);
    put16(&fields, 0);       // stored
    put32(&fields, 0x5A210000);  // a DOS date and time
    put32(&fields, i.crc);
    put32(&fields, uint32_t(i.data.size()));
    put32(&fields, i.size);
    put16(&fields, uint32_t(i.name.size()));
    put16(&fields, uint32_t(i.extra.size()));
    put32(&body, 0x04034B50);
    put16(&body, i.version);
    body += fields + i.name + i.extra + i.data;
    put32(&central, 0x02014B50);
    put16(&central, i.version);
    put16(&central, i.version);
    central += fields;
    put16(&central, 0);  // comment
    put16(&central, 0);  // disk
    put16(&central, 0);  // internal attributes
    put32(&central, 0x20);
    put32(&central, offset);
    central += i.name + i.extra;
  }
  std::string end;
  put32(&end, 0x06054B50);
  put32(&end, 0);
  put16(&end, uint32_t(items.size()));
  put16(&end, uint32_t(items.size()));
  put32(&end, uint32_t(central.size()));
  put32(&end, uint32_t(body.size()));
  put16(&end, 0);
  return body + central + end;
}

uint32_t crc_of(const std::string& data) {
  return update_crc32(0, reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()));
}

// A strong-encryption entry (AES-128) whose random data is in the 3DES form:
// a decryption header the reader takes apart, then one block of data. The
// run stops at the CryptoAPI before the bytes' meaning matters.
Item strong_3des_item() {
  std::string inner;
  put16(&inner, 3);       // format
  put16(&inner, 0x660E);  // AES-128
  put16(&inner, 128);
  put16(&inner, 0x4001);  // password key, random data in the 3DES form
  put16(&inner, 24);
  inner += std::string(24, '\x5A');
  put32(&inner, 0);  // no recipients
  put16(&inner, 16);
  inner += std::string(16, '\xA5');
  std::string data;
  put16(&data, 16);
  data += std::string(16, '\x11');
  put32(&data, uint32_t(inner.size()));
  data += inner + std::string(16, '\x22');
  std::string extra;
  put16(&extra, 0x0017);
  put16(&extra, 8);
  put16(&extra, 2);
  put16(&extra, 0x660E);
  put16(&extra, 128);
  put16(&extra, 1);
  return {"tdes.bin", data, 0x41, 0x12345678, 10, extra, 51};
}

Item plain_item() {
  const std::string data = "plain bytes that the run encrypts with AES";
  return {"plain.txt", data, 0, crc_of(data), uint32_t(data.size()), "", 20};
}

// The unzip side's callbacks the run's test extraction reaches; notices
// are kept as "coded CODE TEXT".
std::vector<std::string>* unzip_lines;

void install_unzip_host(std::vector<std::string>* lines) {
  unzip_lines = lines;
  unzip_init(
      [](const uint8_t*, unsigned size) -> unsigned { return size; }, nullptr, nullptr,
      [](int code, const char* text) {
        unzip_lines->push_back("coded " + std::to_string(code) + " " + ansi_to_utf8(text));
      },
      [](const char* text) { unzip_lines->push_back("print " + ansi_to_utf8(text)); },
      [](const wchar_t*) {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      nullptr, nullptr, nullptr, [](uint64_t) -> int { return 1; },
      [](unsigned, char*, int) -> int { return 0; },
      [](const wchar_t*, char*, int, int) -> int { return 0; }, nullptr);
}

bool temporary_file_left(const TempFolder& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder.path() + "_Z*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

std::string formatted(uint32_t message, const char* name) {
  char text[1024];
  snprintf(text, sizeof text, ZipHostRecorder::Message(message).c_str(), name);
  return text;
}

// redozip of the archive to AES-256, both counts set beforehand so that a
// count left unwritten shows.
struct Redo {
  int value;
  int result;
  unsigned encrypted;
  unsigned problems;
};

Redo redo_aes256(const std::string& archive) {
  std::wstring wide(archive.begin(), archive.end());
  ZipOptions request = {};
  request.action = 11;
  request.archive = wide.c_str();
  request.encryption = 4;
  request.password = kPassword;
  Redo r = {0, 0, 77, 77};
  r.value = redozip(&request, &r.encrypted, &r.problems);
  r.result = request.result;
  return r;
}

BOOL WINAPI acquire_failing(HCRYPTPROV*, LPCSTR, LPCSTR, DWORD, DWORD) {
  SetLastError(DWORD(NTE_KEYSET_NOT_DEF));
  return FALSE;
}

// Copied unchanged with its warning, counted a problem; the plain entry
// behind it encrypted. The provider case runs first: the other unbinds
// the table for the rest of the process.
TEST(RedoRunCryptoApiTest, StrongEntryIn3desFormWithoutTheCryptoApiIsCopied) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    uint32_t message;
  };
  const Case cases[] = {
      {"the provider cannot be acquired",
       [] { cryptoapi_functions().CryptAcquireContextA = acquire_failing; }, 1003},
      {"the CryptoAPI functions are missing", [] { cryptoapi_functions().Unbind(); }, 1002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const Item strong = strong_3des_item();
    const std::string strong_bytes = archive_of({strong}).substr(
        0, 30 + strong.name.size() + strong.extra.size() + strong.data.size());
    std::string archive = folder.MakeFile("mixed.zip", archive_of({strong, plain_item()}));
    std::vector<std::string> unzip_side;
    install_unzip_host(&unzip_side);
    ZipHostRecorder host;
    auto acquire = cryptoapi_functions().CryptAcquireContextA;
    c.arrange();

    const Redo r = redo_aes256(archive);
    if (cryptoapi_functions().CryptAcquireContextA == acquire_failing)
      cryptoapi_functions().CryptAcquireContextA = acquire;

    EXPECT_EQ(r.value, 1);
    EXPECT_EQ(r.result, 0) << testing::PrintToString(host.lines);
    EXPECT_EQ(r.encrypted, 1u);
    EXPECT_EQ(r.problems, 1u);
    EXPECT_EQ(host.With("status 24 " + formatted(c.message, "tdes.bin")).size(), 1u)
        << testing::PrintToString(host.lines);
    const std::string after = read_file(archive);
    EXPECT_EQ(after.compare(0, strong_bytes.size(), strong_bytes), 0)
        << "the strong entry was not copied as it stands";
    const size_t plain_header = strong_bytes.size();
    ASSERT_GT(after.size(), plain_header + 30);
    EXPECT_EQ(uint8_t(after[plain_header + 8]), 99) << "the plain entry is not AES";
    EXPECT_FALSE(temporary_file_left(folder));
  }
}

// Refused before the archive is read: it is not one.
TEST(RedoRunCryptoApiTest, AesWithoutItsProviderOrGeneratorEndsWith31) {
  struct Case {
    const char* what;
    const char* use_cryptoapi;
    std::function<void()> arrange;
    bool timer_detail;
  };
  const Case cases[] = {
      {"the provider demanded and missing", "1", [] { cryptoapi_functions().Unbind(); },
       false},
      {"no random generator", nullptr, [] { cryptoapi_functions().RtlGenRandom = nullptr; },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    std::string archive = folder.MakeFile("archive.zip", "left as it is");
    TarlokSetting setting("UseCryptoAPI", c.use_cryptoapi);
    std::vector<std::string> unzip_side;
    install_unzip_host(&unzip_side);
    ZipHostRecorder host;
    auto generator = cryptoapi_functions().RtlGenRandom;
    c.arrange();

    const Redo r = redo_aes256(archive);
    cryptoapi_functions().RtlGenRandom = generator;

    EXPECT_EQ(r.value, 1);
    EXPECT_EQ(r.result, 31) << testing::PrintToString(host.lines);
    EXPECT_EQ(r.encrypted, 0u);
    EXPECT_EQ(r.problems, 0u);
    EXPECT_EQ(read_file(archive), "left as it is");
    bool detail = false;
    for (const std::string& line : host.lines)
      detail |= line.find(ZipHostRecorder::Message(1030)) != std::string::npos;
    EXPECT_EQ(detail, c.timer_detail) << testing::PrintToString(host.lines);
    EXPECT_FALSE(temporary_file_left(folder));
  }
}

}  // namespace

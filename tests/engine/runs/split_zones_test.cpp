// zipsplit and the security-zone marks: through the store double, the mark
// of the source lands on every part the run writes; through Wine's own
// service, which keeps no marks, nothing is marked and nothing reported.
#include "frame/host_callbacks.h"
#include "tkarc.h"
#include "zone_store_double.h"

#include "crc32.h"
#include "temp_folder.h"
#include "zip_host_recorder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

namespace {

std::wstring wide(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

void put(std::string* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; i++) out->push_back(char(value >> (8 * i)));
}

// From the time on, the fields that local and central header share.
void put_shared_fields(std::string* out, uint32_t crc, uint32_t size, size_t name_length) {
  put(out, 0x210000, 4);  // time and date
  put(out, crc, 4);
  put(out, size, 4);
  put(out, size, 4);
  put(out, name_length, 2);
}

// One stored entry "data.bin" of size bytes.
std::string stored_archive(uint32_t size) {
  std::string data;
  for (uint32_t i = 0; i < size; i++) data.push_back(char((i * 7919u) >> 5));
  uint32_t crc = update_crc32(0, reinterpret_cast<const uint8_t*>(data.data()), size);
  const std::string name = "data.bin";
  std::string out;
  put(&out, 0x04034B50, 4);
  put(&out, 10, 2);
  put(&out, 0, 4);  // flags, method
  put_shared_fields(&out, crc, size, name.size());
  put(&out, 0, 2);
  out += name + data;
  uint64_t directory = out.size();
  put(&out, 0x02014B50, 4);
  put(&out, 10, 2);
  put(&out, 10, 2);
  put(&out, 0, 4);
  put_shared_fields(&out, crc, size, name.size());
  put(&out, 0, 8);  // extra, comment, disk, internal attributes
  put(&out, 0, 8);  // external attributes, local header offset
  out += name;
  uint64_t directory_size = out.size() - directory;
  put(&out, 0x06054B50, 4);
  put(&out, 0, 4);
  put(&out, 1, 2);
  put(&out, 1, 2);
  put(&out, directory_size, 4);
  put(&out, directory, 4);
  put(&out, 0, 2);
  return out;
}

// The engine's own texts: the host looks none up.
int TK_CALL no_lookup(unsigned, char*, int) { return 0; }

class SplitZonesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zip_host.lookup_zip_string = no_lookup;
    source_ = wide(folder_.MakeFile("source.zip", stored_archive(150000)));
    output_ = wide(folder_.path() + "set.zip");
    request_.archive = source_.c_str();
    request_.new_archive = output_.c_str();
  }
  int Split(int32_t mode, SplitSizeBlock* block) {
    request_.action = mode;
    request_.split_size = block;
    return zipsplit(&request_);
  }

  TempFolder folder_;
  ZipHostRecorder host_;
  std::wstring source_;
  std::wstring output_;
  ZipOptions request_ = {};
};

TEST_F(SplitZonesTest, TheSourcesMarkLandsOnEveryPart) {
  ZoneStoreDouble zones;
  zones.marks[source_] = 3;
  SplitSizeBlock block = {{'S', 'P', 'L', 'T'}, 1, 65536};
  ASSERT_EQ(Split(0, &block), 1);
  ASSERT_EQ(request_.result, 0) << testing::PrintToString(host_.lines);
  std::wstring stem = wide(folder_.path()) + L"set.";
  for (const wchar_t* part : {L"z01", L"z02", L"zip"})
    EXPECT_EQ(zones.marks[stem + part], 3u) << part;
  EXPECT_EQ(zones.marks.size(), 4u);

  ASSERT_EQ(Split(8, nullptr), 1);
  EXPECT_EQ(zones.marks[output_], 3u);
}

TEST_F(SplitZonesTest, WinesServiceMarksAndReportsNothing) {
  ASSERT_EQ(Split(8, nullptr), 1);
  EXPECT_EQ(request_.result, 0);
  EXPECT_TRUE(host_.With("warning").empty());
  EXPECT_TRUE(host_.With("error").empty());
  WIN32_FIND_STREAM_DATA stream;
  HANDLE streams = FindFirstStreamW(output_.c_str(), FindStreamInfoStandard, &stream, 0);
  std::vector<std::wstring> names;
  if (streams != INVALID_HANDLE_VALUE) {
    do names.push_back(stream.cStreamName);
    while (FindNextStreamW(streams, &stream));
    FindClose(streams);
  }
  EXPECT_TRUE(names.empty() || names == std::vector<std::wstring>{L"::$DATA"});
}

}  // namespace

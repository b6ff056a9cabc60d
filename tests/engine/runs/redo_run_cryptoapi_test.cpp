// redozip where the settings demand the system's CryptoAPI provider for AES
// and the system has none (the function table unbound, as on a system
// without it): the run ends with engine error 31 and no further detail,
// before anything is read or written, and never ends the process.
#include "tkarc.h"

#include "cryptoapi.h"
#include "tarlok_setting.h"
#include "temp_folder.h"
#include "zip_host_recorder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RedoRunCryptoApiTest, AesWithTheProviderDemandedAndMissingEndsWith31) {
  TempFolder folder;
  // Not an archive: the run must refuse before it reads anything.
  std::string archive = folder.MakeFile("archive.zip", "left as it is");
  std::wstring wide(archive.begin(), archive.end());
  TarlokSetting setting("UseCryptoAPI", "1");
  cryptoapi_functions().Unbind();
  ZipHostRecorder host;

  ZipOptions request = {};
  request.action = 11;
  request.archive = wide.c_str();
  request.encryption = 4;
  request.password = "Geheim";
  unsigned encrypted = 77;
  unsigned problems = 77;
  EXPECT_EQ(redozip(&request, &encrypted, &problems), 1);
  EXPECT_EQ(request.result, 31) << testing::PrintToString(host.lines);
  EXPECT_EQ(encrypted, 0u);
  EXPECT_EQ(problems, 0u);
  EXPECT_EQ(read_file(archive), "left as it is");
  for (const std::string& line : host.lines)
    EXPECT_EQ(line.find(ZipHostRecorder::Message(1030)), std::string::npos) << line;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder.path() + "_Z*").c_str(), &found);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "a temporary file was left";
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

}  // namespace

// The uncompress run where Wine cannot show the case: a target volume that
// keeps 8.3 names (the VolumeProbe double), a source with a security zone
// whose extracted-file hook cancels (the ZoneStore double), and a source
// another handle holds exclusively (Wine lets a process open a running
// program, not a file opened without sharing).
#include "tkarc.h"

#include "io/zone_marks.h"

#include "volume_probe_double.h"
#include "zone_store_double.h"

#include "fileid.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

namespace {

// The callbacks take no context argument, so what they report goes into globals. The fixture's
// constructor empties them, and a test therefore sees only the lines of its own runs.
std::vector<std::string> log_lines;

void TK_CALL on_status(const char* text) { log_lines.push_back(std::string("status ") + text); }
void TK_CALL on_error(int error_class, const char* text) {
  log_lines.push_back("error " + std::to_string(error_class) + " " + text);
}
int32_t TK_CALL on_query(const wchar_t*) { return 1; }
int TK_CALL on_poll() { return 0; }
int32_t TK_CALL on_overwrite(UncompressFileInfo*) { return 1; }
int TK_CALL on_box(HWND, const char* text, const char*, unsigned) {
  log_lines.push_back(std::string("box ") + text);
  return IDOK;
}
void TK_CALL on_progress(uint64_t) {}
int TK_CALL on_lookup(unsigned, char*, int) { return 0; }
int hook_calls;
// Its answer 2 asks for the cancel, and the counter shows how many files reached the hook before
// the run ended or went on.
int32_t TK_CALL on_hook(const wchar_t*, const wchar_t*, uint32_t) {
  hook_calls++;
  return 2;
}

// A one-member TAR archive (GNU form, octal fields).
std::string tar_of(const std::string& name, const std::string& data) {
  // One zero-filled header block. The replaced ranges keep the zero byte behind them as
  // terminator, so the name must be shorter than its 100-byte field.
  std::string header(512, '\0');
  header.replace(0, name.size(), name);
  char field[16];
  // Eleven octal digits: a member of 35 bytes gives 00000000043.
  snprintf(field, sizeof field, "%011o", unsigned(data.size()));
  header.replace(124, 11, field);
  header.replace(136, 11, "13000000000");
  header[156] = '0';
  // The outer modulo matters for data that already fills its blocks: 512 bytes get no padding
  // instead of another 512, while 1 byte gets 511.
  std::string blob = header + data + std::string((512 - data.size() % 512) % 512, '\0');
  return blob + std::string(1024, '\0');
}

class UncompressSeamsTest : public ::testing::Test {
 protected:
  UncompressSeamsTest() {
    uncompress_init(on_status, on_error, on_query, on_poll, on_overwrite, on_box, nullptr, nullptr,
                    on_progress, on_lookup, nullptr);
    log_lines.clear();
    hook_calls = 0;
    // No run is expected to report -1, so a test that still finds it knows that the run set no
    // result.
    request_.result_flag = -1;
  }

  std::wstring wide(const std::string& path) {
    return FidString(path.c_str(), CodePage::kAnsi).GetData();
  }

  std::string write_source(const std::string& name, const std::string& bytes) {
    std::string path = folder_.path() + name;
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
  }

  // The request holds bare pointers, so the wide strings live in the fixture and outlast the call.
  // A second run replaces them and sets the pointers anew.
  int run(int operation, const std::string& source, const std::string& target) {
    source_ = wide(source);
    target_ = wide(target);
    request_.uncompress_operation = operation;
    request_.archive = source_.c_str();
    request_.target_folder = target_.c_str();
    request_.all_entries = 1;
    return uncompress(&request_);
  }

  TempFolder folder_;
  UnzipRequest request_ = {};
  std::wstring source_;
  std::wstring target_;
};

TEST_F(UncompressSeamsTest, OnAShortNameVolumeAnOutputTakesItsShortForm) {
  VolumeProbeDouble probe;
  std::string target = folder_.MakeFolder("out") + "\\";
  // The first three characters, such as C:\, are the key under which the double describes the
  // drive.
  std::wstring root(target.begin(), target.begin() + 3);
  // 12 characters are eight, a dot and three, the longest component of an 8.3 volume.
  probe.drive(root).max_component_length = 12;
  std::string source =
      write_source("short.tar", tar_of("long folder name/long file name.txt", "x"));
  FidString expected;
  // The expected path is built while the double is in place, so the test need not spell out the
  // short form. The two attribute checks below then show that the folder was shortened too, not
  // only the file.
  ASSERT_TRUE(
      FileId(FidString((target + "long folder name\\long file name.txt").c_str(), CodePage::kAnsi))
          .BuildShortPath(&expected));

  EXPECT_EQ(run(5, source, target), 0);
  EXPECT_EQ(request_.result_flag, -1) << ::testing::PrintToString(log_lines);
  EXPECT_NE(GetFileAttributesW(expected.GetData()), INVALID_FILE_ATTRIBUTES) << expected.GetAnsi();
  EXPECT_EQ(GetFileAttributesA((target + "long folder name").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(UncompressSeamsTest, AHookThatCancelsEndsATarRunAndNotAnMsCompressOne) {
  ZoneStoreDouble zones;
  zone_service_available = true;  // an earlier run under Wine's own store gave it up
  std::string target = folder_.MakeFolder("out") + "\\";
  std::string tar = write_source("zoned.tar", tar_of("a.txt", "a"));
  std::string plain = write_source("zoned.bin", "not compressed");
  zones.marks[wide(tar)] = 3;
  zones.marks[wide(plain)] = 3;
  request_.extracted_file_hook = on_hook;

  EXPECT_EQ(run(5, tar, target), 0);
  EXPECT_EQ(request_.result_flag, 99);
  EXPECT_EQ(hook_calls, 1);

  // The TAR run left 99 here; without the reset the last check could not tell an untouched result
  // from an old one.
  request_.result_flag = -1;
  request_.dos_date_time = 14;
  const wchar_t* names[] = {L"copy.bin", nullptr};
  request_.include_patterns = const_cast<wchar_t**>(names);
  EXPECT_EQ(run(7, plain, target), 0);
  // The counter runs on from the TAR run, so 2 means one more call.
  EXPECT_EQ(hook_calls, 2);
  EXPECT_EQ(request_.result_flag, -1) << "MS-compress goes on";
}

TEST_F(UncompressSeamsTest, ASourceHeldExclusivelyIsNotOpened) {
  std::string source = write_source("held.tar", tar_of("a.txt", "a"));
  // Share mode 0 makes every further open fail while this handle lives, so it is closed only after
  // the run.
  HANDLE held = CreateFileA(source.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The return value is 0 even for a source that cannot be opened; the failure shows in
  // result_flag and in the log.
  EXPECT_EQ(run(5, source, folder_.MakeFolder("out") + "\\"), 0);
  CloseHandle(held);
  EXPECT_EQ(request_.result_flag, 2);
  ASSERT_EQ(log_lines.size(), 1u);
  // The literal is split after \xF6 because a hex escape takes in all hex digits that follow, and
  // the two letters f would become part of it.
  EXPECT_EQ(log_lines[0],
            "error 7004 Die Eingabedatei konnte nicht ge\xF6"
            "ffnet werden: " +
                source);
}

}  // namespace

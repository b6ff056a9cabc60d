// The output paths of extraction with real folders: folders made once per
// run, folder and volume-label entries, the characters and lengths the file
// system refuses, and names that try to leave the target folder.
#include "unzip/output_paths.h"

#include "frame/host_callbacks.h"
#include "frame/unzip_run_release.h"
#include "frame/unzip_run_scope.h"
#include "reader_host.h"
#include "unzip/central_entries.h"
#include "unzip/output_open.h"
#include "unzip/unzip_records.h"
#include "volume_probe_double.h"

#include "failure_double.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

bool is_folder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The names in a folder, sorted ("." and ".." left out).
std::vector<std::wstring> listing(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

int suspicious_answer;
int TK_CALL on_suspicious(const wchar_t*) { return suspicious_answer; }
int TK_CALL on_progress(uint64_t) { return 1; }

class OutputPathsTest : public ::testing::Test {
 protected:
  OutputPathsTest() {
    target_ = wide(host_.path("t\\"));
    CreateDirectoryW(target_.c_str(), nullptr);
    unzip_shared.request = &request_;
    unzip_shared.target_folder = FidString(target_.c_str());
    unzip_shared.entry_info_record = {};
    unzip_shared.central_name_prefix_length = 0;
    unzip_host.ask_suspicious_path = on_suspicious;
    unzip_host.report_extract_progress = on_progress;
    suspicious_answer = 0;
    volumes_.drive(root()).max_component_length = 255;
  }
  ~OutputPathsTest() override {
    end_folder_bookkeeping();
    unzip_shared.request = nullptr;
    unzip_shared.target_folder.MakeNull();
    unzip_shared.output_name.MakeNull();
    unzip_host.ask_suspicious_path = nullptr;
    unzip_host.report_extract_progress = nullptr;
  }

  // map_output_name of the entry name ('/' as the reader gives it: '\').
  int32_t map(std::wstring name, uint32_t host = 0, uint32_t attributes = 0x20) {
    std::replace(name.begin(), name.end(), L'/', L'\\');
    unzip_shared.output_name = FidString(name.c_str());
    unzip_shared.entry_info_record.host = host;
    unzip_shared.entry_info_record.attributes = attributes;
    host_.log.clear();
    return map_output_name(false);
  }
  std::wstring output() const { return unzip_shared.output_name.GetData(); }
  std::wstring root() const { return target_.substr(0, 3); }
  bool logged(const std::string& start) const {
    for (const std::string& line : host_.log)
      if (line.compare(0, start.size(), start) == 0) return true;
    return false;
  }

  ReaderHost host_;
  VolumeProbeDouble volumes_;
  UnzipRequest request_ = {};
  std::wstring target_;
};

TEST_F(OutputPathsTest, FoldersAreMadeOnceARunAndTheFileLiesBelowThem) {
  ASSERT_EQ(map(L"a/b/c.txt"), kMapReady);
  EXPECT_EQ(output(), target_ + L"a\\b\\c.txt");
  EXPECT_TRUE(is_folder(target_ + L"a\\b"));
  EXPECT_TRUE(host_.log.empty()) << "a file entry announces no folder";
  // Known folders are neither queried nor made again in the same run: one
  // removed behind the run's back stays removed.
  RemoveDirectoryW((target_ + L"a\\b").c_str());
  ASSERT_EQ(map(L"a/b/d.txt"), kMapReady);
  EXPECT_FALSE(is_folder(target_ + L"a\\b"));
  end_folder_bookkeeping();
  ASSERT_EQ(map(L"a/b/d.txt"), kMapReady);
  EXPECT_TRUE(is_folder(target_ + L"a\\b")) << "a new run looks again";
}

TEST_F(OutputPathsTest, FolderEntriesByNameOrByAttributes) {
  EXPECT_EQ(map(L"x/y/"), kMapFolderCreated);
  EXPECT_TRUE(logged("print    erstelle: " + host_.path("t\\x\\y\\")));
  EXPECT_EQ(map(L"x/y/"), kMapNothingToWrite);
  EXPECT_TRUE(host_.log.empty());
  // Hosts with MS-DOS attributes mark a folder by 0x10; others do not.
  const struct { const wchar_t* name; uint32_t host; int32_t result; bool folder; } cases[] = {
      {L"dos", 0, kMapFolderCreated, true},   {L"hpfs", 6, kMapFolderCreated, true},
      {L"ntfs", 11, kMapFolderCreated, true}, {L"vfat", 14, kMapFolderCreated, true},
      {L"unix", 3, kMapReady, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "host " << c.host);
    EXPECT_EQ(map(c.name, c.host, 0x10), c.result);
    EXPECT_EQ(is_folder(target_ + c.name), c.folder);
  }
}

TEST_F(OutputPathsTest, IgnoredFoldersAndStrippedPrefixes) {
  request_.ignore_folders = 1;
  ASSERT_EQ(map(L"a/b/c.txt"), kMapReady);
  EXPECT_EQ(output(), target_ + L"c.txt");
  request_.ignore_folders = 0;
  unzip_shared.central_name_prefix_length = 4;
  ASSERT_EQ(map(L"a/b/c.txt"), kMapReady);
  EXPECT_EQ(output(), target_ + L"c.txt");
}

TEST_F(OutputPathsTest, CharactersTheFileSystemRefuses) {
  const struct { const wchar_t* in; const wchar_t* out; } cases[] = {
      {L"a<b>c?d|e\"f*g", L"a_b_c_d_e_f_g"},
      {L"file:stream", L"file_stream"},
      {L"c:x:y", L"c:x_y"},
      {L"1:x", L"1_x"},
      {L"a\x01" L"b\x1f", L"a_b_"},
      {L"a\\b/c", L"a\\b/c"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::wstring(replace_illegal_characters(FidString(c.in)).GetData()), c.out) << c.out;

  ASSERT_EQ(map(L"d \\e f.txt"), kMapReady);
  EXPECT_EQ(output(), target_ + L"d\\e f.txt") << "only folders lose trailing blanks";
  request_.blanks_to_underscores = 1;
  ASSERT_EQ(map(L"e f.txt"), kMapReady);
  EXPECT_EQ(output(), target_ + L"e_f.txt");
  request_.blanks_to_underscores = 0;
  // A volume that keeps 8.3 names only (maximum component length 12); a
  // run asks its volume once, so the change counts from the next run.
  volumes_.drive(root()).max_component_length = 12;
  forget_folders();
  ASSERT_EQ(map(L"g h.txt"), kMapReady);
  EXPECT_EQ(output(), target_ + L"g_h.txt");
}

TEST_F(OutputPathsTest, AComponentOccupiedByAFileSkipsTheEntry) {
  host_.folder.MakeFile("t\\a", "file");
  EXPECT_EQ(map(L"a/x.txt"), kMapSkipped);
  EXPECT_TRUE(logged("print " + host_.path("t\\a") + " ist vorhanden aber kein Verzeichnis"));
}

TEST_F(OutputPathsTest, PathLengthLimits) {
  // The folder part may reach 257 characters, the whole path 260.
  std::wstring folder(257 - target_.size(), L'f');
  ASSERT_EQ(map(folder + L"/xy"), kMapReady);
  EXPECT_EQ(output().size(), 260u);
  EXPECT_EQ(map(folder + L"g/x"), kMapTooLong);
  EXPECT_TRUE(logged("coded 2 Der Pfad ist zu lang."));
  // A longer whole path is no path at all before a name is added.
  EXPECT_EQ(map(folder + L"/xyz"), kMapSkipped);
  EXPECT_TRUE(logged("print \xFC" "berspringe Datei:  Konnte keinen sinnvollen Dateinamen"));
}

TEST_F(OutputPathsTest, VolumeLabelEntriesByTheRequestsOption) {
  unzip_shared.entry_info_record.flags = kEntryVolumeLabel;
  std::wstring root = std::wstring(1, wchar_t(towlower(target_[0]))) + L":\\";
  const struct { int32_t option; uint32_t type; bool refused; int32_t result; } cases[] = {
      {0, DRIVE_REMOVABLE, false, kMapLabelRefused},
      {1, DRIVE_FIXED, false, kMapLabelRefused},
      {1, DRIVE_REMOVABLE, false, kMapNothingToWrite},
      {2, DRIVE_FIXED, false, kMapNothingToWrite},
      {2, DRIVE_FIXED, true, kMapSkipped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "option " << c.option << " type " << c.type);
    request_.volume_labels = c.option;
    volumes_.drive(root).type = c.type;
    volumes_.drive(root).label_refused = c.refused;
    volumes_.drive(root).label = L"OLD";
    unzip_shared.output_name = FidString(L"NEWLABEL");
    host_.log.clear();
    EXPECT_EQ(map_output_name(false), c.result);
    bool asked = c.result != kMapLabelRefused;
    EXPECT_EQ(logged("print benenne " + std::string(1, char(root[0])) + ":\\ NEWLABEL"), asked);
    EXPECT_EQ(volumes_.drive(root).label, c.result == kMapNothingToWrite ? L"NEWLABEL" : L"OLD");
    EXPECT_EQ(logged("print MAP-Name:  Fehler beim Festlegen"), c.refused);
  }
}

// Hostile names: whatever they hold, nothing is made or written outside the
// target folder ("t\" in the test's folder). The host answers the question
// about ".." with 0: extract with the dots-only components removed.
TEST_F(OutputPathsTest, UnsafeNamesWriteNothingOutsideTheTarget) {
  const struct { const wchar_t* name; int32_t mapped; int32_t opened; const wchar_t* lands; } cases[] = {
      {L"../x", kMapReady, 0, L"x"},
      {L"a/../../y", kMapReady, 0, L"a\\y"},
      {L".. /z", kMapReady, 0, L"z"},
      {L"../ ", kMapReady, 13, nullptr},
      {L"...\\w", kMapReady, 0, L"w"},
      {L"C:v", kMapReady, 0, L"C_v"},
      {L"\\\\s\\h\\u", kMapReady, 0, L"s\\h\\u"},
      {L"x:s", kMapReady, 0, L"x_s"},
      {L"CON", kMapSkipped, -1, nullptr},
      // Components that end in dots and blanks: whatever the system makes of
      // them, the file is not made outside.
      {L"a/.. ./. ./q", kMapReady, 12, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "entry " << std::string(c.name, c.name + wcslen(c.name)));
    ASSERT_EQ(map(c.name), c.mapped);
    if (c.mapped != kMapReady) continue;
    EXPECT_EQ(open_output_file(kNoExistingFile, FileInfoRecord()), c.opened);
    if (c.opened == 0) {
      // A component the system refuses ("...") makes the names after it
      // short forms: compare as the file system does.
      EXPECT_EQ(_wcsicmp(output().c_str(), (target_ + c.lands).c_str()), 0) << output().c_str();
      EXPECT_TRUE(commit_output_file());
      EXPECT_NE(GetFileAttributesW(output().c_str()), INVALID_FILE_ATTRIBUTES);
    }
    EXPECT_EQ(listing(wide(host_.path(""))), std::vector<std::wstring>{L"t"});
  }
}

// Names of UTF-8 entries keep every character on the NT file system.
TEST_F(OutputPathsTest, WideNamesAreCreatedAsStored) {
  const std::wstring name = L"\x65E5\x672C\x8A9E/caf\xE9-\x0160\x0103.txt";
  ASSERT_EQ(map(name), kMapReady);
  ASSERT_EQ(open_output_file(kNoExistingFile, FileInfoRecord()), 0);
  ASSERT_TRUE(commit_output_file());
  EXPECT_EQ(listing(target_), std::vector<std::wstring>{L"\x65E5\x672C\x8A9E"});
  EXPECT_EQ(listing(target_ + L"\x65E5\x672C\x8A9E\\"),
            std::vector<std::wstring>{L"caf\xE9-\x0160\x0103.txt"});
}

// A folder link inside the target, made on the Linux side before the run
// (tests/tools/link_tree.py; TK_LINK_TREE is the target, TK_LINK_OUTSIDE
// where the links lead): the run does not enter it.
TEST_F(OutputPathsTest, ALinkedSubfolderIsNotEntered) {
  const char* tree = getenv("TK_LINK_TREE");
  if (tree == nullptr) GTEST_SKIP() << "run by output_links_test.py";
  unzip_shared.target_folder = FidString((std::string(tree) + "\\").c_str(), CodePage::kAnsi);
  EXPECT_EQ(map(L"link/x.txt"), kMapSkipped);
  EXPECT_TRUE(logged("print " + std::string(tree) + "\\link ist vorhanden aber kein Verzeichnis"));
  EXPECT_EQ(map(L"inner/link2/sub/y.txt"), kMapSkipped);
  EXPECT_EQ(map(L"inner/plain.txt"), kMapReady) << "a real folder is entered";
}

// The entries of an archive that an oracle made (output_names_test.py sets
// TK_NAMES_ARCHIVE), each mapped and created below TK_NAMES_TARGET; the
// script compares what the Linux side sees with the names it stored.
TEST_F(OutputPathsTest, AnOraclesArchiveComesOutUnderItsNames) {
  const char* archive = getenv("TK_NAMES_ARCHIVE");
  const char* target = getenv("TK_NAMES_TARGET");
  if (archive == nullptr || target == nullptr) GTEST_SKIP() << "run by output_names_test.py";
  unzip_shared.target_folder = FidString((std::string(target) + "\\").c_str(), CodePage::kAnsi);
  volumes_.drive(std::wstring(1, wchar_t(target[0])) + L":\\").max_component_length = 255;
  read_central_directory(host_, archive);
  EntryInfo info{};
  while (next_central_entry(&info)) {
    unzip_shared.entry_info_record = info;
    unzip_shared.output_name = unzip_shared.entry_name;
    int32_t result = map_output_name(false);
    SCOPED_TRACE(unzip_shared.output_name.GetAnsi());
    if (result == kMapReady) {
      EXPECT_EQ(open_output_file(kNoExistingFile, FileInfoRecord()), 0);
      EXPECT_TRUE(commit_output_file());
    } else {
      EXPECT_TRUE(result == kMapFolderCreated || result == kMapNothingToWrite) << result;
    }
  }
  end_unzip_run();
}

}  // namespace

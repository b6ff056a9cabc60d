// Where the reader finds the parts of a split archive: the naming schemes
// detected and refined, the candidates the host is offered, and sets whose
// parts all carry the archive's own name. Parts are larger than the input
// buffer, so that each positioning reads one part.
#include "io/part_location.h"

#include "frame/host_callbacks.h"
#include "reader_host.h"
#include "volume_probe_double.h"

#include "fileid.h"
#include "method_host.h"

#include "failure_double.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Visit {
  uint64_t part;
  int file;  // the file (index into the case's files) read there; -1: the read fails
};

struct LocationCase {
  const char* what;
  std::vector<PartFile> files;
  const char* archive;
  uint64_t last;
  std::vector<Visit> visits;
  std::vector<LocateAnswer> answers;
  // The locate_part calls; "%F" stands for the test's folder.
  std::vector<std::string> locates;
  NamingScheme scheme;
  bool long_numbers;
};

const LocationCase kCases[] = {
    {"numbered parts beside a zip archive: scheme 2 without a question",
     {{"backup.z01", 20000}, {"backup.z02", 20000}, {"backup.zip", 20000}}, "backup.zip", 2,
     {{0, 0}, {1, 1}}, {}, {}, NamingScheme::kZ, false},
    {"an exe archive's parts: scheme 5; backup.z01 beside it is no part of it",
     {{"backup.exe.z01", 20000}, {"backup.z01", 20000}, {"backup.exe", 20000}}, "backup.exe", 1,
     {{0, 0}}, {}, {}, NamingScheme::kAppendedZ, false},
    {"neither backup.z1 nor the archive is taken for a part: the host is asked",
     {{"backup.z1", 20000}, {"backup.zip", 20000}}, "backup.zip", 2,
     {{0, -1}}, {{"", 1}}, {"locate 1 %F %F backup.z01 backup.zip.z01 backup.zip"},
     NamingScheme::kZ, false},
    {"part 100 under scheme 2 is backup.z100",
     {{"backup.z01", 20000}, {"backup.z100", 20000}, {"backup.zip", 20000}}, "backup.zip", 100,
     {{99, 1}}, {}, {}, NamingScheme::kZ, true},
    {"part 100 under scheme 2, missing as backup.z100, is backup.100: scheme 3",
     {{"backup.z01", 20000}, {"backup.100", 20000}, {"backup.zip", 20000}}, "backup.zip", 100,
     {{99, 1}, {0, 0}}, {}, {}, NamingScheme::kZThenNumber, true},
    {"part 100 under scheme 5, missing as backup.zip.z100, is backup.zip.100: scheme 4",
     {{"backup.zip.z01", 20000}, {"backup.zip.100", 20000}, {"backup.zip", 20000}}, "backup.zip", 100,
     {{99, 1}}, {}, {}, NamingScheme::kAppendedNumber, true},
    {"a missing part is asked in the folder of the part read last; another folder is "
     "taken as the host says",
     {{"backup.z01", 20000},
      {"backup.z02", 20000},
      {"backup.z03", 20000},
      {"other\\backup.z04", 20000},
      {"third\\backup.z05", 20000},
      {"backup.zip", 20000}},
     "backup.zip", 5, {{0, 0}, {3, 3}, {4, 4}}, {{"other\\", 1}, {"third\\", 1}},
     {"locate 4 %F %F backup.z04", "locate 5 %Fother\\ %Fother\\ backup.z05"}, NamingScheme::kZ,
     false},
    {"nothing found for part 7: three candidates, the chosen one's scheme kept",
     {{"backup.zip", 20000}}, "backup.zip", 10, {{6, -1}}, {{"", 2}},
     {"locate 7 %F %F backup.z07 backup.zip.z07 backup.zip"}, NamingScheme::kAppendedZ, false},
    {"nothing found for part 120: five candidates",
     {{"backup.zip", 20000}}, "backup.zip", 130, {{119, -1}}, {{"", 4}},
     {"locate 120 %F %F backup.z120 backup.zip.z120 backup.120 backup.zip.120 backup.zip"},
     NamingScheme::kAppendedNumber, true},
};

std::string with_folder(std::string text, const std::string& folder) {
  for (size_t at; (at = text.find("%F")) != std::string::npos;) text.replace(at, 2, folder);
  return text;
}

TEST(PartLocationTest, NamingSchemesAndCandidates) {
  for (const LocationCase& c : kCases) {
    SCOPED_TRACE(c.what);
    ReaderHost host;
    host.write_parts(c.files);
    host.locate_answers.assign(c.answers.begin(), c.answers.end());
    ArchiveReader* r = host.open(c.archive, c.last);
    ASSERT_NE(r, nullptr);
    for (const Visit& v : c.visits) {
      EXPECT_EQ(position_archive_input(r, v.part, 0), v.file >= 0) << "part " << v.part;
      if (v.file < 0) continue;
      EXPECT_TRUE(host.input_is_stream_from(host.start(size_t(v.file))));
      EXPECT_EQ(r->part_path,
                FidString(host.path(c.files[size_t(v.file)].name).c_str(), CodePage::kAnsi));
    }
    std::vector<std::string> locates;
    for (const std::string& line : c.locates) locates.push_back(with_folder(line, host.path("")));
    EXPECT_EQ(host.log, locates);
    EXPECT_EQ(r->naming_scheme, c.scheme);
    EXPECT_EQ(r->long_numbers_seen, c.long_numbers);
    EXPECT_EQ(r->part_finding, PartFinding::kByScheme);
  }
}

// Every part is backup.zip, one per folder (as on separate media).
TEST(PartLocationTest, SameNamePartsInTheirOwnFoldersAndTheLastByItsSignature) {
  ReaderHost host;
  host.write_parts({{"disk1\\backup.zip", 20000}, {"disk2\\backup.zip", 20000},
                    {"disk3\\backup.zip", 20000}});
  host.locate_answers = {{"disk1\\", 3}, {"disk2\\", 1}};
  ArchiveReader* r = host.open("disk3\\backup.zip", 2);
  ASSERT_TRUE(position_archive_input(r, 0, 0));
  EXPECT_TRUE(host.input_is_stream_from(host.start(0)));
  EXPECT_EQ(r->part_finding, PartFinding::kByOwnName);
  EXPECT_EQ(r->naming_scheme, NamingScheme::kOwnName);
  ASSERT_TRUE(position_archive_input(r, 1, 0));
  EXPECT_TRUE(host.input_is_stream_from(host.start(1)));
  ASSERT_TRUE(position_archive_input(r, 2, 0));
  EXPECT_TRUE(host.input_is_stream_from(host.start(2)));
  std::string f = host.path("");
  EXPECT_EQ(host.log, (std::vector<std::string>{
                          "locate 1 " + f + "disk3\\ " + f + "disk3\\ backup.z01 backup.zip.z01 "
                          "backup.zip",
                          "locate 2 " + f + "disk1\\ " + f + "disk1\\ backup.zip"}))
      << "the last part is known again by its signature";
}

// All parts named backup.zip on media that change in one drive: the host
// answers the same folder each time. A file that changed is on a new
// medium; one that did not is used again only after a Yes to message 973.
TEST(PartLocationTest, SameNamePartsOnChangingMedia) {
  ReaderHost host;
  host.write_parts({{"backup.zip", 20000}});  // the last part: the stream from 0
  const uint64_t other = 5000;               // another medium's part: from 5000
  ArchiveReader* r = host.open("backup.zip", 2);
  std::string same = "box 114 Der n\xE4" "chste Teil dieses Archivs [backup.zip] am angegebenen "
                     "Speicherort [" + host.path("") + "] ist offenbar mit dem zuletzt "
                     "verarbeiteten Teil identisch. M\xF6" "chten Sie ihn trotzdem verwenden?";
  std::string own = "locate 1 " + host.path("") + " " + host.path("") +
                    " backup.z01 backup.zip.z01 backup.zip";
  // Part 0: No to 973, then the medium is changed before the second answer.
  host.locate_answers = {{"", 3}, {"", 3}};
  host.box_answers = {IDNO};
  host.on_locate = [&](int call) {
    if (call == 2) host.rewrite("backup.zip", other, 20000);
  };
  ASSERT_TRUE(position_archive_input(r, 0, 0));
  EXPECT_TRUE(host.input_is_stream_from(other));
  EXPECT_EQ(host.log, (std::vector<std::string>{own, same, own}));
  EXPECT_EQ(r->part_finding, PartFinding::kByOwnName);

  // Part 1 on the same, unchanged medium: Yes to 973 takes it.
  host.log.clear();
  host.locate_answers = {{"", 1}};
  host.box_answers = {IDYES};
  ASSERT_TRUE(position_archive_input(r, 1, 0));
  EXPECT_TRUE(host.input_is_stream_from(other));
  std::string single = "locate 2 " + host.path("") + " " + host.path("") + " backup.zip";
  EXPECT_EQ(host.log, (std::vector<std::string>{single, same}));

  // The last part: the file is not the one first opened, so the host is
  // asked; the medium that holds it comes back before the answer.
  host.log.clear();
  host.locate_answers = {{"", 1}};
  host.on_locate = [&](int) { host.rewrite("backup.zip", 0, 20000); };
  ASSERT_TRUE(position_archive_input(r, 2, 0));
  EXPECT_TRUE(host.input_is_stream_from(0));
  EXPECT_EQ(host.log, (std::vector<std::string>{
                          "locate 3 " + host.path("") + " " + host.path("") + " backup.zip"}));
}

// On a removable drive the volume belongs to a part's signature: the same
// bytes on a volume with another serial number are a new medium.
TEST(PartLocationTest, TheSameBytesOnAnotherVolumeAreANewMedium) {
  VolumeProbeDouble probe;
  ReaderHost host;
  DriveDouble& drive =
      probe.drive(GetDriveRootPart(FidString(host.path("").c_str(), CodePage::kAnsi)).GetData());
  drive.type = DRIVE_REMOVABLE;
  drive.label = L"DATA";
  host.write_parts({{"backup.zip", 20000}});
  ArchiveReader* r = host.open("backup.zip", 2);
  ASSERT_NE(r, nullptr);
  host.locate_answers = {{"", 3}};
  host.on_locate = [&](int) { drive.serial++; };
  ASSERT_TRUE(position_archive_input(r, 0, 0));
  EXPECT_TRUE(host.input_is_stream_from(0));
  EXPECT_EQ(host.log, (std::vector<std::string>{"locate 1 " + host.path("") + " " +
                                                host.path("") +
                                                " backup.z01 backup.zip.z01 backup.zip"}))
      << "no question of message 973";
}

TEST(PartLocationTest, ACancelThrowsTheInterruptionAndNoHostFailsTheRead) {
  ReaderHost host;
  host.write_parts({{"backup.zip", 20000}});
  ArchiveReader* r = host.open("backup.zip", 3);
  host.locate_answers = {{"", 1, 0}};
  try {
    position_archive_input(r, 1, 0);
    ADD_FAILURE() << "no interruption";
  } catch (int code) {
    EXPECT_EQ(code, 0);
  }
  EXPECT_EQ(host.log.size(), 1u);
  unzip_host.locate_part = nullptr;
  EXPECT_FALSE(position_archive_input(r, 1, 0));
  EXPECT_EQ(host.log.size(), 1u);
}

}  // namespace

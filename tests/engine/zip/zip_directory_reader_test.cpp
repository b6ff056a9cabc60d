// The zip side's directory reader over archives of the oracles and
// archives changed by hand (make_reader_archives.py, in the folder that
// TK_READER_ARCHIVES names): what it reads, what it accepts, and the code
// and warning of everything it refuses.
#include "frame/zip_run_release.h"
#include "frame/zip_run_state.h"
#include "zip/zip_directory_reader.h"
#include "zip/zip_entry_list.h"

#include "failure_double.h"
#include "tarlok_setting.h"
#include "temp_folder.h"
#include "volume_probe_double.h"
#include "zip_host_recorder.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// Runs read_zip_archive over prepared archives and compares its code, the entry list and the
// warnings with what is expected. Read puts the path into zip_side, where the reader also leaves
// its results: the list in entries, the facts about the file in old_archive. Because that state is
// global, the entries are freed before another archive is read, and the fixture's destructor
// clears the rest. An unset variable gives an empty string here, which SetUp takes as the sign to
// skip, and this includes the tests that build their own input.
std::string archives() {
  const char* folder = getenv("TK_READER_ARCHIVES");
  return folder != nullptr ? std::string(folder) + "\\" : std::string();
}

class DirectoryReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (archives().empty()) GTEST_SKIP() << "TK_READER_ARCHIVES is not set";
  }
  // Some tests point options at a local request, so the pointer must not outlast them. spanning is
  // set by the reader itself and would carry over into the next test.
  ~DirectoryReaderTest() override {
    free_zip_entries();
    release_zip_run_texts();
    zip_side.archive_path.MakeNull();
    zip_side.options = nullptr;
    zip_side.spanning = 0;
  }

  ZipError Read(const std::string& name) {
    zip_side.archive_path = FidString((archives() + name).c_str(), CodePage::kAnsi);
    return read_zip_archive();
  }
  // The entries' names in list order, in UTF-8.
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    // Follows the list's own links, so the order is the reader's and not that of the sorted index.
    for (ZipEntry* entry = zip_side.entries.first; entry != nullptr; entry = entry->next)
      names.push_back(wide_to_utf8(entry->name.GetData()));
    return names;
  }
  std::vector<std::string> Warnings() const { return host.With("warning"); }
  // Whether a warning holds the message's text.
  bool Warned(uint32_t message) const {
    std::string text = ZipHostRecorder::Message(message);
    for (const std::string& line : Warnings())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  ZipHostRecorder host;
};

using NameList = std::vector<std::string>;

struct ReadCase {
  const char* file;
  // In the order of the central directory. Folders end in a backslash, while the warning for
  // versions_differ.zip shows the same kind of name with the archive's slash.
  NameList names;
  const char* why;
};

// plain.zip and reordered.zip hold the same names in opposite order, which shows that the list
// keeps the directory's order. empty.zip must succeed with no entry at all.
const ReadCase kOracleArchives[] = {
    {"pipe.zip", {"a.bin", "b.txt"}, "Info-ZIP zip into a pipe: descriptors, local sizes 0"},
    {"fz_stdout.zip", {"a.bin", "b.txt"}, "Info-ZIP zip -fz to standard output: Zip64 ends"},
    {"stream.zip", {"false.bin", "text.txt"}, "Python into an unseekable stream"},
    {"plain.zip", {"first.txt", "dir\\", "dir\\second.txt"}, "Python"},
    {"sevenzip_aes.zip", {"plain.txt"}, "7-Zip with AES: version 51"},
    {"sevenzip_utf8.zip", {"Gr\u00fc\u00dfe.txt", "plain.txt"}, "7-Zip: UTF-8 flag"},
    {"linux_utf8.zip", {"caf\u00e9.txt"}, "Info-ZIP zip on Linux: UTF-8 from host 3"},
    {"empty.zip", {}, "nothing but an end record"},
    {"high_flag_bits.zip", {"first.txt", "dir\\", "dir\\second.txt"}, "flag bits 7 and up"},
    {"reordered.zip", {"dir\\second.txt", "dir\\", "first.txt"}, "in central order"},
    {"zip64_end.zip", {"first.txt", "dir\\", "dir\\second.txt"}, "Zip64 end records"},
};

TEST_F(DirectoryReaderTest, ArchivesOfTheOraclesReadWithoutAWarning) {
  for (const ReadCase& c : kOracleArchives) {
    // Lines left from the previous archive would be charged to this one.
    host.lines.clear();
    EXPECT_EQ(ZipError::kOk, Read(c.file)) << c.why;
    EXPECT_EQ(c.names, Names()) << c.why;
    // Compares everything the host recorded, not just the warnings: a good archive is read in
    // silence.
    EXPECT_EQ(std::vector<std::string>{}, host.lines) << c.why;
    // The stored count is kept apart from the links, so it is checked against the number of names
    // as well.
    EXPECT_EQ(zip_side.entries.count, c.names.size()) << c.why;
    free_zip_entries();
    release_zip_run_texts();
  }
}

// Each entry's data, found by its size or by its descriptor, ends where
// the next record begins.
TEST_F(DirectoryReaderTest, DescriptorsAreFoundAtTheirOwnDistanceNotAtAFalseSignature) {
  for (const char* file : {"pipe.zip", "stream.zip"}) {
    // An assertion, since the code below dereferences the first entry and its successor.
    ASSERT_EQ(ZipError::kOk, Read(file)) << file;
    ZipEntry* first = zip_side.entries.first;
    EXPECT_EQ(6004u, first->uncompressed_size) << file;
    // Signature, CRC and two sizes of 4 bytes each.
    EXPECT_EQ(16, first->old_descriptor_length) << file;
    // The fixed local header takes 30 bytes; name, extra field and data follow it. An entry at 0
    // with a 5-byte name, no extra field and 100 bytes of data would end at 135, and with its
    // descriptor at 151.
    uint64_t data_end = first->local_header_offset + 30 + first->old_local_name_length +
                        first->old_local_extra_length + first->compressed_size;
    // Holds only if the compressed size and the descriptor's length both fit the file.
    EXPECT_EQ(first->next->local_header_offset, data_end + 16) << file;
    free_zip_entries();
  }
}

// A descriptor's sizes are 64-bit when the local header carries a Zip64
// field; version needed 45 alone does not make them so, and the other form
// is taken where it alone is followed by the next record.
TEST_F(DirectoryReaderTest, StreamedEntriesAreReadByTheDescriptorTheyHave) {
  struct Case {
    const char* file;
    uint64_t size;
    // 16 with two 4-byte sizes, 24 with two 8-byte sizes; signature and CRC take 8 bytes in both
    // forms.
    uint8_t descriptor_length;
    uint8_t uses_zip64;
  } cases[] = {
      {"pipe45.zip", 6000, 16, 0},
      {"pipe_zip64.zip", 6000, 24, 1},
      {"wide_unmarked.zip", 640, 24, 1},
  };
  for (const Case& c : cases) {
    host.lines.clear();
    ASSERT_EQ(ZipError::kOk, Read(c.file)) << c.file;
    ZipEntry* first = zip_side.entries.first;
    EXPECT_EQ(c.size, first->uncompressed_size) << c.file;
    EXPECT_EQ(c.descriptor_length, first->old_descriptor_length) << c.file;
    EXPECT_EQ(c.uses_zip64, first->uses_zip64) << c.file;
    uint64_t data_end = first->local_header_offset + 30 + first->old_local_name_length +
                        first->old_local_extra_length + first->compressed_size;
    // The last entry has no successor, so its descriptor must end where the central directory
    // starts.
    EXPECT_EQ(data_end + c.descriptor_length, first->next != nullptr
                                                  ? first->next->local_header_offset
                                                  : zip_side.old_archive.central_directory_start)
        << c.file;
    EXPECT_EQ(std::vector<std::string>{}, host.lines) << c.file;
    free_zip_entries();
    release_zip_run_texts();
  }
}

TEST_F(DirectoryReaderTest, AnArchiveBehindAProgramCountsFromTheStartOfTheFile) {
  ASSERT_EQ(ZipError::kOk, Read("prefix.zip"));
  EXPECT_EQ(40000u, zip_side.old_archive.prefix_size);
  // The first entry directly follows the 40,000 bytes in front of the archive, hence the same
  // number: the offset is a position in the file, not one relative to the archive.
  EXPECT_EQ(40000u, zip_side.entries.first->local_header_offset);
  EXPECT_EQ((NameList{"a.bin", "b.txt"}), Names());
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(DirectoryReaderTest, TheIndexTheCommentAndTheDirectoryStart) {
  ASSERT_EQ(ZipError::kOk, Read("plain.zip"));
  ASSERT_NE(nullptr, zip_side.entries.sorted_index);
  // The entry is called dir\, so the lookup ignores case and does not need the closing backslash.
  EXPECT_EQ(zip_side.entries.first->next, find_entry(FidString(L"DIR")));
  // Must hold before the comparison below, which reads 19 bytes whatever the real length is.
  ASSERT_EQ(19u, zip_side.old_archive.comment_length);
  EXPECT_EQ(0, memcmp("the archive comment", zip_side.old_archive.comment, 19));
  EXPECT_EQ(0u, zip_side.old_archive.prefix_size);
  ZipEntry* last = zip_side.entries.first->next->next;
  // Both offsets have to count from the same origin for this comparison to mean anything.
  EXPECT_LT(last->local_header_offset, zip_side.old_archive.central_directory_start);
}

// Info-ZIP's zip on Linux stores UTF-8 with host 3 and no flag; 7-Zip sets
// the flag. Either way the name is found and made by its characters.
TEST_F(DirectoryReaderTest, UnicodeNamesAreFoundAndNameTheirFiles) {
  ASSERT_EQ(ZipError::kOk, Read("linux_utf8.zip"));
  EXPECT_EQ(zip_side.entries.first, find_entry(FidString(L"CAF\u00c9.TXT")));
  EXPECT_TRUE(zip_side.entries.first->file_path == L"caf\u00e9.txt");
  // The bytes stay in UTF-8, while file_path above holds the same name in wide characters.
  EXPECT_STREQ("caf\xc3\xa9.txt",
               reinterpret_cast<const char*>(zip_side.entries.first->name_bytes));
  free_zip_entries();
  release_zip_run_texts();
  ASSERT_EQ(ZipError::kOk, Read("sevenzip_utf8.zip"));
  EXPECT_EQ(zip_side.entries.first, find_entry(FidString(L"gr\u00fc\u00dfe.txt")));
}

TEST_F(DirectoryReaderTest, AnOffsetOnlyZip64FieldOfVersion20RaisesBothVersions) {
  ASSERT_EQ(ZipError::kOk, Read("offset64_v20.zip"));
  uint64_t offsets[] = {0, 0, 0};
  int i = 0;
  for (ZipEntry* entry = zip_side.entries.first; entry != nullptr; entry = entry->next, ++i) {
    // Zip64 needs version 4.5, written as 45. The raise is made in memory for both versions and
    // noted in version_raised_on_read.
    EXPECT_EQ(45, version_byte(entry->version_needed));
    EXPECT_EQ(45, version_byte(entry->version_made_by));
    EXPECT_EQ(1, entry->version_raised_on_read);
    EXPECT_EQ(1, entry->uses_zip64);
    offsets[i] = entry->local_header_offset;
  }
  EXPECT_EQ(0u, offsets[0]);
  // Strictly rising offsets show that each entry got its own value from the Zip64 field; one
  // shared placeholder would fail here.
  EXPECT_LT(offsets[1], offsets[2]);
  EXPECT_TRUE(Warnings().empty());
}

// Mended faults: Python's local 20 against central 45 of a Zip64 entry, and
// a descriptor without signature behind data of known size.
TEST_F(DirectoryReaderTest, TheZip64RaiseAndBareDescriptorsAreAccepted) {
  ASSERT_EQ(ZipError::kOk, Read("local20_central45.zip"));
  // The central directory's version is kept, not the local 20.
  EXPECT_EQ(45, version_byte(zip_side.entries.first->version_needed));
  EXPECT_EQ(0u, zip_side.entries.first->local_header_offset);
  EXPECT_TRUE(Warnings().empty());
  free_zip_entries();

  ASSERT_EQ(ZipError::kOk, Read("bare_descriptor.zip"));
  // CRC and two 4-byte sizes, without the 4 bytes of a signature.
  EXPECT_EQ(12, zip_side.entries.first->old_descriptor_length);
  EXPECT_EQ(12u, zip_side.entries.first->compressed_size);
  // Reaching all three entries shows that the reader stepped over the bare descriptor by its right
  // length.
  EXPECT_EQ(3u, zip_side.entries.count);
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(DirectoryReaderTest, WarningsThatDoNotStopTheRead) {
  EXPECT_EQ(ZipError::kOk, Read("trailing.zip"));
  // The whole vector is compared, so a second warning would fail the test.
  EXPECT_EQ((std::vector<std::string>{"warning 0 Warnung: " + ZipHostRecorder::Message(841)}),
            Warnings());
  free_zip_entries();
  host.lines.clear();
  EXPECT_EQ(ZipError::kOk, Read("size_differs.zip"));
  ASSERT_EQ(1u, Warnings().size());
  // Message 5000 is completed by the field that differs and both of its values.
  EXPECT_EQ("warning 0 Warnung: " + ZipHostRecorder::Message(5000) +
                "(unkomprimierte Gr\u00f6\u00dfe - lokal 12  zentral: 13)",
            Warnings()[0]);
  // The central value wins over the local 12, and the read goes on with it.
  EXPECT_EQ(13u, zip_side.entries.first->uncompressed_size);
  free_zip_entries();
  host.lines.clear();
  EXPECT_EQ(ZipError::kOk, Read("names_differ.zip"));
  EXPECT_EQ(std::vector<std::string>{"warning 1 Warnung: Der Dateiname im lokalen Header "
                                     "(first.txt) entspricht nicht der Angabe im zentralen "
                                     "Header (other.txt)."},
            Warnings());
  // For names, too, the central directory decides.
  EXPECT_TRUE(zip_side.entries.first->name == L"other.txt");
}

struct RefusedCase {
  const char* file;
  ZipError code;
  uint32_t message;  // 0: the code says it all
};

// Many of these share kBadStructure, and there the message tells which check refused the archive.
// versions_differ.zip and count_wrong.zip have 0 here although they do warn: their full text is
// compared in the test after this one.
const RefusedCase kRefused[] = {
    {"second_end.zip", ZipError::kBadStructure, 1036},
    {"huge_size.zip", ZipError::kUnexpectedEnd, 0},
    {"huge_zip64_size.zip", ZipError::kUnexpectedEnd, 0},
    {"wrong_offset.zip", ZipError::kBadStructure, 964},
    {"empty_name.zip", ZipError::kBadStructure, 744},
    {"long_name.zip", ZipError::kBadStructure, 762},
    {"versions_differ.zip", ZipError::kUnsupported, 0},
    {"count_wrong.zip", ZipError::kBadStructure, 0},
    {"truncated.zip", ZipError::kUnexpectedEnd, 0},
    {"crc_differs.zip", ZipError::kBadStructure, 5000},
    {"stray_central.zip", ZipError::kBadStructure, 821},
    {"zip64_end_huge.zip", ZipError::kUnexpectedEnd, 0},
    {"zip64_locator_wrong.zip", ZipError::kBadStructure, 997},
    {"fz_pipe.zip", ZipError::kBadStructure, 840},
};

TEST_F(DirectoryReaderTest, DamagedAndHostileArchivesAreRefusedWithTheirCode) {
  for (const RefusedCase& c : kRefused) {
    host.lines.clear();
    EXPECT_EQ(c.code, Read(c.file)) << c.file;
    if (c.message != 0) {
      EXPECT_TRUE(Warned(c.message)) << c.file;
    }
    // A refused read may have stopped with part of the list built, so the state is cleared after
    // failures as well.
    free_zip_entries();
    release_zip_run_texts();
  }
}

TEST_F(DirectoryReaderTest, RefusalsThatNameTheEntryOrTheCounts) {
  EXPECT_EQ(ZipError::kUnsupported, Read("versions_differ.zip"));
  // The entry is named as the archive spells it, with a slash.
  EXPECT_EQ(std::vector<std::string>{"warning 0 Warnung: dir/second.txt erfordert eine nicht "
                                     "unterst\u00fctzte Komprimierungsmethode f\u00fcr Archive."},
            Warnings());
  free_zip_entries();
  host.lines.clear();
  // The end record claims 4 entries and the directory holds 3; the warning gives both numbers.
  EXPECT_EQ(ZipError::kBadStructure, Read("count_wrong.zip"));
  EXPECT_EQ(std::vector<std::string>{"warning 0 Warnung: Die Anzahl der Eintr\u00e4ge im "
                                     "Zentralverzeichnis (4) stimmt nicht mit der Anzahl der "
                                     "gefundenen Eintr\u00e4ge (3) \u00fcberein."},
            Warnings());
}

TEST_F(DirectoryReaderTest, AnEmptyFileIsDeletedAndTakenAsAbsent) {
  TempFolder folder;
  // A file of no bytes is not refused as a damaged archive: the read succeeds, removes it and
  // leaves the list empty.
  std::string empty = folder.MakeFile("empty.zip", "");
  zip_side.archive_path = FidString(empty.c_str(), CodePage::kAnsi);
  EXPECT_EQ(ZipError::kOk, read_zip_archive());
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(empty.c_str()));
  EXPECT_EQ(nullptr, zip_side.entries.first);
  zip_side.archive_path = FidString((folder.path() + "none.zip").c_str(), CodePage::kAnsi);
  // A path where nothing exists gives the same result as the empty file above.
  EXPECT_EQ(ZipError::kOk, read_zip_archive());
  EXPECT_EQ(0, zip_side.spanning);
}

// A new archive to be spanned over removable disks starts on a disk with
// room: with "NoDiskOnePrompt" a full disk is refused until another one is
// in.
TEST_F(DirectoryReaderTest, ANewSpannedArchiveOnAFullDiskAsksForAnother) {
  VolumeProbeDouble volumes;
  // Held by reference, so changing free_bytes later acts as a change of disk between two looks at
  // the drive.
  DriveDouble& disk = volumes.drive(L"B:\\");
  disk.type = DRIVE_REMOVABLE;
  disk.free_bytes = 0;
  ZipOptions request = {};
  request.action = 1;
  request.span_new_archive = 1;
  zip_side.options = &request;
  zip_side.archive_path = FidString(L"B:\\new.zip");
  // The two flags are 1 and 16, so the recorded line begins with "box 17".
  const std::string box = "box " + std::to_string(MB_OKCANCEL | MB_ICONSTOP) + " " +
                          ZipHostRecorder::Message(886);
  {
    EXPECT_EQ(ZipError::kOk, read_zip_archive()) << "without the setting nothing is asked";
    EXPECT_EQ(1, zip_side.spanning);
    EXPECT_TRUE(host.With("box").empty());
  }
  TarlokSetting prompt("NoDiskOnePrompt", "1");
  // The read above set it to 1; without the reset the check after the next read would prove
  // nothing.
  zip_side.spanning = 0;
  // Answering OK also puts in a disk with room. If the disk stayed full, the question would have
  // to come again, and exactly one box is expected.
  host.box = [&](const std::string&, unsigned) {
    disk.free_bytes = 1024;
    return IDOK;
  };
  EXPECT_EQ(ZipError::kOk, read_zip_archive());
  EXPECT_EQ(std::vector<std::string>{box}, host.With("box"));
  EXPECT_EQ(1, zip_side.spanning);

  zip_side.spanning = 0;
  disk.free_bytes = 0;
  host.box = [](const std::string&, unsigned) { return IDCANCEL; };
  int thrown = 0;
  // Cancel leaves read_zip_archive by a thrown int holding the code, not by its return value, so
  // callers need a handler for it.
  try {
    read_zip_archive();
  } catch (int code) {
    thrown = code;
  }
  EXPECT_EQ(int(ZipError::kInterrupted), thrown);
  // spanning is not set when the user gives up at the question.
  EXPECT_EQ(0, zip_side.spanning);

  // The disk is still full, the setting still on and the box would still answer Cancel. A question
  // here would therefore throw and fail the test.
  request.action = 2;
  EXPECT_EQ(ZipError::kOk, read_zip_archive()) << "only adding spans a new archive";
  EXPECT_EQ(0, zip_side.spanning);
}

}  // namespace

// The end of an unzip-side run releases what the run held, also when it
// stopped inside an entry.
#include "frame/unzip_run_scope.h"

#include "io/archive_reader.h"
#include "io/engine_file.h"
#include "io/zone_marks.h"

#include "heaptext.h"
#include "method_host.h"
#include "zipcrypt.h"

#include "failure_double.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

namespace {

// Puts the shared unzip state in the shape of a run that stopped while writing an entry, then lets
// the end of a block destroy the scope object. The block owns nothing else that cleans up, so what
// is released afterwards was released by the scope. The checks look at the disk first, where the
// temporary file must be gone and the old file intact, and then at the globals, which must be back
// at their idle values.
TEST(UnzipRunScopeTest, AnInterruptedRunLeavesNoPartialOutput) {
  TempFolder folder;
  FidString output(FidString(folder.MakeFile("half.txt", "old").c_str(), CodePage::kAnsi));
  FidString temporary(FidString((folder.path() + "TK0001.tmp").c_str(), CodePage::kAnsi));
  {
    UnzipRunScope scope;
    unzip_shared.output_name = output;
    unzip_shared.output_temp_name = temporary;
    // This creates the file under the temporary name only. The final name still holds "old", which
    // is how the test can tell a dropped output from one moved into place.
    unzip_shared.output_file = file_open(temporary, "wb", 0);
    ASSERT_NE(unzip_shared.output_file, nullptr);
    // The handle stays open with seven bytes written, so the end of the run has to deal with an
    // open file before its name can disappear.
    file_write("partial", 1, 7, unzip_shared.output_file);
    unzip_shared.archive_name = FidString(L"C:\\a.zip");
    unzip_shared.target_folder = FidString(L"C:\\ziel");
    unzip_shared.entry_name = FidString(L"half.txt");
    unzip_shared.header_buffer = new uint8_t[65536];
    unzip_shared.input_buffer = new uint8_t[kInputBufferAllocation];
    unzip_shared.archive_reader = open_archive_input(
        FidString(folder.MakeFile("a.zip").c_str(), CodePage::kAnsi), 0x8000, 0x40);
    ASSERT_NE(unzip_shared.archive_reader, nullptr);
    zone_marks_enabled = false;
    conversion_buffer = new uint8_t[2097153];
    unzip_shared.shrink_conversion_buffer = new uint8_t[4194304];
    entry_password = DuplicateText("geheim");
    unzip_shared.run_mode = 1;
  }
  EXPECT_EQ(GetFileAttributesW(temporary.GetData()), INVALID_FILE_ATTRIBUTES);
  // Zero-filled and longer than the three bytes expected, so the text is terminated without
  // further work.
  char kept[8] = {};
  EngineFile* file = file_open(output, "rb", 0);
  ASSERT_NE(file, nullptr);
  file_read(kept, 1, sizeof kept, file);
  file_close(file);
  EXPECT_STREQ(kept, "old") << "the file of the real name is kept";
  EXPECT_EQ(unzip_shared.output_file, nullptr);
  for (const FidString* name :
       {&unzip_shared.output_name, &unzip_shared.output_temp_name, &unzip_shared.archive_name,
        &unzip_shared.target_folder, &unzip_shared.entry_name})
    EXPECT_FALSE(name->IsValid());
  EXPECT_EQ(unzip_shared.header_buffer, nullptr);
  EXPECT_EQ(unzip_shared.input_buffer, nullptr);
  EXPECT_EQ(unzip_shared.archive_reader, nullptr);
  EXPECT_TRUE(zone_marks_enabled);
  EXPECT_EQ(conversion_buffer, nullptr);
  EXPECT_EQ(unzip_shared.shrink_conversion_buffer, nullptr);
  EXPECT_EQ(entry_password, nullptr);
  EXPECT_EQ(unzip_shared.run_mode, 0);
  // Ending a run that holds nothing is harmless.
  end_unzip_run();
}

}  // namespace

/*
 * Connects the engine's global callback pointers and input state to one ReaderHost object, and
 * makes and checks the bytes its reader delivers. The callbacks carry no context argument, so they
 * reach the object through a file-level pointer that the constructor sets and the destructor
 * clears; only one ReaderHost can therefore be in use at a time. A test constructs the host,
 * writes its parts, opens one of them and compares the input buffer with the same byte function
 * that filled the files. The directory pass instead takes an existing archive and runs the
 * engine's header readers over it in file order.
 */
#include "reader_host.h"

#include "frame/host_callbacks.h"
#include "frame/texts.h"
#include "frame/unzip_run_scope.h"
#include "method_host.h"
#include "tkarc.h"
#include "unzip/central_entries.h"
#include "unzip/unzip_input.h"

#include "byte_order.h"
#include "zip_format.h"

#include <gtest/gtest.h>

#include <stdio.h>

namespace {

// The callbacks use this without a null test, so a ReaderHost must be alive whenever the engine
// may call them.
ReaderHost* host;

// The length -1 makes the count include the NUL, which pop_back removes: "ab" gives n = 3 and a
// string of 2. A failed conversion gives n = 0, so the single placeholder character is popped and
// the result is empty.
std::string narrow(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 1), '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, text, -1, &out[0], n, nullptr, nullptr);
  out.pop_back();
  return out;
}

// Supplies no text, which leaves the engine's own message table as the source.
int TK_CALL no_text(unsigned, char*, int) { return 0; }

void TK_CALL on_print(const char* text) { host->log.push_back(std::string("print ") + text); }

void TK_CALL on_coded(int code, const char* text) {
  host->log.push_back("coded " + std::to_string(code) + " " + text);
}

int TK_CALL box_callback(HWND, const char* text, const char*, unsigned flags) {
  char hex[16];
  snprintf(hex, sizeof hex, "%x", flags);
  host->log.push_back(std::string("box ") + hex + " " + text);
  host->box_calls++;
  // Runs before the queue is looked at, so the test's function can still add the answer for this
  // very box.
  if (host->on_box) host->on_box(host->box_calls);
  if (host->box_answers.empty()) return IDNO;
  int answer = host->box_answers.front();
  host->box_answers.pop_front();
  return answer;
}

int TK_CALL disk_callback(int disk, const wchar_t* drive, const char* prompt) {
  host->log.push_back("ask_for_disk " + std::to_string(disk) + " " + narrow(drive) + " " + prompt);
  return host->on_ask_for_disk ? host->on_ask_for_disk(disk) : 1;
}

int TK_CALL locate_callback(const wchar_t* expected, wchar_t* folder, int n,
                           const wchar_t* const* candidates, int count, int* position) {
  // Built before any answer is written, since folder is both the offer and the result.
  std::string line = "locate " + std::to_string(n) + " " + narrow(expected) + " " + narrow(folder);
  for (int i = 0; i < count; i++) line += " " + narrow(candidates[i]);
  host->log.push_back(line);
  host->locate_calls++;
  if (host->on_locate) host->on_locate(host->locate_calls);
  // A cancel leaves folder and position as the engine passed them.
  if (host->locate_answers.empty()) return 0;
  LocateAnswer answer = host->locate_answers.front();
  host->locate_answers.pop_front();
  // The limit of 260 characters includes the terminating NUL.
  if (!answer.folder.empty())
    MultiByteToWideChar(CP_ACP, 0, host->path(answer.folder).c_str(), -1, folder, 260);
  *position = answer.position;
  return answer.result;
}

}  // namespace

// The multiplication wraps modulo 2^64, and two shifted parts of the product are mixed into one
// byte. The + 1 keeps index 0 from giving a product of 0: there x is the constant itself, and 0x9E
// ^ 0xCB gives 0x55.
uint8_t stream_byte(uint64_t index) {
  uint64_t x = (index + 1) * 0x9E3779B97F4A7C15ull;
  return uint8_t(x >> 56 ^ x >> 29);
}

std::string file_bytes(const std::string& path) {
  std::string bytes;
  // Binary mode keeps line ends and 0x1A bytes as they are, so the length is the true file size.
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  char piece[65536];
  size_t n;
  while ((n = fread(piece, 1, sizeof piece, f)) > 0) bytes.append(piece, n);
  fclose(f);
  return bytes;
}

// An existing file is truncated first, so shorter contents leave no old tail behind.
void write_file(const std::string& path, const std::string& bytes) {
  // Shared for reading and writing: the reader may hold the file open.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(h);
}

ReaderHost::ReaderHost() {
  host = this;
  string_lookup_hook = no_text;
  unzip_host.print_message = on_print;
  unzip_host.print_coded_message = on_coded;
  zip_host.show_message_box = box_callback;
  unzip_host.ask_for_disk = disk_callback;
  unzip_host.locate_part = locate_callback;
  unzip_shared.input_buffer = new uint8_t[kInputBufferAllocation];
  input_pointer = unzip_shared.input_buffer;
  // With a count of 0 nothing is unread, so the first byte wanted has to come from the archive.
  input_count = 0;
  unzip_shared.archive_prefix_bytes = 0;
}

ReaderHost::~ReaderHost() {
  // The reader is closed while the input buffer and the callbacks are still in place; only then
  // are they taken away.
  close_archive_input(unzip_shared.archive_reader);
  unzip_shared.archive_reader = nullptr;
  delete[] unzip_shared.input_buffer;
  unzip_shared.input_buffer = nullptr;
  input_pointer = nullptr;
  input_count = 0;
  unzip_host.print_message = nullptr;
  unzip_host.print_coded_message = nullptr;
  zip_host.show_message_box = nullptr;
  unzip_host.ask_for_disk = nullptr;
  unzip_host.locate_part = nullptr;
  host = nullptr;
}

// The index runs on across parts: sizes 100 and 50 give starts 0 and 100, so the second file
// begins with stream_byte(100). A further call replaces the recorded starts.
void ReaderHost::write_parts(const std::vector<PartFile>& parts) {
  starts_.clear();
  uint64_t index = 0;
  for (const PartFile& part : parts) {
    size_t slash = part.name.rfind('\\');
    if (slash != std::string::npos) folder.MakeFolder(part.name.substr(0, slash));
    starts_.push_back(index);
    rewrite(part.name, index, part.size);
    index += part.size;
  }
}

// The index need not be the part's own start, so a test can put recognisably different bytes under
// the same name.
void ReaderHost::rewrite(const std::string& relative, uint64_t index, uint32_t size) {
  std::string bytes(size, '\0');
  for (uint32_t i = 0; i < size; i++) bytes[i] = char(stream_byte(index + i));
  write_file(path(relative), bytes);
}

// The reader is kept in the shared state, where the destructor finds it to close. A failed open
// returns null and sets no disk numbers.
ArchiveReader* ReaderHost::open(const std::string& relative, uint64_t last) {
  unzip_shared.archive_reader =
      open_archive_input(FidString(path(relative).c_str(), CodePage::kAnsi), 0x8000, 0x40);
  if (unzip_shared.archive_reader != nullptr)
    set_archive_disks(unzip_shared.archive_reader, last, last);
  return unzip_shared.archive_reader;
}

// Compares input_count bytes from input_pointer on, leaving out those already consumed. An empty
// buffer gives true, so a test that expects data must check the count as well.
bool ReaderHost::input_is_stream_from(uint64_t index) const {
  for (int32_t i = 0; i < input_count; i++)
    if (input_pointer[i] != stream_byte(index + uint64_t(i))) return false;
  return true;
}

// Returns void because the ASSERT macros leave the function by a plain return; after such a
// failure the entry list is not rewound.
void read_central_directory(ReaderHost& host, const std::string& file) {
  std::string bytes = file_bytes(file);
  allocate_unzip_buffers();
  unzip_shared.archive_reader =
      open_archive_input(FidString(file.c_str(), CodePage::kAnsi), 0x8000, 0x40);
  ASSERT_NE(unzip_shared.archive_reader, nullptr);
  // The contents were read only for this size, which is set before the search for the end record.
  unzip_shared.archive_size = bytes.size();
  ASSERT_EQ(find_end_record(66000), 0);
  ASSERT_TRUE(position_archive_input(unzip_shared.archive_reader, 0,
                                     unzip_shared.end_record.directory_offset));
  for (uint64_t i = 0; i < unzip_shared.end_record.total_entries; i++) {
    // The signature is consumed here, so read_central_header starts at the field behind it.
    uint8_t signature[4];
    EXPECT_EQ(read_input_bytes(signature, 4), 4);
    EXPECT_EQ(read_u32_le(signature), kCentralHeaderSignature);
    EXPECT_EQ(read_central_header(), 0);
    // Cleared for each entry so that nothing from the previous one carries over; the method is
    // then preset from the header before the extra fields are applied.
    unzip_shared.entry_info_record = {};
    unzip_shared.entry_info_record.real_method = unzip_shared.central_header.method;
    // Name, extra field and comment follow the header in this order, and each read moves the input
    // on by its length, so none may be skipped or swapped.
    EXPECT_EQ(read_header_string(unzip_shared.central_header.name_length, HeaderString::kEntryName),
              0);
    EXPECT_EQ(
        read_header_string(unzip_shared.central_header.extra_length, HeaderString::kExtraField), 0);
    apply_central_extra_fields(unzip_shared.central_header.extra_length);
    EXPECT_EQ(
        read_header_string(unzip_shared.central_header.comment_length, HeaderString::kEntryComment),
        0);
    EXPECT_TRUE(add_central_entry(0)) << (host.log.empty() ? "" : host.log.back());
  }
  rewind_central_entries();
  delete[] conversion_buffer;
  conversion_buffer = nullptr;
}

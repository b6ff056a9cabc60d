// A fatal failure on one of the writer's own threads while a part is
// burned: the thread records it in the relay and sleeps, and the run's
// thread ends the process with the failure's report at its next poll.
#include "disc/disc_output.h"
#include "frame/worker_relay.h"
#include "frame/zip_call_frame.h"
#include "tkarc.h"

#include "scripted_disc_writer.h"
#include "temp_folder.h"
#include "zip_host_recorder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <stdio.h>

#include <memory>
#include <string>

namespace {

// The scripted writer whose burn starts a thread that fails at once, as a
// writer's read-ahead thread would.
class FailingBurnWriter : public ScriptedDiscWriter {
 public:
  using ScriptedDiscWriter::ScriptedDiscWriter;
  bool StartBurn(uint32_t* blocks, bool close_session) override {
    bool started = ScriptedDiscWriter::StartBurn(blocks, close_session);
    CloseHandle(CreateThread(nullptr, 0, fail_on_thread, nullptr, 0, nullptr));
    return started;
  }

 private:
  static DWORD WINAPI fail_on_thread(void*) { report_worker_failure("tkdisc", 77, 1); }
};

std::unique_ptr<FailingBurnWriter> writer;
std::wstring archive;
std::wstring work_copy;

int burn_one_part(ZipOptions* request, EngineFile**) {
  begin_disc_write(request->disc_write, FidString(archive.c_str()));
  set_disc_work_copy(FidString(work_copy.c_str()));
  prepare_disc(1, 1ull << 40);
  burn_part(1, true);
  return 0;
}

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The folder of the run, under a fixed name that the parent removes.
constexpr char kRelayFolder[] = "tkburnrelay";

// The run of one part with the failing writer; never returns.
void burn_with_failing_writer() {
  TempFolder folder(kRelayFolder);
  ZipHostRecorder host;
  // The failure's box, where the death test can read it.
  host.box = [](const std::string& text, unsigned) {
    fprintf(stderr, "%s\n", text.c_str());
    return IDOK;
  };
  archive = wide(folder.path()) + L"out\\set.zip";
  folder.MakeFolder("work");
  work_copy = wide(folder.MakeFile("work\\set.zip", std::string(5000, 'z')));
  std::string script = "drive " + folder.path().substr(0, 2) + "\nfolder " + folder.path() +
                       "discs\ndisc burn-states=8x50\n";
  writer.reset(new FailingBurnWriter(script, [](const std::vector<std::string>&) {}));
  DiscWriteBlock block = {{'C', 'D', 'W', 'R'}, 0, 0, 0, 0, writer.get()};
  ZipOptions request = {};
  request.action = 1;
  request.disc_write = &block;
  run_zip_call(&request, burn_one_part);
}

TEST(BurnRelayDeathTest, AWriterThreadsFailureEndsTheRunAtTheNextPoll) {
  TempFolder left_by_the_child(kRelayFolder);
  EXPECT_EXIT(burn_with_failing_writer(), ::testing::ExitedWithCode(999), "tkdisc");
}

}  // namespace

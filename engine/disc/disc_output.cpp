// The run's disc output (disc_output.h): the null output of every request
// without a disc block, or the disc cycle of one with a block.
#include "disc/disc_output.h"

#include "disc/disc_cycle.h"
#include "frame/report_sources.h"
#include "frame/zip_errors.h"
#include "frame/zip_run_release.h"
#include "tkarc.h"

#include "failure.h"

namespace {

class DiscOutput {
 public:
  virtual bool active() const = 0;
  virtual bool one_disc_only() const = 0;
  virtual uint64_t prepare(uint32_t number, uint64_t free_bytes) = 0;
  virtual int32_t burn(uint32_t number, bool last) = 0;
  virtual void settle_status() = 0;

 protected:
  ~DiscOutput() = default;
};

// No disc is written: the span writer never asks it to prepare or burn one.
class NoDiscOutput final : public DiscOutput {
 public:
  bool active() const override { return false; }
  bool one_disc_only() const override { return false; }
  uint64_t prepare(uint32_t, uint64_t) override {
    report_assert_failure(kReportZipFrame, __LINE__);
  }
  int32_t burn(uint32_t, bool) override { report_assert_failure(kReportZipFrame, __LINE__); }
  void settle_status() override {}
};

class CycleOutput final : public DiscOutput {
 public:
  bool active() const override { return true; }
  bool one_disc_only() const override { return cycle.one_disc_only(); }
  uint64_t prepare(uint32_t number, uint64_t free_bytes) override {
    return cycle.prepare(number, free_bytes);
  }
  int32_t burn(uint32_t number, bool last) override { return cycle.burn(number, last); }
  void settle_status() override { cycle.settle_status(); }

  DiscCycle cycle;
};

NoDiscOutput no_disc_output;
CycleOutput cycle_output;
DiscOutput* current = &no_disc_output;

bool known_speed_mode(int32_t mode) { return mode == 0 || mode == 49 || mode == 99; }

}  // namespace

bool disc_output_active() { return current->active(); }
bool disc_no_further_part() { return current->one_disc_only(); }
int32_t burn_part(uint32_t number, bool last) { return current->burn(number, last); }
uint64_t prepare_disc(uint32_t number, uint64_t free_bytes) {
  return current->prepare(number, free_bytes);
}

void begin_disc_write(DiscWriteBlock* block, const FidString& archive) {
  // A speed mode the writer does not know would end the run at its first
  // erase or burn: it is refused with the rest of the request instead.
  TkDiscWriter* writer = block->writer;
  if (!known_speed_mode(block->speed_mode) || writer == nullptr || !writer->HasDrives())
    raise_zip_error(ZipError::kBadRequest, zip_archive_name());
  current = &cycle_output;
  if (!cycle_output.cycle.start(block, archive))
    raise_zip_error(ZipError::kBadRequest, zip_archive_name());
}

void set_disc_work_copy(const FidString& work_copy) { cycle_output.cycle.set_work_copy(work_copy); }

void finish_disc_write() { current->settle_status(); }

void forget_disc_writer() {
  current->settle_status();
  cycle_output.cycle.finish();
  current = &no_disc_output;
}

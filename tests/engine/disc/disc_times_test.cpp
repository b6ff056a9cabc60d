// The learned erase and close times in the registry: the defaults per
// medium type, a stored time read back as the next estimate, and a medium
// type that could not be told.
#include <gtest/gtest.h>

#include "cdwr_section.h"
#include "disc/disc_times.h"
#include "tkarc.h"

namespace {

struct EstimateCase {
  DiscStep step;
  int medium;
  int32_t seconds;
};

TEST(DiscTimes, WithoutStoredTimesEachMediumHasItsDefault) {
  CdwrSection section;
  const EstimateCase cases[] = {
      {DiscStep::kErase, kMediumCdRw, 97},      {DiscStep::kClose, kMediumCdRw, 135},
      {DiscStep::kErase, kMediumCdR, 0},        {DiscStep::kClose, kMediumCdR, 45},
      {DiscStep::kErase, kMediumDvdRw, 112},    {DiscStep::kClose, kMediumDvdRw, 180},
      {DiscStep::kErase, kMediumDvdPlusRw, 37}, {DiscStep::kClose, kMediumDvdPlusR, 142},
      {DiscStep::kErase, kMediumDdCdRw, 150},   {DiscStep::kClose, kMediumCdRom, 150},
      {DiscStep::kClose, kMediumDvdR, 90},      {DiscStep::kErase, kMediumDvdRam, 150},
      // A disc gone from the drive: no estimate, and no failure.
      {DiscStep::kErase, kMediumUnknown, 0},    {DiscStep::kClose, kMediumUnknown, 0},
      {DiscStep::kClose, -1, 0},
  };
  for (const EstimateCase& c : cases) {
    EXPECT_EQ(c.seconds, disc_time_estimate(c.step, c.medium))
        << "step " << int(c.step) << ", medium " << c.medium;
  }
}

TEST(DiscTimes, AStoredTimeMakesTheKeyAndBecomesTheNextEstimate) {
  CdwrSection section;
  ASSERT_FALSE(CdwrSection::exists());
  store_disc_time(DiscStep::kErase, kMediumCdRw, 62);
  store_disc_time(DiscStep::kClose, kMediumDvdPlusR, 20);
  EXPECT_EQ("62", CdwrSection::get("ERASE.3"));
  EXPECT_EQ("20", CdwrSection::get("CLOSE.8"));
  EXPECT_EQ(62, disc_time_estimate(DiscStep::kErase, kMediumCdRw));
  EXPECT_EQ(20, disc_time_estimate(DiscStep::kClose, kMediumDvdPlusR));
  // The other step of the same medium keeps its default.
  EXPECT_EQ(135, disc_time_estimate(DiscStep::kClose, kMediumCdRw));
}

TEST(DiscTimes, NothingIsStoredForAMediumThatCouldNotBeTold) {
  CdwrSection section;
  store_disc_time(DiscStep::kErase, kMediumUnknown, 17);
  EXPECT_FALSE(CdwrSection::exists());
}

}  // namespace

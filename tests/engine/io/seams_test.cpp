// The system's side of the two seams under Wine, and the doubles that
// stand in for what Wine cannot show.
#include "io/volume_probe.h"
#include "io/zone_store.h"

#include "volume_probe_double.h"
#include "zone_store_double.h"

#include <gtest/gtest.h>

#include <objbase.h>

namespace {

// Exercises the two global accessors volume_probe() and zone_store(), first against the real
// system and then with doubles in place. The first two tests depend on the machine: C: must be a
// fixed drive and Q: must not exist. The last one creates doubles in an inner scope, expects the
// accessors to answer from them there, and expects the earlier objects back once the scope ends.
TEST(SeamsTest, TheSystemsVolumes) {
  VolumeProbe& probe = volume_probe();
  EXPECT_EQ(probe.drive_type(L"C:\\"), uint32_t(DRIVE_FIXED));
  VolumeInfo info;
  EXPECT_EQ(probe.volume_info(L"C:\\", &info), 0u);
  EXPECT_GT(info.max_component_length, 0u);
  uint64_t free_bytes = 0;
  uint64_t total_bytes = 0;
  EXPECT_TRUE(probe.space(L"C:\\", &free_bytes, &total_bytes));
  EXPECT_GT(total_bytes, 0u);
  EXPECT_LE(free_bytes, total_bytes);
  EXPECT_NE(probe.volume_info(L"Q:\\", &info), 0u) << "no such drive";
  EXPECT_FALSE(probe.space(L"Q:\\", &free_bytes, &total_bytes));
  probe.eject(L"C:");  // not removable: nothing happens
}

TEST(SeamsTest, WineHasNoZoneService) {
  CoInitialize(nullptr);
  uint32_t zone = 7;
  EXPECT_EQ(zone_store().read_zone(L"C:\\windows\\win.ini", &zone), ZoneAnswer::kNoService);
  EXPECT_EQ(zone_store().write_zone(L"C:\\windows\\win.ini", 3), ZoneAnswer::kNoService);
  CoUninitialize();
}

TEST(SeamsTest, DoublesReplaceAndRestoreTheSystemsSide) {
  // Addresses are taken before a double exists, so the checks at the end compare identity and not
  // just equal answers.
  VolumeProbe* system_probe = &volume_probe();
  ZoneStore* system_store = &zone_store();
  {
    VolumeProbeDouble probe;
    ZoneStoreDouble zones;
    probe.drive(L"A:\\").type = DRIVE_REMOVABLE;
    probe.drive(L"A:\\").volume_error = ERROR_NOT_READY;
    VolumeInfo info;
    EXPECT_EQ(volume_probe().drive_type(L"A:\\"), uint32_t(DRIVE_REMOVABLE));
    EXPECT_EQ(volume_probe().volume_info(L"A:\\", &info), uint32_t(ERROR_NOT_READY));
    zones.marks[L"C:\\a.zip"] = 3;
    uint32_t zone = 0;
    EXPECT_EQ(zone_store().read_zone(L"C:\\a.zip", &zone), ZoneAnswer::kDone);
    EXPECT_EQ(zone, 3u);
  }
  EXPECT_EQ(&volume_probe(), system_probe);
  EXPECT_EQ(&zone_store(), system_store);
}

}  // namespace

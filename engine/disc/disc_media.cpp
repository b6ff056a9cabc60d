// Medium names and write speeds (disc_media.h).
#include "disc/disc_media.h"

#include "tkarc.h"

#include <stdio.h>

namespace {

// Turns medium type numbers into names and finds write speeds by trial: the writer's SetWriteSpeed
// tells whether the drive takes a speed, so both searches change the drive's setting as they go.
// They rely on the speed table being in ascending order.
const char* const kMediumNames[] = {"CD-ROM", "DVD-ROM", "CD-R",   "CD-RW",  "DD CD-R", "DD CD-RW",
                                    "DVD-R",  "DVD-RW",  "DVD+R", "DVD+RW", "DVD-RAM"};
constexpr int32_t kNamedMedia = int32_t(sizeof kMediumNames / sizeof kMediumNames[0]);

// 1x, 2x, 4x, 8x, 16x, 24x, 32x, 40x and 48x, in the order they are tried.
const uint16_t kSpeeds[] = {176, 353, 706, 1411, 2822, 4234, 5645, 7056, 8467};
constexpr int kSpeedCount = int(sizeof kSpeeds / sizeof kSpeeds[0]);
constexpr uint32_t kOneX = 176;

}  // namespace

const char* media_type_name(int32_t type) {
  return type >= 0 && type < kNamedMedia ? kMediumNames[type] : "CD/DVD";
}

SpeedText speed_text(uint32_t kilobytes_per_second) {
  SpeedText speed;
  snprintf(speed.text, sizeof speed.text, "%ux", kilobytes_per_second / kOneX);
  return speed;
}

uint32_t lowest_disc_speed(TkDiscWriter* writer) {
  for (uint16_t speed : kSpeeds)
    if (writer->SetWriteSpeed(speed)) return speed;
  return kOneX;
}

uint32_t choose_disc_speed(TkDiscWriter* writer) {
  uint16_t highest = 0;
  writer->SetWriteSpeed(0);
  writer->WriteSpeed(&highest);
  // With 706 as the lowest accepted speed and 8467 as the highest, the middle is 4586, which the
  // loop rounds down to 4234; if that is refused, 2822 and then the slower entries are tried.
  const uint32_t middle = (lowest_disc_speed(writer) + highest) / 2;
  int at = 0;
  while (at + 1 < kSpeedCount && kSpeeds[at + 1] <= middle) at++;
  for (int i = at; i >= 0; i--)
    if (writer->SetWriteSpeed(kSpeeds[i])) return kSpeeds[i];
  return kSpeeds[at];
}

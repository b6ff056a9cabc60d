/* A stand-in for the engine TKARC.DLL: the five exports the builder binds
   and (fake_engine.rc) the version resource of each case of the start-up's
   tests. Only check_multi_volume answers anything: what a test asks for
   through fake_check_multi_volume_answers (by default an end record on disk
   0), and it keeps the path of its last call for the test to read. */
#include <string.h>

int zipsplit(void* options) { (void)options; return 0; }
void ziplabelDiskette(const unsigned short* drive, int disk) { (void)drive; (void)disk; }
int zipwipeDiskette(const unsigned short* drive) { (void)drive; return 0; }
int zip_init(void) { return 0; }

#ifndef FAKE_NO_CHECK_MULTI_VOLUME
static int answer = 1;
static int answer_disk = 0;
static char last_archive[1024];

/* The answer of the following calls, and the disk they store with it. */
void fake_check_multi_volume_answers(int result, int disk) {
  answer = result;
  answer_disk = disk;
}

/* The archive path of the last call ("" before the first). */
const char* fake_check_multi_volume_archive(void) { return last_archive; }

int check_multi_volume(const char* archive, int* disk) {
  strncpy(last_archive, archive ? archive : "", sizeof last_archive - 1);
  if (disk) *disk = answer ? answer_disk : -1;
  return answer;
}
#endif

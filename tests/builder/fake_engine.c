/* A stand-in for the engine TKARC.DLL: the five exports the builder binds,
   doing nothing, and (fake_engine.rc) the version resource of each case of
   the start-up's tests. */
int zipsplit(void* options) { (void)options; return 0; }
void ziplabelDiskette(const unsigned short* drive, int disk) { (void)drive; (void)disk; }
int zipwipeDiskette(const unsigned short* drive) { (void)drive; return 0; }
int zip_init(void) { return 0; }
#ifndef FAKE_NO_CHECK_MULTI_VOLUME
int check_multi_volume(const char* archive, int* disk) {
  (void)archive;
  if (disk) *disk = 0;
  return 1;
}
#endif

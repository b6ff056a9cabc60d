/* winedrive: a removable drive for the tests of spanned sets under Wine.
 *
 *   winedrive map LETTER UNIXPATH   defines LETTER: as a removable drive
 *                                   (Wine's type "floppy") on the folder
 *   winedrive unmap LETTER          removes the drive
 *   winedrive info LETTER           prints "type N" (GetDriveType) and
 *                                   "label TEXT" or "label none"
 *
 * Wine's mount manager reads a drive's volume label from the file
 * ".windows-label" at the drive's root once, when it learns of the drive,
 * and keeps it for the life of the Wine server: changing the file later
 * changes nothing. Defining the drive again through the manager (what
 * Wine's own configuration tool does) makes it read the label anew, so a
 * test "changes the disk" by mapping the drive to the next disk's folder,
 * without restarting the server that other tests share. The manager also
 * writes the drive's type into HKLM\Software\Wine\Drives and the link in
 * the prefix's dosdevices folder; no other drive is touched.
 *
 * Exit code 0 on success, 1 when the manager refuses, 2 on bad usage.
 */
#include <windows.h>
#include <winioctl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Wine's own request to its mount manager (not in the Windows SDK). */
#define DEFINE_UNIX_DRIVE CTL_CODE('m', 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS)

struct unix_drive {
  ULONG size;
  ULONG type; /* a GetDriveType value; 0 with no mount point removes the drive */
  ULONG fs_type;
  DWORD serial;
  ULONGLONG unix_dev;
  WCHAR letter;
  USHORT mount_point_offset;
  USHORT device_offset;
  USHORT label_offset;
};

static int define_drive(char letter, const char* unix_path) {
  size_t n = unix_path ? strlen(unix_path) + 1 : 0;
  DWORD size = (DWORD)(sizeof(struct unix_drive) + n);
  struct unix_drive* d = (struct unix_drive*)calloc(1, size);
  d->size = size;
  d->letter = (WCHAR)(letter | 0x20);
  if (unix_path) {
    d->type = DRIVE_REMOVABLE;
    d->mount_point_offset = sizeof *d;
    memcpy((char*)d + sizeof *d, unix_path, n);
  }
  HANDLE manager = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
  DWORD got = 0;
  BOOL ok = manager != INVALID_HANDLE_VALUE &&
            DeviceIoControl(manager, DEFINE_UNIX_DRIVE, d, size, NULL, 0, &got, NULL);
  if (!ok)
    fprintf(stderr, "winedrive: the mount manager refused (error %lu)\n", GetLastError());
  if (manager != INVALID_HANDLE_VALUE)
    CloseHandle(manager);
  free(d);
  return ok ? 0 : 1;
}

static int info(char letter) {
  char root[4] = {letter, ':', '\\', 0};
  char label[MAX_PATH + 1] = {0};
  printf("type %u\n", GetDriveTypeA(root));
  if (GetVolumeInformationA(root, label, sizeof label, NULL, NULL, NULL, NULL, 0) && label[0])
    printf("label %s\n", label);
  else
    printf("label none\n");
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && !strcmp(argv[1], "map") && argv[2][0])
    return define_drive(argv[2][0], argv[3]);
  if (argc == 3 && !strcmp(argv[1], "unmap") && argv[2][0])
    return define_drive(argv[2][0], NULL);
  if (argc == 3 && !strcmp(argv[1], "info") && argv[2][0])
    return info(argv[2][0]);
  fprintf(stderr, "usage: winedrive map LETTER UNIXPATH | unmap LETTER | info LETTER\n");
  return 2;
}

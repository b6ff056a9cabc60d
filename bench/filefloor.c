/* filefloor: the file-system work of an extraction without the extraction.
 *
 *   filefloor LIST FOLDER
 *
 * LIST holds one line per file, "SIZE PATH" (PATH with '/' separators,
 * relative to FOLDER). For each file the folders on its path are made once,
 * the file is created under a temporary name beside its target, SIZE bytes
 * are written in blocks of 0x7000, each followed by a look at the message
 * queue when 50 ms have passed since the last one, its times are set, and
 * it is closed and renamed to its name: the calls the stub makes per entry,
 * in its order, with nothing decoded.
 *
 * Built twice from this one file: for Windows (run under Wine, the calls the
 * stub makes) and natively by bench/stub_bench.py (the same steps through
 * POSIX, which is what native unzip pays). The difference between the two is
 * Wine's surcharge on file calls, which a stub on Windows would not pay.
 * Prints "seconds S files N".
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

enum { kBlock = 0x7000, kPath = 1024 };
static char block[kBlock];

#ifdef _WIN32
typedef wchar_t pchar;
#define SEPARATOR L'\\'
#define path_length wcslen

static double now(void) {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return (double)c.QuadPart / (double)f.QuadPart;
}

static int make_folder(const pchar* path) {
  return CreateDirectoryW(path, NULL) || GetLastError() == ERROR_ALREADY_EXISTS;
}

static int write_file(const pchar* temporary, const pchar* target, long long size) {
  HANDLE file = CreateFileW(temporary, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            NULL);
  if (file == INVALID_HANDLE_VALUE)
    return 0;
  int ok = 1;
  do {
    DWORD n = size < kBlock ? (DWORD)size : kBlock, written = 0;
    ok = WriteFile(file, block, n, &written, NULL) && written == n;
    static DWORD last_look;
    if (GetTickCount() - last_look >= 50) {
      last_look = GetTickCount();
      MSG msg;
      while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    }
    size -= n;
  } while (ok && size > 0);
  FILETIME local, utc;
  DosDateTimeToFileTime(0x5A21, 0x6000, &local);
  LocalFileTimeToFileTime(&local, &utc);
  SetFileTime(file, &utc, &utc, &utc);
  CloseHandle(file);
  return ok && MoveFileExW(temporary, target, MOVEFILE_REPLACE_EXISTING);
}

static int to_native(const char* in, pchar* out) {
  return MultiByteToWideChar(CP_UTF8, 0, in, -1, out, kPath) > 0;
}
#else
typedef char pchar;
#define SEPARATOR '/'
#define path_length strlen

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int make_folder(const pchar* path) {
  return mkdir(path, 0777) == 0 || errno == EEXIST;
}

static int write_file(const pchar* temporary, const pchar* target, long long size) {
  int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0)
    return 0;
  int ok = 1;
  do {
    size_t n = size < kBlock ? (size_t)size : kBlock;
    ok = write(fd, block, n) == (ssize_t)n;
    size -= (long long)n;
  } while (ok && size > 0);
  struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
  futimens(fd, times);
  close(fd);
  return ok && rename(temporary, target) == 0;
}

static int to_native(const char* in, pchar* out) {
  size_t n = strlen(in);
  if (n >= kPath)
    return 0;
  memcpy(out, in, n + 1);
  return 1;
}
#endif

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: filefloor LIST FOLDER\n", stderr);
    return 2;
  }
  FILE* list = fopen(argv[1], "r");
  if (!list) {
    fprintf(stderr, "filefloor: cannot read %s\n", argv[1]);
    return 2;
  }
  pchar root[kPath], target[kPath], temporary[kPath], made[kPath] = {0};
  if (!to_native(argv[2], root))
    return 2;
  const size_t root_length = path_length(root);
  char line[kPath];
  long files = 0;
  unsigned serial = 0;
  double start = now();
  while (fgets(line, sizeof line, list)) {
    char* name = strchr(line, ' ');
    if (!name)
      continue;
    *name++ = 0;
    name[strcspn(name, "\r\n")] = 0;
    long long size = atoll(line);
    pchar* relative = target + root_length + 1;
    if (root_length + 1 + strlen(name) + 16 >= kPath || !to_native(name, relative))
      return 2;
    memcpy(target, root, root_length * sizeof(pchar));
    target[root_length] = SEPARATOR;
    // Folders: made once each, as the stub remembers the last one it made.
    size_t cut = 0;
    for (size_t i = root_length + 1; target[i]; ++i) {
      if (target[i] == '/')
        target[i] = SEPARATOR;
      if (target[i] == SEPARATOR)
        cut = i;
    }
    if (cut) {
      target[cut] = 0;
      if (memcmp(made, target, (cut + 1) * sizeof(pchar)) != 0) {
        for (size_t i = root_length + 1; i <= cut; ++i) {
          if (target[i] == SEPARATOR || i == cut) {
            pchar saved = target[i];
            target[i] = 0;
            if (!make_folder(target))
              return 3;
            target[i] = saved;
          }
        }
        memcpy(made, target, (cut + 1) * sizeof(pchar));
      }
      target[cut] = SEPARATOR;
    }
    // The temporary name beside the target, as the stub makes it.
    memcpy(temporary, target, (cut + 1) * sizeof(pchar));
    pchar* p = temporary + cut + 1;
    const char* digits = "0123456789ABCDEF";
    *p++ = 't';
    *p++ = 'k';
    for (int shift = 12; shift >= 0; shift -= 4)
      *p++ = (pchar)digits[(serial >> shift) & 15];
    ++serial;
    const char* suffix = ".tmp";
    while (*suffix)
      *p++ = (pchar)*suffix++;
    *p = 0;
    if (!write_file(temporary, target, size)) {
      fprintf(stderr, "filefloor: cannot write %s\n", name);
      return 3;
    }
    ++files;
  }
  printf("seconds %.4f files %ld\n", now() - start, files);
  return 0;
}

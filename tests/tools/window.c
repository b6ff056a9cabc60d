/* window: holds a top-level window of a given class and title open, for the
 * tests of programs that look for other programs' windows:
 *
 *   window.exe [-prop NAME VALUE] [-log FILE] [-box TEXT] CLASS TITLE
 *
 * -prop sets a window property (the wizard frame's "Tarlok Self-Extractor"
 * with 1 or 2). -log appends a line for each archive handed over to the
 * window, as a builder's wizard frame receives one: "atom WPARAM PATH" for
 * message 2024 (the atom's text read and the atom deleted) and "copydata
 * DWDATA PATH" for WM_COPYDATA (the bytes up to their zero, and "+zero"
 * when the zero came with them). -box opens a message box of TEXT owned by
 * the window, which stays until it is answered.
 *
 * Prints "ready HWND" once the window is there; ends when the window is
 * closed (WM_CLOSE) or the process is ended.
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* log_path;

static void log_line(const char* how, unsigned long long number, const char* text) {
  FILE* file;
  if (!log_path || !(file = fopen(log_path, "ab")))
    return;
  fprintf(file, "%s %llu %s\n", how, number, text);
  fclose(file);
}

static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == 2024) {
    char path[300] = "";
    GlobalGetAtomNameA((ATOM)lparam, path, sizeof path);
    GlobalDeleteAtom((ATOM)lparam);
    log_line("atom", wparam, path);
    return 0;
  }
  if (message == WM_COPYDATA) {
    const COPYDATASTRUCT* data = (const COPYDATASTRUCT*)lparam;
    char* text = (char*)calloc(data->cbData + 8, 1);
    memcpy(text, data->lpData, data->cbData);
    if (data->cbData > 0 && text[data->cbData - 1] == 0)
      strcat(text + strlen(text), " +zero");
    log_line("copydata", data->dwData, text);
    free(text);
    return TRUE;
  }
  if (message == WM_DESTROY)
    PostQuitMessage(0);
  return DefWindowProcA(window, message, wparam, lparam);
}

int main(int argc, char** argv) {
  const char* property = NULL;
  const char* value = NULL;
  const char* box = NULL;
  int i = 1;
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    if (strcmp(argv[i], "-prop") == 0 && i + 2 < argc) {
      property = argv[i + 1];
      value = argv[i + 2];
      i++;
    } else if (strcmp(argv[i], "-log") == 0) {
      log_path = argv[i + 1];
    } else if (strcmp(argv[i], "-box") == 0) {
      box = argv[i + 1];
    }
  }
  if (argc - i != 2) {
    fputs("usage: window [-prop NAME VALUE] [-log FILE] [-box TEXT] CLASS TITLE\n", stderr);
    return 2;
  }
  WNDCLASSA window_class;
  ZeroMemory(&window_class, sizeof window_class);
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = GetModuleHandleA(NULL);
  window_class.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  window_class.lpszClassName = argv[i];
  if (!RegisterClassA(&window_class))
    return 1;
  HWND window = CreateWindowExA(0, argv[i], argv[i + 1], WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 150,
                                400, 240, NULL, NULL, window_class.hInstance, NULL);
  if (!window)
    return 1;
  if (property)
    SetPropA(window, property, (HANDLE)(INT_PTR)atoi(value));
  printf("ready 0x%llx\n", (unsigned long long)(UINT_PTR)window);
  fflush(stdout);
  if (box)
    MessageBoxA(window, box, argv[i + 1], MB_OK);
  MSG message;
  while (GetMessageA(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}

/* keepdesk: holds Wine's desktop open for a test session.
 *
 * Wine starts the desktop process on the first window and ends it some
 * seconds after the last window closes. A desktop started by a test program
 * inherits that program's output handles, and a test runner then waits for
 * the desktop to end before it sees the program's output end. The session
 * script starts this program once, with no output handles, so that the
 * desktop exists before any test and lives until the session stops.
 */
#include <windows.h>

int WINAPI WinMain(HINSTANCE inst, HINSTANCE prev, LPSTR cmd, int show) {
  (void)inst; (void)prev; (void)cmd; (void)show;
  HWND h = CreateWindowExA(0, "STATIC", "tarlok keepdesk", WS_POPUP, 0, 0, 1, 1, NULL, NULL, NULL, NULL);
  if (!h)
    return 1;
  MSG msg;
  while (GetMessageA(&msg, NULL, 0, 0) > 0)
    DispatchMessageA(&msg);
  return 0;
}

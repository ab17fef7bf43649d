// preview_host.exe WIDTH HEIGHT STOPFILE -- stands in for the display settings dialog: a window
// of its own whose client area is WIDTH x HEIGHT, its handle written to standard output as
// Windows writes it after /p, destroyed once STOPFILE exists. Before that it writes a line for
// each window made inside it: "child CLASS WIDTHxHEIGHT visible|hidden". The program itself
// stays a few seconds longer, so that a preview that ends then ended with the window, not with
// the process.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

const char* stopFile = nullptr;
constexpr UINT_PTR kLookTimer = 1;
constexpr DWORD kLingerMs = 5000;

BOOL CALLBACK DescribeChild(HWND child, LPARAM) {
  char name[64] = "";
  GetClassNameA(child, name, sizeof name);
  RECT client{};
  GetClientRect(child, &client);
  std::printf("child %s %ldx%ld %s\n", name, client.right, client.bottom,
              IsWindowVisible(child) ? "visible" : "hidden");
  return TRUE;
}

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && GetFileAttributesA(stopFile) != INVALID_FILE_ATTRIBUTES) {
    KillTimer(window, kLookTimer);
    EnumChildWindows(window, DescribeChild, 0);
    std::printf("destroyed\n");
    std::fflush(stdout);
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
  stopFile = argv[3];
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = HostProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  windowClass.lpszClassName = "KeldrovanPreviewHost";
  if (!RegisterClassA(&windowClass)) return 1;
  // No frame: the client area is the whole window, at the screen's top-left corner.
  HWND window = CreateWindowExA(0, windowClass.lpszClassName, "Keldrovan preview host",
                                WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width, height,
                                nullptr, nullptr, windowClass.hInstance, nullptr);
  if (!window) return 1;
  SetTimer(window, kLookTimer, 50, nullptr);
  std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
  std::fflush(stdout);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  Sleep(kLingerMs);
  return 0;
}

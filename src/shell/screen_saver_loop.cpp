// screen_saver_loop.cpp -- the intro's scene as a screen saver: the loop of main_loop.cpp
// without the keys, and a window procedure that ends it at the user's first touch, as screen
// savers do: any key (the system's own, Alt and F10, too), any mouse button, the wheel. A mouse
// that only trembles (or the move the system reports when the window appears under it) is not
// a touch.
#include <cstdlib>

#include "shell/intro_app.h"

namespace {

// How far the pointer may move, in pixels along either axis, before it counts as a touch.
constexpr int kMouseSlack = 4;

// Where the pointer was first seen in this run.
struct PointerStart {
  bool seen = false;
  int x = 0, y = 0;
};
PointerStart pointerStart;

// True when the pointer has gone further than the slack from where it was first seen.
bool PointerMoved(intptr_t lParam) {
  int x = int(int16_t(lParam & 0xFFFF)), y = int(int16_t((lParam >> 16) & 0xFFFF));
  if (!pointerStart.seen) {
    pointerStart = PointerStart{true, x, y};
    return false;
  }
  return std::abs(x - pointerStart.x) > kMouseSlack || std::abs(y - pointerStart.y) > kMouseSlack;
}

}  // namespace

int IntroApp::RunScreenSaver() {
  pointerStart = PointerStart{};
  fullscreenChoice = FullscreenChoice::kDesktop;  // the desktop keeps its mode
  if (!OpenIntroWindow(kWindowTitle, kScreenWidth, kScreenHeight, kScreenBits, true,
                       ScreenSaverWindowProc))
    return 1;
  // A preview is a child window, which is never activated: it draws from the start.
  isActive = true;
  InitStars();

  while (DrainMessages())
    if (isActive) ShowFrame();
  CloseIntroWindow();
  return 0;
}

intptr_t ScreenSaverWindowProc(PlatformWindow* window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam) {
  switch (message) {
    case kMsgActivate:
      app.isActive = !IsMinimised(wParam);
      return 0;
    case kMsgSysCommand:
      if (wParam == kCmdScreenSave) return 0;  // already running
      break;
    case kMsgClose:
    case kMsgKeyDown:
    case kMsgSysKeyDown:
    case kMsgMouseButton:
    case kMsgMouseWheel:
      PlatformPostQuitMessage(0);
      return 0;
    case kMsgMouseMove:
      if (PointerMoved(lParam)) PlatformPostQuitMessage(0);
      return 0;
    case kMsgSize:
      app.ResizeScene(int(lParam & 0xFFFF), int((lParam >> 16) & 0xFFFF));
      return 0;
  }
  return PlatformDefWindowProc(window, message, wParam, lParam);
}

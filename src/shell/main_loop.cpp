// main_loop.cpp -- the intro's heart beat: drain the message queue, then draw one frame, then
// look at the two keys the intro knows; and the window procedure that feeds it.
#include "shell/intro_app.h"

IntroApp app;

namespace {

constexpr const char* kTitle = "KELDROVAN";

// The high word of an activation's wParam is non-zero while the window is minimised.
bool IsMinimised(uintptr_t wParam) {
  return ((wParam >> 16) & 0xFFFF) != 0;
}

}  // namespace

int IntroApp::WinMain() {
  isFullscreen = true;
  if (!OpenIntroWindow(kTitle, kScreenWidth, kScreenHeight, kScreenBits, isFullscreen,
                       IntroWindowProc))
    return 1;

  InitStars();

  PlatformMessage msg{};
  bool quit = false;
  for (;;) {
    if (PlatformPeekMessage(&msg)) {
      if (msg.message == kMsgQuit) break;
      PlatformDispatchMessage(msg);
      continue;  // drain the whole queue before anything else happens
    }
    if (isActive) {
      if (keyDown[kKeyEscape]) {
        quit = true;
      } else {
        RenderFrame();
        PlatformSwapBuffers(hDC);
      }
    }
    // F1 is looked at while minimised too, so the mode can be switched from the task bar.
    if (keyDown[kKeyF1]) {
      keyDown[kKeyF1] = false;
      CloseIntroWindow();
      isFullscreen = !isFullscreen;
      if (!OpenIntroWindow(kTitle, kScreenWidth, kScreenHeight, kScreenBits, isFullscreen,
                           IntroWindowProc))
        return 1;
    }
    if (quit) break;
  }

  CloseIntroWindow();
  return 0;
}

intptr_t IntroWindowProc(PlatformWindow* window, uint32_t message, uintptr_t wParam,
                         intptr_t lParam) {
  switch (message) {
    case kMsgActivate:
      app.isActive = !IsMinimised(wParam);
      return 0;
    case kMsgSysCommand:
      // Neither the screen saver nor monitor power-saving may start while the intro runs.
      if (wParam == kCmdScreenSave || wParam == kCmdMonitorPower) return 0;
      break;
    case kMsgClose:
      PlatformPostQuitMessage(0);  // the window itself goes in CloseIntroWindow
      return 0;
    case kMsgKeyDown:
      if (wParam < kKeyCount) app.keyDown[wParam] = true;
      return 0;
    case kMsgKeyUp:
      if (wParam < kKeyCount) app.keyDown[wParam] = false;
      return 0;
    case kMsgSize:
      app.ResizeScene(int(lParam & 0xFFFF), int((lParam >> 16) & 0xFFFF));
      return 0;
  }
  return PlatformDefWindowProc(window, message, wParam, lParam);
}

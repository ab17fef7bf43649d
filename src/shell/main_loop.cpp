// main_loop.cpp -- the intro's heart beat: drain the message queue, then draw one frame, then
// look at the two keys the intro knows; and the window procedure that feeds it.
#include "shell/intro_app.h"

IntroApp app;

// An activation packs the minimised state into wParam's high word, as Win32's WM_ACTIVATE does.
bool IsMinimised(uintptr_t wParam) {
  return ((wParam >> 16) & 0xFFFF) != 0;
}

namespace {

// A key pressed and released within one drain of the queue would be up again before the idle
// pass looks: such a release waits until the pass has looked once, so every press is seen.
struct KeyTaps {
  bool unseenPress[kKeyCount];
  bool releaseLater[kKeyCount];
};
KeyTaps taps;

void RecordKeyDown(uintptr_t key) {
  app.keyDown[key] = true;
  taps.unseenPress[key] = true;
  taps.releaseLater[key] = false;
}

void RecordKeyUp(uintptr_t key) {
  if (taps.unseenPress[key])
    taps.releaseLater[key] = true;
  else
    app.keyDown[key] = false;
}

// Called at the end of each idle pass: every press so far has been looked at.
void ApplyLateReleases() {
  for (int key = 0; key < kKeyCount; ++key) {
    if (taps.releaseLater[key]) app.keyDown[key] = false;
    taps.releaseLater[key] = false;
    taps.unseenPress[key] = false;
  }
}

}  // namespace

int IntroApp::WinMain() {
  taps = KeyTaps{};
  isFullscreen = true;
  if (!OpenIntroWindow(kWindowTitle, kScreenWidth, kScreenHeight, kScreenBits, isFullscreen,
                       IntroWindowProc))
    return 1;

  InitStars();

  bool quit = false;
  while (DrainMessages()) {
    if (isActive) {
      if (keyDown[kKeyEscape])
        quit = true;
      else
        ShowFrame();
    }
    // F1 is looked at while minimised too, so the mode can be switched from the task bar.
    if (keyDown[kKeyF1]) {
      keyDown[kKeyF1] = false;
      CloseIntroWindow();
      isFullscreen = !isFullscreen;
      if (!OpenIntroWindow(kWindowTitle, kScreenWidth, kScreenHeight, kScreenBits, isFullscreen,
                           IntroWindowProc))
        return 1;
    }
    ApplyLateReleases();
    if (quit) break;
  }

  CloseIntroWindow();
  return 0;
}

// Every queued message is handled before the next frame, so a frame never sees half a burst of
// input (a key's press and release, a close request behind a key).
bool IntroApp::DrainMessages() {
  PlatformMessage msg{};
  while (PlatformPeekMessage(&msg)) {
    if (msg.message == kMsgQuit) return false;
    PlatformDispatchMessage(msg);
  }
  return true;
}

// Where the machine shows fewer frames than the pace, the animation keeps its time: the steps
// that have fallen due are taken without drawing, and the frame drawn is the one of its step.
void IntroApp::ShowFrame() {
  for (int skipped = PlatformStepsToSkip(); skipped > 0; --skipped) StepWithoutDrawing();
  RenderFrame();
  PresentFrame();
  PlatformSwapBuffers(hDC);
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
      if (wParam < kKeyCount) RecordKeyDown(wParam);
      return 0;
    case kMsgKeyUp:
      if (wParam < kKeyCount) RecordKeyUp(wParam);
      return 0;
    case kMsgSize:
      app.ResizeScene(int(lParam & 0xFFFF), int((lParam >> 16) & 0xFFFF));
      return 0;
  }
  return PlatformDefWindowProc(window, message, wParam, lParam);
}

// first_frame_window.cpp -- the least a program can do to put a frame on the screen the way the
// intro does: the same window class, fullscreen 800x600 mode, 16-bit double-buffered pixel
// format, window and GL context through the platform layer, then one white frame swapped. It
// stays until it is asked to close. The start-up benchmark's baseline.
#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/platform.h"
#include "shell/intro_app.h"

namespace {

intptr_t QuitOnClose(PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == kMsgClose) PlatformPostQuitMessage(0);
  return PlatformDefWindowProc(window, message, wParam, lParam);
}

PlatformDC* OpenWindow() {
  PlatformInstance* instance = PlatformStartInstance();
  if (!PlatformRegisterClass(instance, kWindowClassName, QuitOnClose)) return nullptr;
  if (!PlatformChangeDisplayMode(800, 600, 16)) return nullptr;
  PlatformShowCursor(false);
  if (!PlatformChoosePixelFormat(PixelFormat{16, 16, true})) return nullptr;
  PlatformWindow* window =
      PlatformCreateWindow(instance, kWindowClassName, kWindowTitle, 800, 600, true);
  if (!window) return nullptr;
  PlatformDC* dc = PlatformGetDC(window);
  PlatformContext* context = dc ? PlatformCreateContext(dc) : nullptr;
  if (!context || !PlatformMakeCurrent(dc, context)) return nullptr;
  PlatformShowWindow(window);
  return dc;
}

void WaitForClose() {
  PlatformMessage message{};
  for (;;) {
    while (PlatformPeekMessage(&message)) {
      if (message.message == kMsgQuit) return;
      PlatformDispatchMessage(message);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

int main() {
  PlatformDC* dc = OpenWindow();
  if (!dc) {
    std::fprintf(stderr, "first_frame_window: the window did not open\n");
    return 1;
  }
  glViewport(0, 0, 800, 600);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  PlatformSwapBuffers(dc);
  WaitForClose();
  return 0;
}

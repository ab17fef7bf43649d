// bench_intro.cpp -- the intro's own window code on a private Xvfb.
#include "bench_intro.h"

#include <cstdlib>

#include "shell/intro_app.h"
#include "support/xvfb_server.h"

std::string StartPrivateDisplay() {
  // Built on the first call and kept until exit; later calls reuse it, and a failed start is not
  // retried.
  static XvfbServer server("800x600x16");
  if (!server.ok()) return "";
  setenv("DISPLAY", server.display().c_str(), 1);
  // A driver forced through this variable would keep SDL from choosing X11 and the display set
  // above.
  unsetenv("SDL_VIDEODRIVER");
  return server.display();
}

bool StartIntroWindow() {
  if (!app.OpenIntroWindow(kWindowTitle, kScreenWidth, kScreenHeight, kScreenBits, true,
                           IntroWindowProc))
    return false;
  app.InitStars();
  DrainMessages();
  return true;
}

void DrainMessages() {
  PlatformMessage message{};
  // A quit message is taken off the queue but not dispatched.
  while (PlatformPeekMessage(&message))
    if (message.message != kMsgQuit) PlatformDispatchMessage(message);
}

void StopIntroWindow() {
  app.CloseIntroWindow();
}

// main.cpp -- program entry: the intro takes no arguments; the environment may say how and on
// which monitor to go fullscreen, or which step the tests make fail, and a value it does not
// know ends it before anything is opened, as does a monitor that is not there.
#include "shell/intro_app.h"

int main() {
  int display = -1;
  if (!ReadFullscreenChoice(&app.fullscreenChoice) || !ReadDisplayChoice(&display) ||
      !PlatformReadFailStep())
    return 1;
  if (display >= 0 && !PlatformStartOnDisplay(display)) {
    PlatformShutdown();
    return 1;
  }
  int code = app.WinMain();
  PlatformShutdown();
  return code;
}

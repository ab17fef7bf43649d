// main.cpp -- program entry: the intro takes no arguments; the environment may say how to go
// fullscreen or which step the tests make fail, and a value it does not know ends it before
// anything is opened.
#include "shell/intro_app.h"

int main() {
  if (!ReadFullscreenChoice(&app.fullscreenChoice) || !PlatformReadFailStep()) return 1;
  int code = app.WinMain();
  PlatformShutdown();
  return code;
}

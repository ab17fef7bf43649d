// main.cpp -- program entry: the intro takes no arguments.
#include "shell/intro_app.h"

int main() {
  int code = app.WinMain();
  PlatformShutdown();
  return code;
}

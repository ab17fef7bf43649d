// main.cpp -- program entry: the intro takes no arguments.
#include "shell/intro_app.h"

int main() {
  return app.WinMain();
}

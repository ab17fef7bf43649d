// frame_clock -- the intro as a user runs it (the real loop, window and pacing), writing one line
// to standard output for every frame it draws, as soon as it is drawn, so that a test outside can
// time the frames by its own clock without any debugging output of the system. A frame is seen
// from the idle pass after it: the scroller has moved (one step per frame; the scroller's start at
// every opening of the window adds a line too).
#include <cstdio>

#include "shell/intro_app.h"

namespace {

int32_t lastScrollX = 0;

void NoteFrame(void*) {
  if (app.scrollX == lastScrollX) return;
  lastScrollX = app.scrollX;
  std::fputs("frame\n", stdout);
  std::fflush(stdout);
}

}  // namespace

int main() {
  PlatformSetIdleHook(NoteFrame, nullptr);
  int status = app.WinMain();
  PlatformShutdown();
  return status;
}

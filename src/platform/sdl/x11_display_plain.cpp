// x11_display_plain.cpp -- systems without an X server of their own (a browser page).
#include "platform/sdl/x11_display.h"

void CoverDisplayWithoutWindowManager(SDL_Window*, const SDL_Rect&) {}

bool WatchMonitorModes() {
  return false;
}

void StopWatchingMonitorModes() {}

bool MonitorModesChanged() {
  return false;
}

double MonitorRefreshRateAt(int, int) {
  return 0;
}

// x11_display_plain.cpp -- systems without an X server of their own (a browser page).
#include "platform/sdl/x11_display.h"

void CoverDisplayWithoutWindowManager(SDL_Window*, const SDL_Rect&) {}

void WatchMonitorModes(SDL_Window*) {}

bool IsMonitorModeChange(const SDL_Event&) {
  return false;
}

double MonitorRefreshRateAt(SDL_Window*, int, int) {
  return 0;
}

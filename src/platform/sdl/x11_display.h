// x11_display.h -- what the SDL port asks an X server itself where SDL 2 has no answer: whether
// a window manager runs (without one nobody gives a fullscreen window its size and place), and
// the refresh rate a monitor shows now (SDL keeps the rates it read at its start; RandR announces
// every change). Implemented once per system: x11_display_linux.cpp and x11_display_plain.cpp
// (no X server), chosen by the build.
#pragma once

#include <SDL.h>

// Gives a fullscreen window the display's bounds itself when no window manager runs, which
// otherwise does it: SDL only asks a window manager for it. Nothing on any other video driver.
void CoverDisplayWithoutWindowManager(SDL_Window* window, const SDL_Rect& display);

// Opens a connection of its own to the X server named by DISPLAY, on which RandR announces every
// change of a monitor's mode from now on; false without one.
bool WatchMonitorModes();
void StopWatchingMonitorModes();

// True when RandR has announced a change since the last call: a monitor may show another rate.
// Does not wait.
bool MonitorModesChanged();

// The refresh rate of the monitor (RandR's CRTC) that shows the given point of the screen, as
// it is now; 0 where no monitor says.
double MonitorRefreshRateAt(int x, int y);

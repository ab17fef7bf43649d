// x11_display.h -- what the SDL port asks an X server itself, on SDL's own connection to it,
// where SDL 2 has no answer: whether a window manager runs (without one nobody gives a
// fullscreen window its size and place), and the refresh rate a monitor shows now (SDL keeps the
// rate it read at its start, and RandR announces every change). Implemented once per system:
// x11_display_linux.cpp and x11_display_plain.cpp (no X server), chosen by the build.
#pragma once

#include <SDL.h>

// Gives a fullscreen window the display's bounds itself when no window manager runs, which
// otherwise does it: SDL only asks a window manager for it. Nothing on any other video driver.
void CoverDisplayWithoutWindowManager(SDL_Window* window, const SDL_Rect& display);

// Asks the X server to announce every change of a monitor's mode from now on (RandR's screen,
// CRTC and output notifications), which then reach SDL's event queue as SDL_SYSWMEVENT.
void WatchMonitorModes(SDL_Window* window);

// True for such an announcement: a monitor may show another rate.
bool IsMonitorModeChange(const SDL_Event& event);

// The refresh rate of the monitor (RandR's CRTC) that shows the given point of the screen, as
// it is now; 0 where no X server or no monitor says.
double MonitorRefreshRateAt(SDL_Window* window, int x, int y);

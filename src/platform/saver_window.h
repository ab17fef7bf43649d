// saver_window.h -- the drawable a screensaver hack draws into on Linux: a window the host made
// (xscreensaver's, or a settings dialog's preview), the root window, or, for trying the hack, a
// window of its own. The hack makes nothing else: no display mode, no grab, no cursor change.
// Implemented over Xlib and GLX (src/platform/x11/saver_window_x11.cpp); no system header here.
#pragma once

#include <string>

enum class SaverPlace {
  kHostWindow,  // a window given by its id
  kRoot,        // the screen's root window
  kOwnWindow,   // a window of the hack's own, of the screen space's size, titled as the intro's
};

// Connects to the display, finds (or makes) the window and makes a GL context on it current,
// paced to 60 steps a second by the intro's policy. *width and *height get its size. False with
// a one-line reason when there is no display, no such window, an InputOnly one, or no GL on its
// visual.
bool SaverOpenWindow(SaverPlace place, unsigned long hostWindow, int* width, int* height,
                     std::string* error);

// Takes what happened to the window since the last look: its size follows the host's resizes.
// False once the window is gone (the host destroyed it, or the hack's own window was closed).
bool SaverWatchWindow(int* width, int* height);

// Shows the frame drawn since the last swap, at the pace.
void SaverSwapBuffers();

// Releases the context and the connection (and the hack's own window); the host's window stays.
void SaverCloseWindow();

// x11_display_linux.cpp -- a window's place on SDL's own connection (SDL_GetWindowWMInfo), so
// that it comes in order with SDL's own requests; RandR on a connection of its own: asked for on
// SDL's connection, the announcements stop once SDL has changed a mode or handled one of them
// (SDL 2.26 asks for the ones it wants there itself), and asking again each time makes the
// server announce its state anew, without end.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "platform/sdl/x11_display.h"

namespace {

struct X11Window {
  Display* display = nullptr;
  Window window = 0;
};

bool AsX11(SDL_Window* window, X11Window* x11) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
    return false;
  *x11 = X11Window{info.info.x11.display, info.info.x11.window};
  return true;
}

// A window manager that follows the desktop conventions names a window of its own on the root
// window; SDL asks it for fullscreen, and it alone answers.
bool WindowManagerRuns(Display* display) {
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* value = nullptr;
  bool named = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                  XA_WINDOW, &type, &format, &count, &after, &value) == Success &&
               type == XA_WINDOW && count == 1;
  if (value) XFree(value);
  return named;
}

// RandR's first event number on this connection; -1 without RandR.
int RandrEventBase(Display* display) {
  int events = 0, errors = 0;
  return XRRQueryExtension(display, &events, &errors) ? events : -1;
}

double ModeRate(const XRRModeInfo& mode) {
  double lines = double(mode.vTotal);
  if (mode.modeFlags & RR_DoubleScan) lines *= 2;
  if (mode.modeFlags & RR_Interlace) lines /= 2;
  if (mode.hTotal == 0 || lines <= 0) return 0;
  return double(mode.dotClock) / (double(mode.hTotal) * lines);
}

double RateOfCrtcAt(Display* display, XRRScreenResources* screen, int x, int y) {
  double rate = 0;
  for (int c = 0; c < screen->ncrtc && rate == 0; ++c) {
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, screen, screen->crtcs[c]);
    if (!crtc) continue;
    bool holds = crtc->mode != None && x >= crtc->x && y >= crtc->y &&
                 x < crtc->x + int(crtc->width) && y < crtc->y + int(crtc->height);
    for (int m = 0; holds && m < screen->nmode; ++m)
      if (screen->modes[m].id == crtc->mode) rate = ModeRate(screen->modes[m]);
    XRRFreeCrtcInfo(crtc);
  }
  return rate;
}

Display* watcher = nullptr;
int watcherEvents = -1;  // RandR's first event number there

}  // namespace

void CoverDisplayWithoutWindowManager(SDL_Window* window, const SDL_Rect& display) {
  X11Window x11;
  if (!AsX11(window, &x11) || WindowManagerRuns(x11.display)) return;
  XMoveResizeWindow(x11.display, x11.window, display.x, display.y, unsigned(display.w),
                    unsigned(display.h));
  XRaiseWindow(x11.display, x11.window);
  XFlush(x11.display);
}

bool WatchMonitorModes() {
  if (watcher) return true;
  watcher = XOpenDisplay(nullptr);
  if (!watcher) return false;
  watcherEvents = RandrEventBase(watcher);
  if (watcherEvents < 0) {
    StopWatchingMonitorModes();
    return false;
  }
  XRRSelectInput(watcher, DefaultRootWindow(watcher),
                 RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  XFlush(watcher);
  return true;
}

void StopWatchingMonitorModes() {
  if (watcher) XCloseDisplay(watcher);
  watcher = nullptr;
}

bool MonitorModesChanged() {
  bool changed = false;
  while (watcher && XPending(watcher)) {
    XEvent event;
    XNextEvent(watcher, &event);
    changed = changed || event.type == watcherEvents + RRScreenChangeNotify ||
              event.type == watcherEvents + RRNotify;
  }
  return changed;
}

double MonitorRefreshRateAt(int x, int y) {
  if (!watcher) return 0;
  XRRScreenResources* screen = XRRGetScreenResourcesCurrent(watcher, DefaultRootWindow(watcher));
  if (!screen) return 0;
  double rate = RateOfCrtcAt(watcher, screen, x, y);
  XRRFreeScreenResources(screen);
  return rate;
}

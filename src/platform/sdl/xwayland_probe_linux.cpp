// xwayland_probe_linux.cpp -- asks the X server itself, on a short connection of its own (SDL
// keeps its own connection to itself). Xwayland is known by either of two marks, so that old and
// new releases are both found: the XWAYLAND extension (Xwayland 23.1 and later) and the names of
// its RandR outputs, "XWAYLAND0", "XWAYLAND1", ... (every release; no X server on hardware names
// its outputs so).
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>

#include "platform/sdl/xwayland_probe.h"

namespace {

bool HasXwaylandExtension(Display* display) {
  int opcode = 0, event = 0, error = 0;
  return XQueryExtension(display, "XWAYLAND", &opcode, &event, &error);
}

bool HasXwaylandOutput(Display* display) {
  int event = 0, error = 0;
  if (!XRRQueryExtension(display, &event, &error)) return false;
  XRRScreenResources* screen = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
  if (!screen) return false;
  bool found = false;
  for (int i = 0; i < screen->noutput && !found; ++i) {
    XRROutputInfo* output = XRRGetOutputInfo(display, screen, screen->outputs[i]);
    if (!output) continue;
    found = output->name && std::strncmp(output->name, "XWAYLAND", 8) == 0;
    XRRFreeOutputInfo(output);
  }
  XRRFreeScreenResources(screen);
  return found;
}

}  // namespace

bool ServedByXwayland() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  bool xwayland = HasXwaylandExtension(display) || HasXwaylandOutput(display);
  XCloseDisplay(display);
  return xwayland;
}

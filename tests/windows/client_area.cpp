// client_area.cpp -- plain Xlib, kept apart from the tests: its macros clash with GoogleTest's.
#include "windows/client_area.h"

#include <X11/Xlib.h>

ClientArea Locate(const std::string& displayName, unsigned long id) {
  ClientArea area;
  Display* display = XOpenDisplay(displayName.c_str());
  if (!display) return area;
  Window root, child;
  int x, y;
  unsigned width, height, border, depth;
  if (XGetGeometry(display, id, &root, &x, &y, &width, &height, &border, &depth) &&
      XTranslateCoordinates(display, id, root, 0, 0, &area.x, &area.y, &child)) {
    area.width = int(width);
    area.height = int(height);
  }
  XCloseDisplay(display);
  return area;
}

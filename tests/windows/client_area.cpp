// client_area.cpp -- plain Xlib, kept apart from the tests: its macros clash with GoogleTest's.
#include "windows/client_area.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

ClientArea Locate(const std::string& displayName, unsigned long id) {
  ClientArea area;
  Display* display = XOpenDisplay(displayName.c_str());
  if (!display) return area;
  Window root, child;
  int x, y;
  unsigned width, height, border, depth;
  // XGetGeometry's position is relative to the parent, which may be a window manager's frame.
  // Translating the window's own corner (0, 0) to the root gives the place on the screen. If
  // either call fails, the size stays 0x0.
  if (XGetGeometry(display, id, &root, &x, &y, &width, &height, &border, &depth) &&
      XTranslateCoordinates(display, id, root, 0, 0, &area.x, &area.y, &child)) {
    area.width = int(width);
    area.height = int(height);
  }
  XCloseDisplay(display);
  return area;
}

namespace {

// The property's 32-bit items, which Xlib hands out as longs.
std::vector<unsigned long> ReadCardinals(Display* display, unsigned long id, const char* name) {
  std::vector<unsigned long> items;
  // True means look up only: a name that no client has interned gives None, and so an empty
  // result.
  Atom property = XInternAtom(display, name, True);
  if (property == None) return items;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, id, property, 0, 1 << 20, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data && format == 32) {
    // For format 32 Xlib fills an array of longs, 8 bytes each on 64-bit Linux, so reading it as
    // uint32_t would split the items.
    const unsigned long* values = reinterpret_cast<const unsigned long*>(data);
    items.assign(values, values + count);
  }
  if (data) XFree(data);
  return items;
}

}  // namespace

std::vector<WindowIcon> ReadWindowIcons(const std::string& displayName, unsigned long id) {
  std::vector<WindowIcon> icons;
  Display* display = XOpenDisplay(displayName.c_str());
  if (!display) return icons;
  std::vector<unsigned long> items = ReadCardinals(display, id, "_NET_WM_ICON");
  XCloseDisplay(display);
  // Each picture: width, height, then width x height pixels.
  for (size_t at = 0; at + 2 <= items.size();) {
    WindowIcon icon;
    icon.width = int(items[at]);
    icon.height = int(items[at + 1]);
    size_t pixels = size_t(icon.width) * size_t(icon.height);
    at += 2;
    // An empty or cut-off picture ends the reading; those before it are kept.
    if (pixels == 0 || at + pixels > items.size()) break;
    for (size_t i = 0; i < pixels; ++i) icon.argb.push_back(uint32_t(items[at + i]));
    at += pixels;
    icons.push_back(icon);
  }
  return icons;
}

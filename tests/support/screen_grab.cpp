// screen_grab.cpp -- XGetImage of the root window or of one window.
#include "support/screen_grab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fstream>

int ScreenGrab::LongestWhiteRun(int* rows, int* firstRow, int* firstX) const {
  int best = 0, count = 0, bestRow = -1, bestX = -1;
  for (int y = 0; y < height; ++y) {
    int longest = 0, start = 0;
    for (int x = 0, run = 0; x < width; ++x) {
      run = (at(x, y) & 0xFFFFFF) == 0xFFFFFF ? run + 1 : 0;
      if (run > longest) {
        longest = run;
        start = x - run + 1;
      }
    }
    if (longest > best + 2) {
      best = longest;
      count = 1;
      bestRow = y;
      bestX = start;
    } else if (longest >= best - 2 && longest > 0) {
      ++count;
    }
  }
  if (rows) *rows = count;
  if (firstRow) *firstRow = bestRow;
  if (firstX) *firstX = bestX;
  return best;
}

namespace {

// A window that has gone gives an error, which must not end the test.
int IgnoreErrors(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

bool GrabScreen(const std::string& name, ScreenGrab* grab) {
  return GrabWindow(name, 0, grab);
}

bool GrabWindow(const std::string& name, unsigned long window, ScreenGrab* grab) {
  Display* display = XOpenDisplay(name.c_str());
  if (!display) return false;
  XSetErrorHandler(IgnoreErrors);
  Window drawable = window ? Window(window) : DefaultRootWindow(display);
  XWindowAttributes attributes{};
  XImage* image = nullptr;
  if (XGetWindowAttributes(display, drawable, &attributes))
    image =
        XGetImage(display, drawable, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  bool ok = image != nullptr;
  if (ok) {
    grab->width = attributes.width;
    grab->height = attributes.height;
    grab->pixels.resize(size_t(grab->width) * grab->height);
    for (int y = 0; y < grab->height; ++y)
      for (int x = 0; x < grab->width; ++x)
        grab->pixels[size_t(y) * grab->width + x] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return ok;
}

void SaveGrab(const ScreenGrab& grab, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << grab.width << " " << grab.height << "\n255\n";
  for (uint32_t p : grab.pixels) {
    char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
    out.write(rgb, 3);
  }
}

// screen_grab.cpp -- XGetImage of the root window or of one window.
#include "support/screen_grab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

// Scans each row for its longest white run and keeps a best length across rows. The reported row
// and x belong to the row that last set that best; both are -1 if none did. Null outputs are
// skipped.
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
    // A row replaces the best only when it is more than two pixels longer, which also restarts the
    // count. Row runs of 10, 12 and 13 give a best of 10, a count of 2 at the second row, then a
    // best of 13 with a count of 1.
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

// Opens a connection of its own for each grab and closes it again. The grab is written only on
// success, so after a failure it still holds the earlier picture.
bool GrabWindow(const std::string& name, unsigned long window, ScreenGrab* grab) {
  Display* display = XOpenDisplay(name.c_str());
  if (!display) return false;
  // Xlib's default handler exits the process on an error such as BadWindow. The handler is set for
  // the whole process, not just this connection, and remains set after the return.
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
    // XGetPixel deals with the image's byte order and pixel size. The mask drops anything above
    // the 24 colour bits, such as the alpha of a 32-bit window.
    for (int y = 0; y < grab->height; ++y)
      for (int x = 0; x < grab->width; ++x)
        grab->pixels[size_t(y) * grab->width + x] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return ok;
}

// PPM's binary form takes rows from the top and three bytes per pixel, the order the grab already
// has; each cast keeps the low eight bits of its shifted value.
void SaveGrab(const ScreenGrab& grab, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << grab.width << " " << grab.height << "\n255\n";
  for (uint32_t p : grab.pixels) {
    char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
    out.write(rgb, 3);
  }
}

bool ShowsFrameAt(const ScreenGrab& grab, const Placement& place, std::string* seen) {
  int rows = 0, firstRow = 0, firstX = 0;
  int run = grab.LongestWhiteRun(&rows, &firstRow, &firstX);
  bool litOutside = false;
  // Every third row is sampled, but every column in it. One column of slack is left on each side:
  // for a frame 800 wide at x = 100, columns 0 to 98 and 901 onwards must be black.
  for (int y = 0; y < grab.height && !litOutside; y += 3)
    for (int x = 0; x < grab.width; ++x)
      if ((x < place.x - 1 || x > place.x + place.rectWidth) && (grab.at(x, y) & 0xFFFFFF) != 0)
        litOutside = true;
  *seen = "rules " + std::to_string(run) + " px from x = " + std::to_string(firstX) + " in " +
          std::to_string(grab.width) + "x" + std::to_string(grab.height) +
          (litOutside ? ", lit outside the frame" : "");
  return std::abs(run - place.rectWidth) <= 1 && std::abs(firstX - place.x) <= 1 && !litOutside;
}

// Polls about every 100 ms until the frame fits or the time is up. *seen is written only for grabs
// of the right size, so it keeps its old text if there was none.
bool WaitForFrame(const std::string& display, unsigned long window, const Placement& place,
                  double timeoutSeconds, std::string* seen) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  ScreenGrab grab;
  while (std::chrono::steady_clock::now() < deadline) {
    // The order matters: the size is read only after a successful grab, and the frame is judged
    // only once the size is right.
    if (GrabWindow(display, window, &grab) && grab.width == place.width &&
        grab.height == place.height && ShowsFrameAt(grab, place, seen))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The grab is empty if no attempt succeeded; otherwise it holds the last picture that could be
  // read.
  if (!grab.pixels.empty()) SaveGrab(grab, "/tmp/keldrovan-frame-failure.ppm");
  return false;
}

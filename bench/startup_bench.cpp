// startup_bench.cpp -- from process start to the first frame on the screen: the real keldrovan
// against first_frame_window, which only opens the same window and context and swaps once.
//
// Both run fullscreen in a private Xvfb of 800x600x16. "On the screen" is seen from outside,
// as a viewer would: the screen's pixel row y = 50 is read with XGetImage until it is white
// across its whole width. The intro's first frame has its top white rule there; the baseline's
// frame is all white; the server's own background is a black-and-white weave, never a white row.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench_table.h"
#include "support/process.h"
#include "support/xvfb_server.h"

namespace {

constexpr int kRuns = 7;  // of each program, taking turns
constexpr int kWatchedRow = 50;
constexpr double kTimeoutSeconds = 30;

bool RowIsWhite(Display* display) {
  Window root = DefaultRootWindow(display);
  XImage* row = XGetImage(display, root, 0, kWatchedRow, 800, 1, AllPlanes, ZPixmap);
  if (!row) return false;
  unsigned long white = WhitePixel(display, DefaultScreen(display));
  bool allWhite = true;
  for (int x = 0; x < 800 && allWhite; ++x) allWhite = XGetPixel(row, x, 0) == white;
  XDestroyImage(row);
  return allWhite;
}

// Seconds from just before the fork to the frame on the screen; negative when none came.
double TimeToFirstFrame(Display* display, const XvfbServer& x, const std::string& program) {
  ProcessOptions options;
  options.argv = {BuildPath(program)};
  options.cwd = BuildPath("data");
  options.env = {x.envEntry(), "SDL_AUDIODRIVER=dummy", "KELDROVAN_NO_PACING=1"};
  double start = Now();
  RunningProcess process = StartProcess(options);
  double seen = -1;
  while (Now() - start < kTimeoutSeconds && ProcessAlive(process)) {
    if (RowIsWhite(display)) {
      seen = Now() - start;
      break;
    }
  }
  kill(process.pid, SIGTERM);  // a close request, as Ctrl+C in a terminal
  WaitProcess(process, 10);
  while (RowIsWhite(display)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return seen;
}

}  // namespace

int main() {
  XvfbServer x("800x600x16");
  Display* display = x.ok() ? XOpenDisplay(x.display().c_str()) : nullptr;
  if (!display) {
    std::fprintf(stderr, "startup_bench: no Xvfb\n");
    return 1;
  }
  std::vector<double> intro, minimal;
  for (int run = 0; run < kRuns; ++run) {
    intro.push_back(TimeToFirstFrame(display, x, "keldrovan"));
    minimal.push_back(TimeToFirstFrame(display, x, "first_frame_window"));
    if (intro.back() < 0 || minimal.back() < 0) {
      std::fprintf(stderr, "startup_bench: no first frame came within %.0f s\n", kTimeoutSeconds);
      XCloseDisplay(display);
      return 1;
    }
  }
  XCloseDisplay(display);
  double introMedian = Median(intro), minimalMedian = Median(minimal);
  PrintRow(Format("start-up to first frame, median of %d", kRuns),
           Format("%.1f ms (keldrovan)", introMedian * 1e3),
           Format("%.1f ms (window + one swap)", minimalMedian * 1e3), introMedian / minimalMedian);
  PrintNote(
      "fullscreen in Xvfb 800x600x16, dummy sound; seen when screen row 50 turns white "
      "(XGetImage)");
  return 0;
}

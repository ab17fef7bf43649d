// present_cost_bench.cpp -- what a frame costs fullscreen at a 1920x1080 desktop's own resolution,
// the frame scaled into the centred 1440x1080 rectangle, against the same frame in an 800x600
// window on the same server; what the scaling itself adds to the drawing of the frame; and at a
// 3840x2160 desktop, the one nearest-neighbour pass against the two passes of the smaller factors.
// Each server has a window manager (openbox), as a user's desktop has: without one the
// fullscreen window is not given the desktop's size.
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_intro.h"
#include "bench_table.h"
#include "shell/intro_app.h"
#include "support/xvfb_server.h"

namespace {

constexpr int kFrames = 600;  // timed frames of each kind in each round
constexpr int kRounds = 3;    // the two windows take turns, so drift hits both
constexpr int kWarmUpFrames = 60;

bool Open(bool fullscreen) {
  if (!app.OpenIntroWindow(kWindowTitle, kScreenWidth, kScreenHeight, kScreenBits, fullscreen,
                           IntroWindowProc))
    return false;
  DrainMessages();  // the size the window really has
  return true;
}

// Times one frame as the loop shows it: drawn, presented where it must be, swapped.
double ShownFrame() {
  double start = Now();
  app.RenderFrame();
  app.PresentFrame();
  PlatformSwapBuffers(app.hDC);
  return Now() - start;
}

// Times one frame drawn to the end (glFinish), with or without its scaling, and no swap.
double FinishedFrame(bool present) {
  double start = Now();
  app.RenderFrame();
  if (present) app.PresentFrame();
  glFinish();
  return Now() - start;
}

struct Times {
  std::vector<double> window, desktop;        // shown frames
  std::vector<double> drawn, drawnAndScaled;  // finished frames at the desktop's resolution
};

bool MeasureRound(Times* times) {
  if (!Open(false)) return false;
  for (int i = 0; i < kWarmUpFrames; ++i) ShownFrame();
  for (int i = 0; i < kFrames; ++i) times->window.push_back(ShownFrame());
  app.CloseIntroWindow();
  if (!Open(true) || !app.drawThroughPresenter) return false;
  for (int i = 0; i < kWarmUpFrames; ++i) ShownFrame();
  for (int i = 0; i < kFrames; ++i) times->desktop.push_back(ShownFrame());
  for (int i = 0; i < kFrames; ++i) {
    times->drawn.push_back(FinishedFrame(false));
    times->drawnAndScaled.push_back(FinishedFrame(true));
  }
  app.CloseIntroWindow();
  return true;
}

// Times one frame drawn and scaled by the given presenter, to glFinish.
double FrameScaledBy(FramePresenter& presenter) {
  double start = Now();
  app.RenderFrame();
  presenter.Present();
  glFinish();
  return Now() - start;
}

struct LargeTimes {
  std::vector<double> drawn, onePass, twoPasses;
};

// The intro's presenter scales in one pass at this size; a second one on the same context in
// the two passes. The three kinds of frame take turns.
bool MeasureLargeRound(LargeTimes* times) {
  if (!Open(true) || !app.drawThroughPresenter || !app.presenter.exact) return false;
  FramePresenter twoPasses{};
  if (!twoPasses.Start(kScreenWidth, kScreenHeight, app.presenter.drawableWidth,
                       app.presenter.drawableHeight, PresentScaling::kTwoPasses))
    return false;
  for (int i = 0; i < kWarmUpFrames; ++i) ShownFrame();
  for (int i = 0; i < kFrames; ++i) {
    times->drawn.push_back(FinishedFrame(false));
    times->onePass.push_back(FrameScaledBy(app.presenter));
    times->twoPasses.push_back(FrameScaledBy(twoPasses));
  }
  twoPasses.Stop();
  app.CloseIntroWindow();
  return true;
}

// A private Xvfb of the given screen with openbox, for SDL to open; the video system is started
// afresh on it.
bool UseServer(XvfbServer& server) {
  if (!server.ok()) {
    std::fprintf(stderr, "present_cost_bench: no Xvfb\n");
    return false;
  }
  setenv("DISPLAY", server.display().c_str(), 1);
  return true;
}

// Rounds of one kind on a private Xvfb of the given screen ("WxHxD") with openbox.
template <typename T>
bool MeasureOn(const char* screen, bool (*round)(T*), T* times) {
  XvfbServer server(screen, true);
  if (!UseServer(server)) return false;
  for (int i = 0; i < kRounds; ++i) {
    if (!round(times)) {
      std::fprintf(stderr, "present_cost_bench: the intro's window did not open on %s\n", screen);
      return false;
    }
  }
  PlatformShutdown();
  return true;
}

}  // namespace

int main() {
  setenv("KELDROVAN_NO_PACING", "1", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  unsetenv("SDL_VIDEODRIVER");
  app.fullscreenChoice = FullscreenChoice::kDesktop;
  app.InitStars();
  Times times;
  LargeTimes large;
  if (!MeasureOn("1920x1080x24", MeasureRound, &times) ||
      !MeasureOn("3840x2160x24", MeasureLargeRound, &large))
    return 1;

  double window = Median(times.window), desktop = Median(times.desktop);
  PrintRow(Format("frame: 1920x1080 desktop fullscreen"), Format("%.3f ms", desktop * 1e3),
           Format("%.3f ms (800x600 window)", window * 1e3), desktop / window);
  double drawn = Median(times.drawn), scaled = Median(times.drawnAndScaled);
  PrintRow("frame: its scaling to 1440x1080", Format("%.3f ms", (scaled - drawn) * 1e3),
           Format("%.3f ms (drawing the frame)", drawn * 1e3), (scaled - drawn) / drawn);
  double drawnLarge = Median(large.drawn);
  double onePass = Median(large.onePass) - drawnLarge;
  double twoPasses = Median(large.twoPasses) - drawnLarge;
  PrintRow("frame: its scaling to 2880x2160", Format("%.3f ms (one pass)", onePass * 1e3),
           Format("%.3f ms (two passes)", twoPasses * 1e3), onePass / twoPasses);
  PrintNote(
      Format("Xvfb 1920x1080x24 and 3840x2160x24 with openbox, Mesa, unpaced, medians of %d "
             "frames; the scaling is the frame drawn with and without it, each to glFinish "
             "(%.3f ms drawing the frame at 3840x2160)",
             kRounds * kFrames, drawnLarge * 1e3));
  return 0;
}

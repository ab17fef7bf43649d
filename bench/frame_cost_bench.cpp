// frame_cost_bench.cpp -- what one frame of the intro costs over the bare minimum a frame costs in
// the same context: RenderFrame + swap against glClear + swap, each timed frame by frame.
#include <GL/gl.h>

#include <cstdio>
#include <vector>

#include "bench_intro.h"
#include "bench_table.h"
#include "shell/intro_app.h"
#include "support/allocation_counter.h"

namespace {

constexpr int kFrames = 2000;       // timed frames of each kind
constexpr int kBlock = 100;         // the two kinds take turns in blocks, so drift hits both
constexpr int kWarmUpFrames = 100;  // shaders compiled, textures resident, caches warm

struct FrameTimes {
  std::vector<double> floor;
  std::vector<double> intro;
  AllocationCounts allocations;  // on this thread inside RenderFrame during the timed frames
};

void FloorFrame() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  PlatformSwapBuffers(app.hDC);
}

void IntroFrame(AllocationCounts* allocations) {
  StartCountingAllocations();
  app.RenderFrame();
  AllocationCounts counts = StopCountingAllocations();
  allocations->total += counts.total;
  allocations->own += counts.own;
  PlatformSwapBuffers(app.hDC);
}

void TimeFloorBlock(std::vector<double>* times) {
  for (int i = 0; i < kBlock; ++i) {
    double start = Now();
    FloorFrame();
    times->push_back(Now() - start);
  }
}

void TimeIntroBlock(std::vector<double>* times, AllocationCounts* allocations) {
  for (int i = 0; i < kBlock; ++i) {
    double start = Now();
    IntroFrame(allocations);
    times->push_back(Now() - start);
  }
}

FrameTimes MeasureFrames() {
  AllocationCounts ignored;
  for (int i = 0; i < kWarmUpFrames; ++i) {
    FloorFrame();
    IntroFrame(&ignored);
  }
  FrameTimes times;
  for (int done = 0; done < kFrames; done += kBlock) {
    TimeFloorBlock(&times.floor);
    TimeIntroBlock(&times.intro, &times.allocations);
  }
  return times;
}

double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? 0 : sum / double(values.size());
}

void PrintTimes(const FrameTimes& times) {
  double intro = Median(times.intro), floor = Median(times.floor);
  PrintRow(Format("frame: RenderFrame + swap, median of %d", kFrames),
           Format("%.3f ms", intro * 1e3), Format("%.3f ms (glClear + swap)", floor * 1e3),
           intro / floor);
  PrintNote(
      Format("the intro's fullscreen 800x600x16 double-buffered window in Xvfb, Mesa, "
             "unpaced; means %.3f / %.3f ms",
             Mean(times.intro) * 1e3, Mean(times.floor) * 1e3));
  PrintRow("memory: our heap allocations in frames", Format("%ld", times.allocations.own),
           Format("0 over %d frames", kFrames), double(times.allocations.own) / kFrames);
  PrintNote(
      Format("malloc/new called by our code inside RenderFrame, per frame; Mesa's own: %.1f "
             "per frame",
             double(times.allocations.total - times.allocations.own) / kFrames));
}

}  // namespace

int main() {
  setenv("KELDROVAN_NO_PACING", "1", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (StartPrivateDisplay().empty() || !StartIntroWindow()) {
    std::fprintf(stderr, "frame_cost_bench: no Xvfb, or the intro's window did not open\n");
    return 1;
  }
  PrintTimes(MeasureFrames());
  StopIntroWindow();
  return 0;
}

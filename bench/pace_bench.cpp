// pace_bench.cpp -- the intro's steps a second on displays of many refresh rates, beside the 60
// it is made for (one step per refresh below 60 Hz): the real binary, paced, fullscreen on a
// private Xorg server whose only 800x600 mode runs at the rate, its swaps counted and timed by the
// preloaded swap counter over five seconds. Xorg takes a configuration of our own only from root.
#include <unistd.h>

#include <string>

#include "bench_table.h"
#include "support/intro_pace.h"
#include "support/temp_dir.h"

namespace {

constexpr double kRates[] = {50, 60, 75, 85, 120, 144, 240};
constexpr double kSettleSeconds = 1.5;
constexpr double kMeasuredSeconds = 5;

// Steps a second at one rate; 0 when the server or the intro did not come up.
double StepsPerSecondAt(double hz) {
  XorgServer x(OnlyModeAt(hz));
  if (!x.ok()) return 0;
  TempDir folder;
  SwapCount counter(folder / "frames");
  if (!counter.ok()) return 0;
  RunningProcess intro = StartProcess(PacedIntroOptions(x.envEntry(), counter));
  Pace pace = MeasurePace(counter, kSettleSeconds, kMeasuredSeconds);
  WaitProcess(intro, 0);
  return pace.stepsPerSecond;
}

}  // namespace

int main() {
  if (geteuid() != 0) {
    PrintNote("pace: skipped, Xorg with a configuration of our own needs root");
    return 0;
  }
  for (double hz : kRates) {
    double target = hz < 60 ? hz : 60;
    double steps = StepsPerSecondAt(hz);
    PrintRow(Format("steps a second at %g Hz", hz), Format("%.2f", steps),
             Format("%g (the intro's target)", target), steps / target);
  }
  PrintNote("pace: the real intro on Xorg's dummy driver, its swaps timed over 5 s");
  return 0;
}

// intro_pace.h -- the real intro's pace, seen from outside: started as a user starts it (paced)
// with the swap counter preloaded, on a private Xorg server whose only 800x600 mode runs at a
// given rate, and its steps a second measured from the swaps' own times.
#pragma once

#include <string>
#include <vector>

#include "support/process.h"
#include "support/swap_count.h"
#include "support/xorg_server.h"

// The command line run on `cores` of the processors this process may use (taskset), as a machine
// of that many cores runs it.
std::vector<std::string> OnCores(const std::vector<std::string>& argv, int cores);

// The intro in the data folder, paced, on the given display, with the counter preloaded.
ProcessOptions PacedIntroOptions(const std::string& displayEnv, const SwapCount& counter);

// What the swap counter saw over a stretch of frames.
struct Pace {
  double stepsPerSecond = 0;      // swaps a second: one step each where the frames keep the pace
  std::vector<double> intervals;  // seconds between successive swaps
  // The steps a second the frames showed, as the intro told the counter: the slope of the steps
  // against the times the frames began (when the swap before returned, and the intro decided the
  // step), fitted over all the frames. Against the swaps' own times a frame's drawing, long and
  // uneven where frames are few, would weigh on each step's time.
  double shownStepsPerSecond = 0;
  // That slope's standard error: how far, in steps a second, the frames' scatter about the line
  // leaves it uncertain. Frames that come late by varying amounts, as on a busy machine, or few
  // of them widen it.
  double shownStepsError = 0;
  bool wholeSteps = true;  // every frame a later step than the one before
};

// Waits settleSeconds, then measures over measuredSeconds; the swaps' own times bound the stretch.
Pace MeasurePace(const SwapCount& counter, double settleSeconds, double measuredSeconds);

// The frames a second the intro draws unpaced (KELDROVAN_NO_PACING=1) on the given display, its
// swaps counted in counterPath, over two seconds after its first frame: how fast this machine
// draws it, for a pace that was missed to be judged by. 0 when it drew nothing.
double UnpacedFramesPerSecond(const std::string& displayEnv, const std::string& counterPath);

// intro_pace.cpp -- starting the paced intro and timing its swaps.
#include "support/intro_pace.h"

#include <chrono>
#include <thread>

ProcessOptions PacedIntroOptions(const std::string& displayEnv, const SwapCount& counter) {
  ProcessOptions options;
  options.argv = {BuildPath("keldrovan")};
  options.cwd = BuildPath("data");
  options.env = counter.env();
  options.env.push_back(displayEnv);
  options.env.push_back("SDL_AUDIODRIVER=dummy");
  options.unsetEnv = {"KELDROVAN_NO_PACING"};
  return options;
}

Pace MeasurePace(const SwapCount& counter, double settleSeconds, double measuredSeconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds));
  uint64_t first = counter.frames();
  std::this_thread::sleep_for(std::chrono::duration<double>(measuredSeconds));
  uint64_t last = counter.frames();
  Pace pace;
  if (first < 1 || last <= first + 1) return pace;
  --first, --last;  // the last swaps made, whose times are written
  double seconds = counter.swapTime(last) - counter.swapTime(first);
  pace.stepsPerSecond = seconds > 0 ? double(last - first) / seconds : 0;
  for (uint64_t frame = first + 1; frame <= last; ++frame)
    pace.intervals.push_back(counter.swapTime(frame) - counter.swapTime(frame - 1));
  return pace;
}

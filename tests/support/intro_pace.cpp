// intro_pace.cpp -- starting the paced intro and timing its swaps.
#include "support/intro_pace.h"

#include <sched.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <thread>

// Puts taskset in front of the command with the first allowed cores. If the process may use cores
// 0, 2 and 3 and two are asked for, the list is "0,2". A failed affinity query leaves found at 0,
// and the command then comes back unchanged.
std::vector<std::string> OnCores(const std::vector<std::string>& argv, int cores) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  std::string list;
  int found = 0;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE && found < cores; ++cpu) {
      if (!CPU_ISSET(cpu, &allowed)) continue;
      list += (found++ ? "," : "") + std::to_string(cpu);
    }
  }
  if (found < cores) return argv;  // a smaller machine: it runs on what it has
  std::vector<std::string> pinned = {"taskset", "-c", list};
  pinned.insert(pinned.end(), argv.begin(), argv.end());
  return pinned;
}

ProcessOptions PacedIntroOptions(const std::string& displayEnv, const SwapCount& counter) {
  ProcessOptions options;
  options.argv = {BuildPath("keldrovan")};
  options.cwd = BuildPath("data");
  options.env = counter.env();
  options.env.push_back(displayEnv);
  options.env.push_back("SDL_AUDIODRIVER=dummy");
  // Drops a setting that the tests' own environment might pass on, which would turn the pacing
  // off.
  options.unsetEnv = {"KELDROVAN_NO_PACING"};
  return options;
}

Pace MeasurePace(const SwapCount& counter, double settleSeconds, double measuredSeconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds));
  uint64_t first = counter.frames();
  std::this_thread::sleep_for(std::chrono::duration<double>(measuredSeconds));
  uint64_t last = counter.frames();
  Pace pace;
  // At least two new swaps are needed: with a single interval the divisor of the slope below, n *
  // stt - st * st, would be 0.
  if (first < 1 || last <= first + 1) return pace;
  // Counts become indices here: counts of 100 and 400 give swaps 99 to 399, which is 300
  // intervals.
  --first, --last;  // the last swaps made, whose times are written
  double seconds = counter.swapTime(last) - counter.swapTime(first);
  pace.stepsPerSecond = seconds > 0 ? double(last - first) / seconds : 0;
  for (uint64_t frame = first + 1; frame <= last; ++frame) {
    pace.intervals.push_back(counter.swapTime(frame) - counter.swapTime(frame - 1));
    // One swap whose step is not above the step before it clears this for the whole measurement.
    pace.wholeSteps &= counter.swapStep(frame) > counter.swapStep(frame - 1);
  }
  // Each frame's step against when the frame began: when the swap before it returned.
  auto began = [&](uint64_t frame) {
    return counter.swapReturnTime(frame - 1) - counter.swapReturnTime(first);
  };
  // Sums for a least-squares line of step against time, whose slope is steps per second. Steps 10,
  // 11 and 12 at 0, 0.02 and 0.04 s give (2.1 - 1.98) / (0.006 - 0.0036) = 50. Every frame weighs
  // in, not just the first and last.
  double n = 0, st = 0, ss = 0, stt = 0, sts = 0;
  for (uint64_t frame = first + 1; frame <= last; ++frame) {
    double t = began(frame), step = double(counter.swapStep(frame));
    n += 1, st += t, ss += step, stt += t * t, sts += t * step;
  }
  double slope = (n * sts - st * ss) / (n * stt - st * st);
  pace.shownStepsPerSecond = slope;
  // The fit's standard error, from how far the steps lie off the fitted line.
  double intercept = (ss - slope * st) / n, squares = 0;
  for (uint64_t frame = first + 1; frame <= last; ++frame) {
    double off = double(counter.swapStep(frame)) - (intercept + slope * began(frame));
    squares += off * off;
  }
  double spread = stt - st * st / n;
  // A line takes up two degrees of freedom, hence n - 2. Two points always lie exactly on their
  // line and say nothing about the error, so the field then keeps its initial value.
  if (n > 2 && spread > 0) pace.shownStepsError = std::sqrt(squares / (n - 2) / spread);
  return pace;
}

double UnpacedFramesPerSecond(const std::string& displayEnv, const std::string& counterPath) {
  SwapCount counter(counterPath);
  if (!counter.ok()) return 0;
  ProcessOptions options = PacedIntroOptions(displayEnv, counter);
  // The paced options list this same variable for removal, so that list is emptied before the
  // variable is set.
  options.unsetEnv.clear();
  options.env.push_back("KELDROVAN_NO_PACING=1");
  RunningProcess intro = StartProcess(options);
  // Waits for the first swap so that start-up time stays out of the measurement. If none comes
  // within 30 seconds, MeasurePace still runs and the process is still ended below.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (counter.frames() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Pace pace = MeasurePace(counter, 0.5, 2);
  kill(intro.pid, SIGTERM);  // ends it as a user's Ctrl+C would, the desktop's mode given back
  WaitProcess(intro, 10);
  return pace.stepsPerSecond;
}

// pacing_clock.cpp -- the clock the desktop ports pace by: the monotonic clock and a sleep.
#include <chrono>
#include <thread>

#include "platform/platform_common.h"

double PacingClockNow() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

void SleepUntil(double time) {
  double left = time - PacingClockNow();
  if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
}

// platform_common.h -- what every port of platform.h does the same way: the tests' seams (the
// failing step, the idle hook), and frame pacing for drivers without vsync. Portable: no system
// header, so each port calls the one copy here.
#pragma once

#include <chrono>

#include "platform/platform.h"

// Reads KELDROVAN_FAIL_STEP ("register-class", "get-dc", ...) unless a test has named a step
// through PlatformFailStep already; only the first call reads. Each port calls it when the instance
// is asked for.
void ReadFailStepFromEnvironment();

// True when the given creation step is the one that is to fail.
bool StepFails(PlatformStep step);

// Writes a box's text to standard error before the box is shown, so that it is on record even
// where nobody sees the box (no display, a program started from a script).
void EchoBoxText(const char* text);

// Runs the test's idle hook, if one is set: each port calls it when its queue is empty.
void RunIdleHook();

// KELDROVAN_NO_PACING asks for frames as fast as the GPU goes: no vsync and no waiting.
bool PacingDisabled();

// Waits out the display's refresh when the driver has no vsync, so a frame still lasts one
// refresh. Off until started.
struct FramePacer {
  using Clock = std::chrono::steady_clock;
  bool on;
  Clock::duration period;
  Clock::time_point nextSwap;

  // refreshHz <= 0 means the display did not say: 60 Hz is assumed.
  void Start(int refreshHz);
  void Stop() { on = false; }
  // Called after every swap.
  void WaitForNextRefresh();
};

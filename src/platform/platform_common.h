// platform_common.h -- what every port of platform.h does the same way: the failing-step seam
// read from the environment, and frame pacing for drivers without vsync. Portable: no system
// header, so each port calls the one copy here.
#pragma once

#include <chrono>

#include "platform/platform.h"

// The step named by KELDROVAN_FAIL_STEP ("register-class", "get-dc", ...); kStepNone when it
// is unset or names no step.
PlatformStep FailStepFromEnvironment();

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

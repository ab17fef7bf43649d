// platform_common.h -- what every port of platform.h does the same way: the tests' seams (the
// failing step, the idle hook), frame pacing and the choice of the display's refresh rate.
// Portable: no system header, so each port calls the one copy here.
#pragma once

#include "platform/platform.h"

// True when the given creation step is the one that is to fail.
bool StepFails(PlatformStep step);

// Writes a box's text to standard error before the box is shown, so that it is on record even
// where nobody sees the box (no display, a program started from a script).
void EchoBoxText(const char* text);

// Runs the test's idle hook, if one is set: each port calls it when its queue is empty.
void RunIdleHook();

// KELDROVAN_NO_PACING set to anything but empty or "0" asks for frames as fast as the GPU goes:
// no vsync and no waiting.
bool PacingDisabled();

// How the frames on a display of a given refresh rate are paced. The intro moves one step per
// frame and is made for 60 steps a second; a display of another rate must not change its speed.
struct PacingPlan {
  int swapInterval;       // refreshes each frame is shown for where the driver applies it
  double refreshSeconds;  // one refresh of the display as the plan assumes it
  double stepSeconds;     // the time each step is due after the one before, when paced by the clock
  bool byClock;           // paced by the clock even when the driver applies the swap interval
};

// The plan for a display of refreshHz (<= 0: the display did not say; 60 Hz is assumed):
// - a whole multiple k of 60 (within 1 %, so 59.94 and 119.88 count): each frame is shown for k
//   refreshes, so the motion stays even;
// - any other rate of 60 Hz or more: 60 steps a second by the clock, each frame shown for the
//   refreshes that fall to it;
// - below 60 Hz: one step per refresh.
PacingPlan PlanPacing(double refreshHz);

// True when the rate is within 1 % of a whole multiple of 60 Hz.
bool IsMultipleOf60Hz(double hz);

// Of the refresh rates a display offers for the intro's mode, the index of the one to switch to:
// a whole multiple of 60 Hz nearest the desktop's own rate; when none is, the desktop's rate;
// else the one nearest 60 Hz. -1 when count is 0. desktopHz <= 0 means unknown (60 assumed).
int ChooseRefreshRate(const double* ratesHz, int count, double desktopHz);

// A hold-up of the frames this long is a pause (the window was minimised, the process stopped),
// not frames too slow for the pace: the schedule starts afresh after it, and the animation goes
// on where it was instead of taking the steps of the pause.
constexpr double kPacingPauseSeconds = 0.5;

// How many steps behind its schedule the pacer still catches up with by showing the next frames
// at once; further behind, the steps due are taken without drawing. The picture may lag the clock
// by up to this many steps at any moment.
constexpr int kCatchUpSteps = 3;

// Paces one window's frames by the plan above. Times are seconds on the port's monotonic clock,
// passed in, so the decisions can be followed with any clock. A driver may accept a swap interval
// and not apply it: the pacer watches the time between swaps, and when frames come faster than
// the refresh allows, it waits out the refreshes itself. What it found out holds for every later
// plan of the same pacer: one context's driver, whatever rates it is planned for.
struct FramePacer {
  bool on;
  PacingPlan plan;
  bool driverPaces;        // the driver's swap interval is believed to hold the frames
  bool driverFoundOut;     // the driver was seen letting frames through faster than it accepted
  double scheduleStart;    // when step 0 of the schedule was due
  long long stepsDue;      // steps of the schedule since scheduleStart the next swap is due at
  double lastSwap;         // when the last swap returned (0 before the first)
  int swapsSeen;           // swaps the driver was to hold, the first few of which are not watched
  int swapsWatched;        // swaps watched since the last full look, over the plans
  double watchedSeconds;   // the time those swaps took
  double expectedSeconds;  // the time their plans' refreshes would have taken

  // Decides the plan; returns the swap interval the port asks the driver for (0 when pacing is
  // off). Pacing stays off until Start.
  int Plan(double refreshHz);
  // The port has asked for the swap interval; intervalAccepted is the driver's answer, believed
  // unless the driver has been found out.
  void Start(bool intervalAccepted, double now);
  // True when the swaps wait for the clock: the port waits until SwapDeadline before each swap.
  bool WaitsForClock() const { return on && (plan.byClock || !driverPaces); }
  double SwapDeadline() const;
  // Called right after every swap.
  void Swapped(double now);
  // Called before a frame is drawn: the steps of the schedule that have fallen due besides the
  // one the frame shows, which the animation takes without drawing them. 0 while the frames keep
  // the schedule, or, where the clock paces them, are only a few steps behind (the next frames go
  // out at once and catch up), and after a pause (the schedule starts afresh).
  long long StepsToSkip(double now);

 private:
  void RestartSchedule(double now);
  long long StepsBehindClock(double now) const;
  long long StepsBehindDriver() const;
  void FollowSchedule(double now);
  void KeepDriverSchedule(double now);
  void WatchDriver(double now, double sinceLastSwap);
};

// How a port asks its driver to hold each frame for `interval` refreshes (0: not at all); true
// when the driver accepted.
using SwapIntervalRequest = bool (*)(int interval);

// What every port does around its buffer swaps, written once: the port measures the refresh rate
// of the display its window is on (its own way) and passes it in, with how it asks its driver for
// a swap interval; the frames are planned for that rate, and planned again whenever the rate
// measured before a swap differs from it (the window moved to another monitor, a mode change).
// A driver found not to hold the frames stays found out until the next context.
struct PacedSwaps {
  FramePacer pacer;
  // The animation's steps the frames have shown since the program started, those taken without
  // drawing included: the step of the frame about to be swapped, once BeforeSwap has counted it.
  unsigned long long steps;
  double pacedHz;  // the rate the plan is for, as the port measured it (0: the display did not say)
  SwapIntervalRequest requestInterval;

  // A context has just been made current on a display of refreshHz.
  void Start(double refreshHz, SwapIntervalRequest request);
  // Before each swap, with the rate measured now: plans again when it has changed, then waits
  // until the swap is due where the clock paces the frames.
  void BeforeSwap(double refreshHz);
  // Right after each swap.
  void AfterSwap();
  // Before each frame is drawn: the steps to take without drawing (FramePacer::StepsToSkip).
  long long StepsToSkip();

 private:
  void PlanFor(double refreshHz);
};

// The rate of a display seen only through its refreshes (a browser's animation frames): the ticks'
// times go in, the rate comes out once the ticks come steadily. Ticks that come unevenly (a
// browser told to ignore vsync) have no rate.
struct RefreshMeter {
  static constexpr int kIntervals = 31;
  double intervals[kIntervals];  // the latest intervals between ticks, a ring
  int count;                     // intervals recorded, up to kIntervals
  int next;
  bool ticked;  // lastTick holds a tick
  double lastTick;

  void Tick(double time);
  // The rate of the median interval when nearly all intervals are within a tenth of it; 0 while
  // there are too few ticks or they come unevenly.
  double SteadyHz() const;
};

// The port's monotonic clock, in seconds (pacing_clock.cpp on the desktop; the web port's own).
double PacingClockNow();
// Waits until the given time of PacingClockNow: the desktop sleeps; the page waits for the
// display's refreshes and goes on at the one nearest the time.
void SleepUntil(double time);

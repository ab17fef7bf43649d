// platform_common.cpp -- the tests' seams and frame pacing shared by every port.
#include "platform/platform_common.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr double kAssumedRefreshHz = 60;
// The intro's animation is made for this many steps a second.
constexpr double kStepsPerSecond = 60;
// How near a rate must be to count as another (59.94 Hz is 60 Hz, 119.88 Hz is 120 Hz).
constexpr double kRateTolerance = 0.01;
// The swaps the pacer leaves out after a start, and how many it then watches at a time; swaps
// that come in less than this share of the refreshes they should have taken come too fast. A
// first glance at fewer swaps finds a driver that does not wait at all.
constexpr int kSettlingSwaps = 4;
constexpr int kWatchedSwaps = 60;
constexpr double kTooFast = 0.95;
constexpr int kGlancedSwaps = 10;
constexpr double kFarTooFast = 0.5;
// The longest interval a refresh meter takes for a refresh, and how near the median interval the
// others must be for the ticks to count as a display's refreshes.
constexpr double kLongestRefresh = 0.25;
constexpr double kSteadyTolerance = 0.1;

constexpr struct {
  const char* name;
  PlatformStep step;
} kSteps[] = {
    {"register-class", kStepRegisterClass},       {"choose-pixel-format", kStepChoosePixelFormat},
    {"create-window", kStepCreateWindow},         {"get-dc", kStepGetDC},
    {"create-context", kStepCreateContext},       {"make-current", kStepMakeCurrent},
    {"check-pixel-format", kStepCheckPixelFormat}};

PlatformStep failingStep = kStepNone;
void (*idleHook)(void*) = nullptr;
void* idleHookUser = nullptr;

constexpr const char* kFailStepVariable = "KELDROVAN_FAIL_STEP";

}  // namespace

// Tests of the real binary name one creation step that is to fail, to show what the user sees
// when that step breaks.
bool PlatformReadFailStep() {
  const char* name = std::getenv(kFailStepVariable);
  if (failingStep != kStepNone || !name || !*name) return true;
  for (const auto& entry : kSteps) {
    if (std::strcmp(entry.name, name) == 0) {
      failingStep = entry.step;
      return true;
    }
  }
  std::string names;
  for (const auto& entry : kSteps) names += std::string(names.empty() ? "" : ", ") + entry.name;
  std::fprintf(stderr, "keldrovan: %s=%s is not understood: name one of the steps %s\n",
               kFailStepVariable, name, names.c_str());
  return false;
}

bool StepFails(PlatformStep step) {
  return failingStep == step;
}

void PlatformFailStep(PlatformStep step) {
  failingStep = step;
}

void PlatformSetIdleHook(void (*hook)(void*), void* user) {
  idleHook = hook;
  idleHookUser = user;
}

void EchoBoxText(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
}

void RunIdleHook() {
  if (idleHook) idleHook(idleHookUser);
}

bool PacingDisabled() {
  const char* value = std::getenv("KELDROVAN_NO_PACING");
  return value && *value && std::strcmp(value, "0") != 0;
}

bool IsMultipleOf60Hz(double hz) {
  double multiple = std::round(hz / kStepsPerSecond);
  return multiple >= 1 &&
         std::fabs(hz - multiple * kStepsPerSecond) <= kRateTolerance * multiple * kStepsPerSecond;
}

PacingPlan PlanPacing(double refreshHz) {
  if (refreshHz <= 0) refreshHz = kAssumedRefreshHz;
  double refresh = 1.0 / refreshHz;
  if (IsMultipleOf60Hz(refreshHz)) {
    int interval = int(std::round(refreshHz / kStepsPerSecond));
    return PacingPlan{interval, refresh, interval * refresh, false};
  }
  if (refreshHz > kStepsPerSecond) return PacingPlan{1, refresh, 1.0 / kStepsPerSecond, true};
  return PacingPlan{1, refresh, refresh, false};  // slower displays show every step once
}

int ChooseRefreshRate(const double* ratesHz, int count, double desktopHz) {
  if (desktopHz <= 0) desktopHz = kAssumedRefreshHz;
  int evenest = -1, atDesktop = -1, nearest60 = -1;
  auto nearer = [&](int i, int best, double target) {
    return best < 0 || std::fabs(ratesHz[i] - target) < std::fabs(ratesHz[best] - target);
  };
  for (int i = 0; i < count; ++i) {
    if (IsMultipleOf60Hz(ratesHz[i]) && nearer(i, evenest, desktopHz)) evenest = i;
    if (std::fabs(ratesHz[i] - desktopHz) <= kRateTolerance * desktopHz &&
        nearer(i, atDesktop, desktopHz))
      atDesktop = i;
    if (nearer(i, nearest60, kStepsPerSecond)) nearest60 = i;
  }
  if (evenest >= 0) return evenest;
  return atDesktop >= 0 ? atDesktop : nearest60;
}

int FramePacer::Plan(double refreshHz) {
  on = false;
  plan = PlanPacing(refreshHz);
  return PacingDisabled() ? 0 : plan.swapInterval;
}

// The last swap stays the one before: a swap just after a new plan is watched over its whole
// interval, not from the moment the plan was made.
void FramePacer::Start(bool intervalAccepted, double now) {
  if (PacingDisabled()) return;
  on = true;
  driverPaces = intervalAccepted && !driverFoundOut;
  RestartSchedule(now);
}

double FramePacer::SwapDeadline() const {
  return scheduleStart + double(stepsDue) * plan.stepSeconds;
}

void FramePacer::Swapped(double now) {
  if (!on) return;
  double sinceLastSwap = now - lastSwap;
  lastSwap = now;
  if (WaitsForClock()) {
    FollowSchedule(now);
  } else {
    KeepDriverSchedule(now);
    WatchDriver(now, sinceLastSwap);
  }
}

long long FramePacer::StepsToSkip(double now) {
  if (!on) return 0;
  if (now - SwapDeadline() > kPacingPauseSeconds) {
    RestartSchedule(now);
    return 0;
  }
  long long behind = WaitsForClock() ? StepsBehindClock(now) : StepsBehindDriver();
  stepsDue += behind;
  return behind;
}

// Frames a few steps behind go out at once until the schedule is kept again; only further
// behind are the steps due taken without drawing.
long long FramePacer::StepsBehindClock(double now) const {
  double late = now - SwapDeadline();
  long long behind = late > 0 ? (long long)(late / plan.stepSeconds) : 0;
  return behind < kCatchUpSteps ? 0 : behind;
}

// A driver that holds the frames shows the next one a step after the last swap at the earliest,
// never at once, so every whole step the schedule is behind there is taken without drawing, or it
// would be lost for good. A swap in time leaves nothing behind: it restarted the schedule.
long long FramePacer::StepsBehindDriver() const {
  double nextShown = lastSwap + plan.stepSeconds;
  long long behind = std::llround((nextShown - SwapDeadline()) / plan.stepSeconds);
  return std::max(behind, 0LL);
}

void FramePacer::RestartSchedule(double now) {
  scheduleStart = now;
  stepsDue = 1;
}

// The schedule is counted from its start, so rounding never adds up to drift. Frames held up for
// a moment (a busy machine) are caught up with: the next ones go out at once until the schedule
// is kept again. Frames that cannot keep it (a machine slower than the pace) fall further
// behind, and StepsToSkip takes the steps due without drawing them, so the picture keeps time
// with the music either way. After a pause the schedule starts afresh.
void FramePacer::FollowSchedule(double now) {
  ++stepsDue;
  if (now > SwapDeadline() + kPacingPauseSeconds) RestartSchedule(now);
}

// Where the driver holds the frames, the display's refreshes are the schedule: a swap that came
// in time (within half a step of when it was due) starts the schedule afresh from itself, so a
// display whose rate is a little off the one it reports never makes steps fall due early. Late
// swaps leave the schedule counting from the last one in time, and StepsToSkip takes the steps
// they fell behind.
void FramePacer::KeepDriverSchedule(double now) {
  if (now <= SwapDeadline() + plan.stepSeconds / 2)
    RestartSchedule(now);
  else
    ++stepsDue;
}

// A driver that holds each frame for the swap interval cannot give more swaps than the refresh
// allows. The first swaps are left out: a driver may take a few without waiting while its queue
// of buffers fills, and so may a window that has just been shown. A driver that holds nothing is
// found out after a few swaps; one that holds frames a little short of the refresh, over a longer
// run. The watch goes on across plans, so a rate that changes every few swaps (a page's animation
// frames that come unevenly) cannot keep a driver from being found out.
void FramePacer::WatchDriver(double now, double sinceLastSwap) {
  if (++swapsSeen <= kSettlingSwaps) return;
  ++swapsWatched;
  watchedSeconds += sinceLastSwap;
  expectedSeconds += plan.stepSeconds;
  bool quickLook = swapsWatched == kGlancedSwaps, fullLook = swapsWatched == kWatchedSwaps;
  if ((quickLook && watchedSeconds < expectedSeconds * kFarTooFast) ||
      (fullLook && watchedSeconds < expectedSeconds * kTooFast)) {
    driverPaces = false;
    driverFoundOut = true;
    RestartSchedule(now);
  }
  if (fullLook) {
    swapsWatched = 0;
    watchedSeconds = expectedSeconds = 0;
  }
}

// A new context may have another driver behind it: nothing found out of the last one is kept.
void PacedSwaps::Start(double refreshHz, SwapIntervalRequest request) {
  pacer = FramePacer{};
  requestInterval = request;
  PlanFor(refreshHz);
}

void PacedSwaps::PlanFor(double refreshHz) {
  pacedHz = refreshHz;
  int interval = pacer.Plan(refreshHz);
  bool accepted = requestInterval(interval);
  pacer.Start(accepted, PacingClockNow());
}

// With pacing off (KELDROVAN_NO_PACING) there is no plan to follow the rate with.
void PacedSwaps::BeforeSwap(double refreshHz) {
  ++steps;
  if (pacer.on && refreshHz != pacedHz) PlanFor(refreshHz);
  if (pacer.WaitsForClock()) SleepUntil(pacer.SwapDeadline());
}

void PacedSwaps::AfterSwap() {
  pacer.Swapped(PacingClockNow());
}

long long PacedSwaps::StepsToSkip() {
  long long skipped = pacer.StepsToSkip(PacingClockNow());
  steps += (unsigned long long)skipped;
  return skipped;
}

// A gap of a quarter of a second is no refresh: the page was hidden, or the intro was busy.
void RefreshMeter::Tick(double time) {
  double interval = time - lastTick;
  bool first = !ticked;
  ticked = true;
  lastTick = time;
  if (first || interval <= 0 || interval > kLongestRefresh) return;
  intervals[next] = interval;
  next = (next + 1) % kIntervals;
  if (count < kIntervals) ++count;
}

double RefreshMeter::SteadyHz() const {
  if (count < kIntervals) return 0;
  double sorted[kIntervals];
  std::copy(intervals, intervals + kIntervals, sorted);
  std::sort(sorted, sorted + kIntervals);
  double median = sorted[kIntervals / 2];
  int near = 0;
  for (double interval : sorted)
    if (std::fabs(interval - median) <= kSteadyTolerance * median) ++near;
  return near >= kIntervals * 9 / 10 ? 1.0 / median : 0;
}

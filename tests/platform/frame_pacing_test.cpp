// The pacing policy, followed on a display of the test's own: a refresh every 1/r seconds, a
// driver that applies the swap interval or accepts it and ignores it, a frame that takes a given
// time to draw. The display records at which refresh each frame came to be shown, so the test
// sees what a viewer would: the steps per second and how long each frame stayed on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform_common.h"

namespace {

// A display and its driver, with their own clock.
struct FakeDisplay {
  FakeDisplay(double hz, bool applies) : refreshHz(hz), appliesInterval(applies) {}
  double refreshHz;
  bool appliesInterval;  // false: a driver without vsync, which turns the interval down
  double phase = 0.37;   // where in a refresh the clock starts, away from the refreshes
  double now = 0;
  int interval = 0;
  long long lastShown = -1;              // the refresh the last frame went up at
  std::map<long long, long long> holds;  // refreshes a frame stayed up -> how many frames

  double Period() const { return 1.0 / refreshHz; }
  long long RefreshAtOrAfter(double time) const {
    return (long long)std::ceil((time - phase * Period()) / Period());
  }
  double TimeOf(long long refresh) const { return (double(refresh) + phase) * Period(); }

  // A swap of a driver that applies the interval blocks until the frame goes up, at least
  // `interval` refreshes after the one before; otherwise it returns at once and the frame goes
  // up at the next refresh (a frame replaced before then is never seen).
  void Swap() {
    long long shown = RefreshAtOrAfter(now);
    if (appliesInterval && interval > 0 && lastShown >= 0 && shown < lastShown + interval)
      shown = lastShown + interval;
    if (lastShown >= 0) ++holds[shown - lastShown];
    lastShown = shown;
    if (appliesInterval && interval > 0) now = TimeOf(shown);
  }
};

// The port's side of the loop: draw, wait where the pacer says, swap, tell the pacer.
struct Paced {
  long long frames = 0;
  double seconds = 0;
  double StepsPerSecond() const { return double(frames) / seconds; }
};

// The driver's answer to the swap interval is given: one that does not apply it may still say yes.
void StartPacing(FakeDisplay& display, FramePacer& pacer, double reportedHz, bool accepted) {
  display.interval = pacer.Plan(reportedHz);
  pacer.Start(accepted, display.now);
}

Paced Loop(FakeDisplay& display, FramePacer& pacer, long long frames, double drawSeconds,
           long long stallAt = -1, double stallSeconds = 0) {
  double start = display.now;
  for (long long i = 0; i < frames; ++i) {
    display.now += drawSeconds;
    if (i == stallAt) display.now += stallSeconds;
    if (pacer.WaitsForClock() && display.now < pacer.SwapDeadline())
      display.now = pacer.SwapDeadline();
    display.Swap();
    pacer.Swapped(display.now);
  }
  return Paced{frames, display.now - start};
}

Paced RunFrames(FakeDisplay& display, FramePacer& pacer, double reportedHz, long long frames,
                double drawSeconds, long long stallAt = -1, double stallSeconds = 0) {
  StartPacing(display, pacer, reportedHz, display.appliesInterval);
  return Loop(display, pacer, frames, drawSeconds, stallAt, stallSeconds);
}

struct PlanCase {
  double hz;
  int swapInterval;
  bool byClock;
  double stepsPerSecond;
};

void PrintTo(const PlanCase& c, std::ostream* out) {
  *out << c.hz << " Hz";
}

class PlanTest : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanTest, IntervalAndPaceFollowTheRefreshRate) {
  const PlanCase& c = GetParam();
  PacingPlan plan = PlanPacing(c.hz);
  EXPECT_EQ(plan.swapInterval, c.swapInterval);
  EXPECT_EQ(plan.byClock, c.byClock);
  EXPECT_NEAR(1.0 / plan.stepSeconds, c.stepsPerSecond, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, PlanTest,
    testing::Values(PlanCase{60, 1, false, 60}, PlanCase{59.94, 1, false, 59.94},
                    PlanCase{59.5, 1, false, 59.5}, PlanCase{60.5, 1, false, 60.5},
                    PlanCase{119.88, 2, false, 59.94}, PlanCase{120, 2, false, 60},
                    PlanCase{180, 3, false, 60}, PlanCase{240, 4, false, 60},
                    PlanCase{360, 6, false, 60}, PlanCase{61, 1, true, 60},
                    PlanCase{75, 1, true, 60}, PlanCase{85, 1, true, 60},
                    PlanCase{100, 1, true, 60}, PlanCase{144, 1, true, 60},
                    PlanCase{165, 1, true, 60}, PlanCase{50, 1, false, 50},
                    PlanCase{30, 1, false, 30},
                    PlanCase{0, 1, false, 60}));  // the display did not say: 60 Hz assumed

struct PaceCase {
  double hz;
  bool appliesInterval;
  double stepsPerSecond;
  int fewestRefreshes, mostRefreshes;  // each frame stays up this many refreshes
};

void PrintTo(const PaceCase& c, std::ostream* out) {
  *out << c.hz << " Hz, " << (c.appliesInterval ? "vsync" : "no vsync");
}

std::string PaceName(const testing::TestParamInfo<PaceCase>& info) {
  char hz[32];
  std::snprintf(hz, sizeof hz, "At%gHz", info.param.hz);
  std::string name = hz;
  for (char& c : name)
    if (c == '.') c = '_';
  return name + (info.param.appliesInterval ? "Vsync" : "NoVsync");
}

class PaceTest : public testing::TestWithParam<PaceCase> {};

// An hour of frames on each display: the pace is the plan's to a hundredth of a percent (no
// drift), and every frame stays up the refreshes that fall to it, never none (a step skipped)
// and never one more than its share (a step doubled).
TEST_P(PaceTest, StepsPerSecondAndRefreshesPerFrame) {
  const PaceCase& c = GetParam();
  unsetenv("KELDROVAN_NO_PACING");
  FakeDisplay display{c.hz, c.appliesInterval};
  FramePacer pacer{};
  long long frames = (long long)(c.stepsPerSecond * 3600);
  Paced run = RunFrames(display, pacer, c.hz, frames, 0.002);
  EXPECT_NEAR(run.StepsPerSecond(), c.stepsPerSecond, c.stepsPerSecond * 1e-4);
  for (const auto& [refreshes, count] : display.holds) {
    EXPECT_GE(refreshes, c.fewestRefreshes) << count << " frames";
    EXPECT_LE(refreshes, c.mostRefreshes) << count << " frames";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Displays, PaceTest,
    testing::Values(PaceCase{60, true, 60, 1, 1}, PaceCase{60, false, 60, 1, 1},
                    PaceCase{59.94, true, 59.94, 1, 1}, PaceCase{59.94, false, 59.94, 1, 1},
                    PaceCase{119.88, true, 59.94, 2, 2}, PaceCase{120, true, 60, 2, 2},
                    PaceCase{120, false, 60, 2, 2}, PaceCase{240, true, 60, 4, 4},
                    PaceCase{240, false, 60, 4, 4}, PaceCase{75, true, 60, 1, 2},
                    PaceCase{75, false, 60, 1, 2}, PaceCase{85, true, 60, 1, 2},
                    PaceCase{100, true, 60, 1, 2}, PaceCase{144, true, 60, 2, 3},
                    PaceCase{144, false, 60, 2, 3}, PaceCase{165, true, 60, 2, 3},
                    PaceCase{50, true, 50, 1, 1}, PaceCase{50, false, 50, 1, 1}),
    PaceName);

// A display that refreshes at 59.94 Hz and says 60 (integer rates): with the driver's vsync every
// frame still stays up exactly one refresh, with no hitch when the clock and the display part.
TEST(FramePacer, SixtyHzReportedForNtscRateStaysEven) {
  unsetenv("KELDROVAN_NO_PACING");
  FakeDisplay display{59.94, true};
  FramePacer pacer{};
  Paced run = RunFrames(display, pacer, 60, 60 * 600, 0.002);
  EXPECT_NEAR(run.StepsPerSecond(), 59.94, 0.01);
  EXPECT_EQ(display.holds.size(), 1u);
  EXPECT_EQ(display.holds.begin()->first, 1);
  EXPECT_TRUE(pacer.driverPaces);
}

// The driver says yes to the swap interval and lets frames through as fast as they are drawn:
// the pacer notices within its first fifteen swaps and keeps the pace itself.
TEST(FramePacer, IgnoredSwapIntervalIsNoticedAndPacedByTheClock) {
  unsetenv("KELDROVAN_NO_PACING");
  for (double hz : {60.0, 120.0, 240.0}) {
    FakeDisplay display{hz, false};
    FramePacer pacer{};
    StartPacing(display, pacer, hz, true);
    long long frames = 0;
    while (pacer.driverPaces && frames < 1000) {
      display.now += 0.002;
      display.Swap();
      pacer.Swapped(display.now);
      ++frames;
    }
    EXPECT_FALSE(pacer.driverPaces) << hz << " Hz";
    EXPECT_LE(frames, 15) << hz << " Hz";
    Paced run = Loop(display, pacer, 600, 0.002);
    EXPECT_NEAR(run.StepsPerSecond(), 60, 60 * 0.01) << hz << " Hz";
  }
}

// The page with the browser's frame-rate limit lifted: every swap waits for one animation frame,
// and they come at over 100 a second whatever interval was asked for. The rate measured from
// them comes and goes (none while they come unevenly, theirs while a run of them is steady), and
// each change plans the frames again with the driver's yes. A driver seen letting frames through
// too fast is not believed again: after the first two seconds, the frames keep to 60 steps a
// second however many swaps each plan lasts.
TEST(FramePacer, DriverFoundOutStaysFoundOutWhileTheRateComesAndGoes) {
  unsetenv("KELDROVAN_NO_PACING");
  constexpr double kFramesHz = 110, kWatchedSeconds = 2;
  for (int swapsPerPlan : {5, 20, 40, 100}) {
    FakeDisplay display{kFramesHz, false};
    FramePacer pacer{};
    Paced measured;
    for (int plan = 0; measured.seconds < 60; ++plan) {
      StartPacing(display, pacer, plan % 2 ? kFramesHz : 0, true);
      Paced run = Loop(display, pacer, swapsPerPlan, 1 / kFramesHz);
      if (display.now < kWatchedSeconds) continue;
      measured.frames += run.frames;
      measured.seconds += run.seconds;
    }
    EXPECT_LE(measured.StepsPerSecond(), 60 * 1.01) << swapsPerPlan << " swaps per plan";
    EXPECT_FALSE(pacer.driverPaces) << swapsPerPlan << " swaps per plan";
  }
}

// The page at the browser's own 60 animation frames a second, each swap held for one: the rate
// measured comes and goes every few frames on a busy machine, and each change plans the frames
// again after the frame is drawn, just before its swap, as the ports do. The driver that holds the
// frames is believed throughout: the swap after a new plan is watched from the swap before it.
TEST(FramePacer, DriverThatHoldsIsBelievedWhileTheRateComesAndGoes) {
  unsetenv("KELDROVAN_NO_PACING");
  for (int swapsPerPlan : {1, 2, 5, 40}) {
    FakeDisplay display{60, true};
    FramePacer pacer{};
    StartPacing(display, pacer, 0, true);
    long long frames = 0;
    for (; display.now < 60; ++frames) {
      display.now += 0.012;
      if (frames % swapsPerPlan == 0)
        StartPacing(display, pacer, frames / swapsPerPlan % 2 ? 60 : 0, true);
      if (pacer.WaitsForClock() && display.now < pacer.SwapDeadline())
        display.now = pacer.SwapDeadline();
      display.Swap();
      pacer.Swapped(display.now);
      ASSERT_TRUE(pacer.driverPaces) << swapsPerPlan << " swaps per plan, frame " << frames;
    }
    EXPECT_NEAR(double(frames) / display.now, 60, 60 * 0.01) << swapsPerPlan << " swaps per plan";
  }
}

// A driver that does hold the frames is never second-guessed, even when a frame now and then takes
// longer than a refresh.
TEST(FramePacer, AppliedSwapIntervalIsTrusted) {
  unsetenv("KELDROVAN_NO_PACING");
  FakeDisplay display{120, true};
  FramePacer pacer{};
  StartPacing(display, pacer, 120, true);
  for (int i = 0; i < 100000; ++i) {
    display.now += (i % 97 == 0) ? 0.03 : 0.004;
    display.Swap();
    pacer.Swapped(display.now);
  }
  EXPECT_TRUE(pacer.driverPaces);
  EXPECT_FALSE(pacer.WaitsForClock());
}

// A frame held up briefly is caught up with, so the pace over the run stays exact; after a long
// stall the schedule starts afresh instead of rushing out the frames missed.
TEST(FramePacer, ShortStallIsCaughtUpLongStallStartsAfresh) {
  unsetenv("KELDROVAN_NO_PACING");
  struct {
    double stall;
    double expectedSeconds;
  } cases[] = {{0.03, 10.0}, {2.0, 12.0}};
  for (const auto& c : cases) {
    FakeDisplay display{144, true};
    FramePacer pacer{};
    Paced run = RunFrames(display, pacer, 144, 600, 0.002, 300, c.stall);
    EXPECT_NEAR(run.seconds, c.expectedSeconds, 0.03) << "stall of " << c.stall << " s";
  }
}

// The loop as the intro runs it, with the steps the pacer has it take without drawing: before
// each frame the steps fallen due, then the frame's own.
struct Kept {
  long long frames = 0, steps = 0, mostSkipped = 0;
  double seconds = 0;
};

// Every slowEvery-th frame (0: none) takes slowDrawSeconds to draw instead: a busy machine's
// hiccups.
Kept KeepTime(FakeDisplay& display, FramePacer& pacer, double reportedHz, double seconds,
              double drawSeconds, int slowEvery = 0, double slowDrawSeconds = 0) {
  StartPacing(display, pacer, reportedHz, display.appliesInterval);
  Kept kept;
  double start = display.now;
  while (display.now - start < seconds) {
    long long skipped = pacer.StepsToSkip(display.now);
    kept.mostSkipped = std::max(kept.mostSkipped, skipped);
    kept.steps += skipped + 1;
    ++kept.frames;
    bool slow = slowEvery > 0 && kept.frames % slowEvery == 0;
    display.now += slow ? slowDrawSeconds : drawSeconds;
    if (pacer.WaitsForClock() && display.now < pacer.SwapDeadline())
      display.now = pacer.SwapDeadline();
    display.Swap();
    pacer.Swapped(display.now);
  }
  kept.seconds = display.now - start;
  return kept;
}

struct KeptCase {
  const char* name;
  double hz;
  bool applies;
  double drawSeconds;
  double stepsPerSecond;
  bool fewerFrames;   // the frames take longer than a step
  int slowEvery = 0;  // every slowEvery-th frame takes slowDrawSeconds instead
  double slowDrawSeconds = 0;
};

void PrintTo(const KeptCase& c, std::ostream* out) {
  *out << c.name;
}

class TimeKeptTest : public testing::TestWithParam<KeptCase> {};

// Where a frame takes longer than a step, the steps still come at the pace, whole, fewer frames
// showing them; where the frames keep the pace, every frame is one step. Over a minute, held as
// the real intro's pace is held.
TEST_P(TimeKeptTest, StepsKeepThePaceWhateverTheFrames) {
  unsetenv("KELDROVAN_NO_PACING");
  const KeptCase& c = GetParam();
  FakeDisplay display{c.hz, c.applies};
  FramePacer pacer{};
  Kept kept = KeepTime(display, pacer, c.hz, 60, c.drawSeconds, c.slowEvery, c.slowDrawSeconds);
  double steps = double(kept.steps) / kept.seconds, frames = double(kept.frames) / kept.seconds;
  std::printf("%s: %.2f steps, %.2f frames a second, at most %lld skipped at once\n", c.name, steps,
              frames, kept.mostSkipped);
  EXPECT_NEAR(steps, c.stepsPerSecond, c.stepsPerSecond * 0.01);
  if (c.fewerFrames) {
    EXPECT_LT(frames, steps * 0.9);
    double longestDraw = std::max(c.drawSeconds, c.slowDrawSeconds);
    EXPECT_LT(kept.mostSkipped, longestDraw * c.stepsPerSecond + 4) << "no burst of steps";
  } else {
    EXPECT_EQ(kept.steps, kept.frames) << "one step per frame";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Displays, TimeKeptTest,
    testing::Values(KeptCase{"Vsync60HzFast", 60, true, 0.005, 60, false},
                    KeptCase{"Vsync60HzReportedAs60ForNtsc", 59.94, true, 0.005, 59.94, false},
                    KeptCase{"Vsync60HzAt40Frames", 60, true, 0.025, 60, true},
                    KeptCase{"Vsync60HzAt9Frames", 60, true, 0.11, 60, true},
                    KeptCase{"Vsync60HzOneFrameInFiveLate", 60, true, 0.005, 60, true, 5, 0.025},
                    KeptCase{"Vsync60HzOneFrameInFiveFarLate", 60, true, 0.005, 60, true, 5, 0.06},
                    KeptCase{"Clock60HzOneFrameInFiveLate", 60, false, 0.005, 60, false, 5, 0.025},
                    KeptCase{"Vsync120HzAt20Frames", 120, true, 0.05, 60, true},
                    KeptCase{"Clock60HzAt9Frames", 60, false, 0.11, 60, true},
                    KeptCase{"Clock144HzFast", 144, true, 0.005, 60, false},
                    KeptCase{"Clock144HzAt26Frames", 144, true, 0.038, 60, true},
                    KeptCase{"Vsync50HzAt20Frames", 50, true, 0.05, 50, true}),
    [](const testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

// A pause longer than kPacingPauseSeconds (a minimised window draws nothing) is not taken as
// steps: the next frame goes on from where the animation was.
TEST(TimeKept, APauseIsNotTakenAsSteps) {
  unsetenv("KELDROVAN_NO_PACING");
  FakeDisplay display{60, true};
  FramePacer pacer{};
  KeepTime(display, pacer, 60, 1, 0.005);
  display.now += kPacingPauseSeconds * 2;
  EXPECT_EQ(pacer.StepsToSkip(display.now), 0);
  display.now += 0.005;
  display.Swap();
  pacer.Swapped(display.now);
  EXPECT_EQ(pacer.StepsToSkip(display.now + 0.001), 0);
}

// The refresh rate seen through refreshes alone: steady ticks give their rate, uneven ones (a
// browser with vsync turned off) none; a long gap (a hidden page) is no refresh.
TEST(RefreshMeter, SteadyTicksGiveTheirRateUnevenOnesNone) {
  struct {
    const char* what;
    std::vector<double> pattern;  // intervals in seconds, repeated
    int ticks;
    double hz;  // 0: none
  } cases[] = {
      {"144 Hz", {1 / 144.0}, 100, 144},
      {"59.94 Hz", {1 / 59.94}, 100, 59.94},
      {"too few ticks", {1 / 60.0}, 20, 0},
      {"uneven", {0.001, 0.009, 0.004}, 100, 0},
      {"60 Hz with a hidden second", {1 / 60.0, 1 / 60.0, 1 / 60.0, 1.0}, 200, 60},
      {"60 Hz with a frame missed now and then",
       {1 / 60.0, 1 / 60.0, 1 / 60.0, 1 / 60.0, 1 / 60.0, 1 / 60.0, 1 / 60.0, 1 / 60.0, 1 / 60.0,
        2 / 60.0},
       100,
       60},
  };
  for (const auto& c : cases) {
    RefreshMeter meter{};
    double time = 5;
    for (int i = 0; i < c.ticks; ++i) {
      meter.Tick(time);
      time += c.pattern[size_t(i) % c.pattern.size()];
    }
    EXPECT_NEAR(meter.SteadyHz(), c.hz, c.hz * 1e-6) << c.what;
  }
}

// The driver behind the glue every port calls around its swaps: the intervals it was asked for,
// in order, and its answer to the next.
std::vector<int> intervalsAsked;
bool driverAccepts = true;

bool AskDriver(int interval) {
  intervalsAsked.push_back(interval);
  return driverAccepts;
}

// What a port sees while its window goes from display to display: before each swap it passes the
// rate it measures now. A rate other than the one planned for plans the frames again, with a new
// swap interval asked for and the driver's new answer believed afresh; the same rate asks nothing
// and keeps what the pacer has found out.
TEST(PacedSwaps, ARateChangeBeforeASwapPlansTheFramesAgain) {
  unsetenv("KELDROVAN_NO_PACING");
  struct {
    const char* what;
    double measuredHz;
    bool accepts;  // the driver's answer, should it be asked
    int asked;     // the interval asked for before this swap; -1: none
    int swapInterval;
    bool byClock;
    bool waitsForClock;
  } steps[] = {
      {"start at 60 Hz, the driver refuses vsync", 60, false, 1, 1, false, true},
      {"the same rate", 60, true, -1, 1, false, true},
      {"moved to a 120 Hz monitor", 120, true, 2, 2, false, false},
      {"the same rate", 120, true, -1, 2, false, false},
      {"a mode change to 144 Hz", 144, true, 1, 1, true, true},
      {"to 50 Hz", 50, true, 1, 1, false, false},
      {"to a display that does not say its rate", 0, true, 1, 1, false, false},
      {"back to 120 Hz", 120, true, 2, 2, false, false},
  };
  intervalsAsked.clear();
  PacedSwaps swaps{};
  bool started = false;
  for (const auto& step : steps) {
    driverAccepts = step.accepts;
    size_t before = intervalsAsked.size();
    if (started) {
      swaps.BeforeSwap(step.measuredHz);
    } else {
      swaps.Start(step.measuredHz, AskDriver);
      started = true;
    }
    if (step.asked < 0) {
      EXPECT_EQ(intervalsAsked.size(), before) << step.what;
    } else {
      ASSERT_EQ(intervalsAsked.size(), before + 1) << step.what;
      EXPECT_EQ(intervalsAsked.back(), step.asked) << step.what;
    }
    EXPECT_EQ(swaps.pacedHz, step.measuredHz) << step.what;
    EXPECT_EQ(swaps.pacer.plan.swapInterval, step.swapInterval) << step.what;
    EXPECT_EQ(swaps.pacer.plan.byClock, step.byClock) << step.what;
    EXPECT_EQ(swaps.pacer.WaitsForClock(), step.waitsForClock) << step.what;
    swaps.AfterSwap();
  }
}

// A driver that says yes and holds nothing, its swaps back at once: found out within the swaps
// the pacer watches, it stays found out when the rate changes, and only a new context's driver is
// believed again.
TEST(PacedSwaps, ADriverFoundOutStaysFoundOutUntilTheNextContext) {
  unsetenv("KELDROVAN_NO_PACING");
  intervalsAsked.clear();
  driverAccepts = true;
  PacedSwaps swaps{};
  swaps.Start(60, AskDriver);
  for (int swap = 0; swaps.pacer.driverPaces && swap < 100000; ++swap) {
    swaps.BeforeSwap(60);
    swaps.AfterSwap();
  }
  EXPECT_FALSE(swaps.pacer.driverPaces) << "the driver is found out";
  swaps.BeforeSwap(120);
  swaps.AfterSwap();
  EXPECT_EQ(intervalsAsked, (std::vector<int>{1, 2})) << "the new rate is planned for";
  EXPECT_TRUE(swaps.pacer.WaitsForClock()) << "the driver is not believed again";
  swaps.Start(120, AskDriver);
  EXPECT_FALSE(swaps.pacer.WaitsForClock()) << "a new context's driver is believed";
}

// Without pacing the driver is told once to hold nothing, and no rate change asks it again.
TEST(PacedSwaps, UnpacedFramesIgnoreRateChanges) {
  setenv("KELDROVAN_NO_PACING", "1", 1);
  intervalsAsked.clear();
  driverAccepts = true;
  PacedSwaps swaps{};
  swaps.Start(60, AskDriver);
  for (double hz : {120.0, 144.0, 60.0}) {
    swaps.BeforeSwap(hz);
    EXPECT_FALSE(swaps.pacer.WaitsForClock()) << hz << " Hz";
    swaps.AfterSwap();
  }
  EXPECT_EQ(intervalsAsked, std::vector<int>{0});
  unsetenv("KELDROVAN_NO_PACING");
}

TEST(PacingDisabled, OnlyANonEmptyValueOtherThanZeroTurnsPacingOff) {
  struct {
    const char* value;  // nullptr: unset
    bool disabled;
  } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
  for (const auto& c : cases) {
    if (c.value)
      setenv("KELDROVAN_NO_PACING", c.value, 1);
    else
      unsetenv("KELDROVAN_NO_PACING");
    EXPECT_EQ(PacingDisabled(), c.disabled) << (c.value ? c.value : "(unset)");
    FramePacer pacer{};
    EXPECT_EQ(pacer.Plan(120), c.disabled ? 0 : 2);
    pacer.Start(true, 0);
    EXPECT_EQ(pacer.on, !c.disabled);
  }
  unsetenv("KELDROVAN_NO_PACING");
}

struct ChoiceCase {
  std::vector<double> rates;
  double desktopHz;
  double chosenHz;  // -1: none
};

void PrintTo(const ChoiceCase& c, std::ostream* out) {
  *out << "desktop " << c.desktopHz << " Hz, modes at";
  for (double hz : c.rates) *out << " " << hz;
}

class ChoiceTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceTest, ModeRateChosenByTheRule) {
  const ChoiceCase& c = GetParam();
  int chosen = ChooseRefreshRate(c.rates.data(), int(c.rates.size()), c.desktopHz);
  if (c.chosenHz < 0) {
    EXPECT_EQ(chosen, -1);
    return;
  }
  ASSERT_GE(chosen, 0);
  EXPECT_EQ(c.rates[size_t(chosen)], c.chosenHz);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ChoiceTest,
    testing::Values(
        // an ordinary LCD's list, fastest first, at a 60 Hz desktop
        ChoiceCase{{85, 75, 72, 60, 56}, 60, 60},
        // a 144 Hz monitor that also lists 120 Hz shows each step two refreshes
        ChoiceCase{{144, 120, 60}, 144, 120}, ChoiceCase{{85, 75, 120, 72, 60, 56}, 60, 60},
        ChoiceCase{{240, 144, 120, 60}, 240, 240}, ChoiceCase{{144, 120, 60}, 60, 60},
        ChoiceCase{{85, 75, 72, 59.94}, 59.94, 59.94},
        // no multiple of 60: the desktop's own rate, else the one nearest 60
        ChoiceCase{{85, 75, 72}, 75, 75}, ChoiceCase{{85, 75, 72}, 60, 72},
        ChoiceCase{{144, 165}, 165, 165}, ChoiceCase{{50, 85}, 0, 50},
        // a mode whose rate the display does not tell is still a mode of the size
        ChoiceCase{{0}, 60, 0}, ChoiceCase{{}, 60, -1}));

}  // namespace

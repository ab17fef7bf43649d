// The intro's pace on displays of many refresh rates: the real binary on a private Xorg server
// (dummy video driver) whose only 800x600 mode runs at the rate under test, its frames counted and
// timed by the preloaded swap counter. 60 steps a second on every rate from 60 Hz up, one step per
// refresh below; the same in a window after F1; and on a desktop with many 800x600 modes, the one
// the intro switches to. A pace missed on a machine that cannot draw the intro well above it
// (measured unpaced on the same server) is the machine's: the check then skips, saying so.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform_common.h"
#include "support/intro_pace.h"
#include "support/pace_judgement.h"
#include "support/process.h"
#include "support/swap_count.h"
#include "support/temp_dir.h"
#include "support/x11_window.h"
#include "support/xorg_server.h"

namespace {

using Clock = std::chrono::steady_clock;

unsigned long WaitForMode(const std::string& display, bool fullscreen, int seconds = 30) {
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    for (unsigned long id : FindWindows(display, "KELDROVAN")) {
      X11WindowInfo info;
      if (DescribeWindow(display, id, &info) && info.fullscreen == fullscreen && info.viewable)
        return id;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// Presses F1 and waits for the window. On a loaded machine the press can come while the new
// window is still being set up and go unseen; a person would press again.
unsigned long SwitchToWindow(const std::string& display, unsigned long window) {
  for (int presses = 0; presses < 3; ++presses) {
    if (!PressKey(display, window, "F1")) return 0;
    if (unsigned long now = WaitForMode(display, false, 10)) return now;
  }
  return 0;
}

// How even the frames came: a machine too busy to draw in time shows as long gaps.
void PrintSpread(const Pace& pace) {
  std::vector<double> sorted = pace.intervals;
  if (sorted.empty()) return;
  std::sort(sorted.begin(), sorted.end());
  std::printf(
      "between swaps: shortest %.1f ms, median %.1f ms, 95th percentile %.1f ms, longest "
      "%.1f ms\n",
      sorted.front() * 1e3, sorted[sorted.size() / 2] * 1e3, sorted[sorted.size() * 95 / 100] * 1e3,
      sorted.back() * 1e3);
}

// Frames held their refreshes where most of them did. On a busy machine the intro now and then
// wakes late for a swap, and the frame after it goes out early to catch up: both miss the half
// refresh either side (a quarter of the frames at 120 Hz with every core busy under the
// sanitizer). Frames held for the wrong number of refreshes miss it every time.
constexpr double kMostFrames = 0.5;

// The share of the swaps that came between (refreshes - 0.5) and (refreshes + 0.5) refreshes
// after the one before.
double ShareHeld(const Pace& pace, double refreshHz, int refreshes) {
  if (pace.intervals.empty()) return 0;
  long held = std::count_if(pace.intervals.begin(), pace.intervals.end(), [&](double interval) {
    return std::fabs(interval * refreshHz - refreshes) <= 0.5;
  });
  return double(held) / double(pace.intervals.size());
}

// Why a pace that was missed is the machine's and not the intro's, or "" where it is the
// intro's: too few steps on a machine that draws the intro unpaced (on the same server, after the
// paced run) at less than kPaceHeadroom times the pace. Too many steps are never the machine's.
std::string SlowMachine(const XorgServer& x, const TempDir& folder, double target,
                        const std::vector<double>& paces) {
  for (double pace : paces)
    if (pace > target * (1 + kPaceTolerance)) return "";
  double drawn = UnpacedFramesPerSecond(x.envEntry(), folder / "unpaced-frames");
  std::printf("unpaced, the intro draws %.1f frames a second here\n", drawn);
  return SlowMachineReason(drawn, target, "");
}

// The paced intro on a server, with its swaps counted, once its fullscreen window is up.
struct PacedIntro {
  explicit PacedIntro(const XorgServer& x, const std::vector<std::string>& env = {})
      : counter(folder / "frames") {
    if (!counter.ok()) return;
    ProcessOptions options = PacedIntroOptions(x.envEntry(), counter);
    options.env.insert(options.env.end(), env.begin(), env.end());
    process = StartProcess(options);
    window = WaitForMode(x.display(), true);
  }
  std::string Failure() { return WaitProcess(process, 0).stderrText; }

  TempDir folder;
  SwapCount counter;
  RunningProcess process;
  unsigned long window = 0;
};

// A server whose only 800x600 mode runs at hz, with a window manager for F1's window.
XorgOptions OnlyModeWithWindowManager(double hz) {
  XorgOptions options = OnlyModeAt(hz);
  options.windowManager = true;
  return options;
}

struct RateCase {
  double hz;
  double stepsPerSecond;  // 60 from 60 Hz up, the refresh rate below
  // Refreshes between frames, within half a refresh: the server has no vsync, so this is the
  // pacer's own timing, which a busy machine blurs by a few milliseconds. 0 where frames get
  // different shares of the refreshes, or a refresh is too short to tell (240 Hz).
  int refreshesPerFrame;
};

void PrintTo(const RateCase& c, std::ostream* out) {
  *out << c.hz << " Hz";
}

std::string RateName(const testing::TestParamInfo<RateCase>& info) {
  return "At" + std::to_string(int(info.param.hz)) + "Hz";
}

class DisplayRateTest : public testing::TestWithParam<RateCase> {};

TEST_P(DisplayRateTest, StepsPerSecondFullscreenAndWindowed) {
  if (const char* reason = XorgUnavailableReason()) GTEST_SKIP() << reason;
  const RateCase& c = GetParam();
  XorgServer x(OnlyModeWithWindowManager(c.hz));
  ASSERT_TRUE(x.ok()) << x.failure();
  PacedIntro intro(x);
  ASSERT_NE(intro.window, 0u) << intro.Failure();
  ScreenMode mode;
  ASSERT_TRUE(CurrentScreenMode(x.display(), &mode));
  EXPECT_EQ(mode.width, 800);
  EXPECT_NEAR(mode.hz, c.hz, c.hz * 0.005) << DescribeMode(mode);

  Pace fullscreen = MeasurePace(intro.counter, kPaceSettleSeconds, kPaceMeasuredSeconds);
  std::printf("%g Hz fullscreen: %.2f steps a second, %.2f shown by their steps\n", c.hz,
              fullscreen.stepsPerSecond, fullscreen.shownStepsPerSecond);
  PrintSpread(fullscreen);
  double share = 1;
  if (c.refreshesPerFrame > 0) {
    share = ShareHeld(fullscreen, c.hz, c.refreshesPerFrame);
    std::printf("%g Hz: %.1f %% of the frames held %d refreshes\n", c.hz, share * 100,
                c.refreshesPerFrame);
  }

  unsigned long window = SwitchToWindow(x.display(), intro.window);
  ASSERT_NE(window, 0u) << intro.Failure();
  Pace windowed = MeasurePace(intro.counter, kPaceSettleSeconds, kPaceMeasuredSeconds);
  std::printf("%g Hz windowed: %.2f steps a second, %.2f shown by their steps\n", c.hz,
              windowed.stepsPerSecond, windowed.shownStepsPerSecond);
  PrintSpread(windowed);

  ASSERT_TRUE(PressKey(x.display(), window, "Escape"));
  ProcessResult result = WaitProcess(intro.process, 30);
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;

  double paces[] = {fullscreen.stepsPerSecond, windowed.stepsPerSecond};
  if (!NearPace(paces[0], c.stepsPerSecond) || !NearPace(paces[1], c.stepsPerSecond) ||
      share < kMostFrames) {
    std::string slow = SlowMachine(x, intro.folder, c.stepsPerSecond, {paces[0], paces[1]});
    if (!slow.empty()) GTEST_SKIP() << slow;
  }
  EXPECT_NEAR(paces[0], c.stepsPerSecond, c.stepsPerSecond * kPaceTolerance) << "fullscreen";
  EXPECT_NEAR(paces[1], c.stepsPerSecond, c.stepsPerSecond * kPaceTolerance) << "windowed";
  EXPECT_GE(share, kMostFrames) << "frames held " << c.refreshesPerFrame << " refreshes";
}

INSTANTIATE_TEST_SUITE_P(OnlyMode, DisplayRateTest,
                         testing::Values(RateCase{50, 50, 1}, RateCase{60, 60, 1},
                                         RateCase{75, 60, 0}, RateCase{85, 60, 0},
                                         RateCase{120, 60, 2}, RateCase{144, 60, 0},
                                         RateCase{240, 60, 0}),
                         RateName);

// The screensaver hack on the root window, as xscreensaver runs it: the same policy, through
// GLX in place of SDL.
class ScreensaverRateTest : public testing::TestWithParam<RateCase> {};

TEST_P(ScreensaverRateTest, StepsPerSecondOnTheRootWindow) {
  if (const char* reason = XorgUnavailableReason()) GTEST_SKIP() << reason;
  const RateCase& c = GetParam();
  XorgServer x(OnlyModeAt(c.hz));
  ASSERT_TRUE(x.ok()) << x.failure();
  TempDir folder;
  SwapCount counter(folder / "frames");
  ASSERT_TRUE(counter.ok());
  ProcessOptions options = PacedIntroOptions(x.envEntry(), counter);
  options.argv = {BuildPath("keldrovan-screensaver"), "-root"};
  RunningProcess saver = StartProcess(options);

  Pace pace = MeasurePace(counter, kPaceSettleSeconds, kPaceMeasuredSeconds);
  std::printf("screensaver at %g Hz: %.2f steps a second\n", c.hz, pace.stepsPerSecond);
  PrintSpread(pace);
  EXPECT_NEAR(pace.stepsPerSecond, c.stepsPerSecond, c.stepsPerSecond * kPaceTolerance)
      << WaitProcess(saver, 0).stderrText;
  kill(saver.pid, SIGTERM);
  ProcessResult result = WaitProcess(saver, 10);
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
}

INSTANTIATE_TEST_SUITE_P(OnlyMode, ScreensaverRateTest,
                         testing::Values(RateCase{50, 50, 1}, RateCase{60, 60, 1},
                                         RateCase{144, 60, 0}),
                         RateName);

// An ordinary monitor's list (the driver's standard 800x600 modes, 56 to 85 Hz) with 120 Hz
// added, at a 60 Hz desktop: of the multiples of 60 the intro takes the one nearest the desktop's
// rate, and gives the desktop its mode back when it ends.
TEST(DisplayModeChoiceTest, StandardModesAndOneAt120HzOnA60HzDesktop) {
  if (const char* reason = XorgUnavailableReason()) GTEST_SKIP() << reason;
  XorgOptions options{.desktop = "1024x768@60",
                      .modes = {"800x600@120"},
                      .minHz = 50,
                      .maxHz = 125,
                      .windowManager = true};
  XorgServer x(options);
  ASSERT_TRUE(x.ok()) << x.failure();
  std::string modes = CommandOutput({"xrandr"}, {x.envEntry()});
  for (const char* rate : {"85.", "75.", "120."})
    ASSERT_NE(modes.find(rate), std::string::npos) << rate << " missing from\n" << modes;
  PacedIntro intro(x);
  ASSERT_NE(intro.window, 0u) << intro.Failure();
  ScreenMode mode;
  ASSERT_TRUE(CurrentScreenMode(x.display(), &mode));
  EXPECT_EQ(mode.width, 800);
  EXPECT_EQ(mode.height, 600);
  EXPECT_NEAR(mode.hz, 60, 0.6) << DescribeMode(mode) << " of\n" << modes;

  Pace pace = MeasurePace(intro.counter, kPaceSettleSeconds, kPaceMeasuredSeconds);
  std::printf("%s: %.2f steps a second\n", DescribeMode(mode).c_str(), pace.stepsPerSecond);

  ASSERT_TRUE(PressKey(x.display(), intro.window, "Escape"));
  ProcessResult result = WaitProcess(intro.process, 30);
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
  ASSERT_TRUE(CurrentScreenMode(x.display(), &mode));
  EXPECT_EQ(mode.width, 1024) << DescribeMode(mode);
  if (!NearPace(pace.stepsPerSecond, 60)) {
    std::string slow = SlowMachine(x, intro.folder, 60, {pace.stepsPerSecond});
    if (!slow.empty()) GTEST_SKIP() << slow;
  }
  EXPECT_NEAR(pace.stepsPerSecond, 60, 60 * kPaceTolerance);
}

// --- Time kept where frames are fewer than the pace ---

struct BigDesktopCase {
  const char* name;
  const char* desktop;
  int cores;
};

void PrintTo(const BigDesktopCase& c, std::ostream* out) {
  *out << c.name;
}

class TimeKeptTest : public testing::TestWithParam<BigDesktopCase> {};

// Standard errors of the fitted steps a second that the pace may lie from 60.
constexpr double kShownStepsErrors = 3;
// Seconds the steps are counted over: where frames are fewer than the pace the picture lags the
// clock by anything up to kCatchUpSteps, so the count may end that many steps short of the time
// it took, a share of the pace that a long count keeps small.
constexpr double kTimeKeptSeconds = 12;

// Fullscreen at a big desktop's own resolution on few cores the frames can be fewer than the 60 a
// second of the pace (3840x2160 on two); the animation still takes 60 steps a second, in whole
// steps, within the pace checks' tolerance. A machine so loaded that a frame took longer than a
// pause (the pacer then starts afresh, as after a minimised window) cannot show it: the check
// skips, saying so.
TEST_P(TimeKeptTest, SixtyStepsASecondWhateverTheFrames) {
  const BigDesktopCase& c = GetParam();
  if (const char* reason = XorgUnavailableReason()) GTEST_SKIP() << reason;
  XorgServer x(XorgOptions{.desktop = c.desktop, .modes = {"800x600@60"}, .windowManager = true});
  ASSERT_TRUE(x.ok()) << x.failure();
  TempDir folder;
  SwapCount counter(folder / "frames");
  ASSERT_TRUE(counter.ok());
  ProcessOptions options = PacedIntroOptions(x.envEntry(), counter);
  options.argv = OnCores(options.argv, c.cores);
  options.env.push_back("KELDROVAN_FULLSCREEN=desktop");
  RunningProcess intro = StartProcess(options);
  unsigned long window = WaitForMode(x.display(), true);
  ASSERT_NE(window, 0u) << WaitProcess(intro, 0).stderrText;

  Pace pace = MeasurePace(counter, kPaceSettleSeconds, kTimeKeptSeconds);
  double longestGap =
      pace.intervals.empty() ? 0 : *std::max_element(pace.intervals.begin(), pace.intervals.end());
  std::printf(
      "%s: %.2f steps a second (standard error %.2f), %.2f frames a second shown, longest gap "
      "%.0f ms\n",
      c.name, pace.shownStepsPerSecond, pace.shownStepsError, pace.stepsPerSecond,
      longestGap * 1e3);
  ASSERT_TRUE(PressKey(x.display(), window, "Escape"));
  ProcessResult result = WaitProcess(intro, 30);
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;

  EXPECT_TRUE(pace.wholeSteps);
  if (longestGap > kPacingPauseSeconds && pace.shownStepsPerSecond < 60 * (1 - kPaceTolerance))
    GTEST_SKIP() << "a frame took " << longestGap << " s here, longer than a pause";
  // The pace checks' tolerance, or the fit's own uncertainty where frames that come late by
  // varying amounts (a busy machine) leave the slope less sure than that, and the lag the pacer
  // allows: a clock that does not keep the steps' time (a step a frame, 20 to 40 a second here)
  // lies far outside.
  double tolerance = std::max(60 * kPaceTolerance, kShownStepsErrors * pace.shownStepsError) +
                     kCatchUpSteps / kTimeKeptSeconds;
  EXPECT_NEAR(pace.shownStepsPerSecond, 60, tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    BigDesktops, TimeKeptTest,
    testing::Values(BigDesktopCase{"Uhd3840x2160OnTwoCores", "3840x2160@60", 2},
                    BigDesktopCase{"Uhd3840x2160OnEightCores", "3840x2160@60", 8},
                    BigDesktopCase{"Wide1920x1080OnTwoCores", "1920x1080@60", 2}),
    [](const testing::TestParamInfo<BigDesktopCase>& info) {
      return std::string(info.param.name);
    });

// The user changes the monitor's refresh rate with xrandr while the intro runs fullscreen at the
// desktop's resolution (800x600, so that the frame is shown as drawn and costs nothing to scale):
// 60 steps a second at 60 Hz, one a refresh at 50 Hz, and 60 again. In a mode of its own SDL
// would set its mode again over the user's.
TEST(RateChangeTest, PaceFollowsTheMonitorFrom60To50To60Hz) {
  if (const char* reason = XorgUnavailableReason()) GTEST_SKIP() << reason;
  XorgOptions options{.desktop = "800x600@60",
                      .modes = {"800x600@50"},
                      .minHz = 49,
                      .maxHz = 61,
                      .windowManager = true};
  XorgServer x(options);
  ASSERT_TRUE(x.ok()) << x.failure();
  PacedIntro intro(x, {"KELDROVAN_FULLSCREEN=desktop"});
  ASSERT_NE(intro.window, 0u) << intro.Failure();

  struct RateStep {
    const char* mode;  // set with xrandr first; null: the desktop's own
    double hz;
  };
  const RateStep steps[] = {{nullptr, 60}, {"800x600_50", 50}, {"800x600_60", 60}};
  std::vector<double> paces;
  bool tooMany = false, missed = false;
  for (const RateStep& step : steps) {
    if (step.mode) {
      ASSERT_EQ(
          CommandOutput({"xrandr", "--output", "DUMMY0", "--mode", step.mode}, {x.envEntry()}), "");
    }
    ScreenMode mode;
    ASSERT_TRUE(CurrentScreenMode(x.display(), &mode));
    ASSERT_NEAR(mode.hz, step.hz, step.hz * 0.005) << DescribeMode(mode);
    Pace pace = MeasurePace(intro.counter, kPaceSettleSeconds, kPaceMeasuredSeconds);
    std::printf("%s: %.2f steps a second\n", DescribeMode(mode).c_str(), pace.stepsPerSecond);
    paces.push_back(pace.stepsPerSecond);
    tooMany = tooMany || pace.stepsPerSecond > step.hz * (1 + kPaceTolerance);
    missed = missed || !NearPace(pace.stepsPerSecond, step.hz);
  }
  ASSERT_TRUE(PressKey(x.display(), intro.window, "Escape"));
  ProcessResult result = WaitProcess(intro.process, 30);
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
  if (missed && !tooMany) {
    std::string slow = SlowMachine(x, intro.folder, 60, paces);
    if (!slow.empty()) GTEST_SKIP() << slow;
  }
  for (size_t i = 0; i < paces.size(); ++i)
    EXPECT_NEAR(paces[i], steps[i].hz, steps[i].hz * kPaceTolerance)
        << "at " << steps[i].hz << " Hz";
}

}  // namespace

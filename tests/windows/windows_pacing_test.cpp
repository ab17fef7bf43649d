// The Windows build's pace under Wine, which accepts a swap interval and applies none: the real
// loop, window and pacing (frame_clock.exe, the intro with a line on standard output per frame
// drawn), timed from outside by the test's own clock. 60 steps a second on Xvfb (60 Hz) and on a
// private Xorg server whose only 800x600 mode runs at 120 or 144 Hz.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "windows/wine_session.h"

namespace {

using Clock = std::chrono::steady_clock;

// The intro settles (Wine's first frames, the mode change), then its frames are counted.
constexpr double kSettleSeconds = 2;
constexpr double kMeasuredSeconds = 5;
constexpr double kPaceTolerance = 0.01;

// Reads frame lines as they come, until the measured time is over or the program ends; the pace
// is the lines between the first and the last one read in the measured time, over the time
// between them.
double StepsPerSecond(int fd, double* firstAfter) {
  Clock::time_point start = Clock::now();
  Clock::time_point measureFrom = start + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(kSettleSeconds));
  Clock::time_point end = measureFrom + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(kMeasuredSeconds));
  Clock::time_point first{}, last{};
  long frames = -1;
  bool seenAny = false;
  char buffer[4096];
  while (Clock::now() < end) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, 100) <= 0) continue;
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    Clock::time_point now = Clock::now();
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] != '\n') continue;
      if (!seenAny) *firstAfter = std::chrono::duration<double>(now - start).count();
      seenAny = true;
      if (now < measureFrom) continue;
      if (frames < 0) first = now;
      ++frames;
      last = now;
    }
  }
  double seconds = std::chrono::duration<double>(last - first).count();
  return frames > 0 && seconds > 0 ? double(frames) / seconds : 0;
}

void ExpectSixtyStepsASecond(WineSession& wine, const std::string& where) {
  RunningProcess intro =
      wine.Start(WindowsBuildPath("frame_clock.exe"), {}, WindowsBuildPath("data"), {}, true);
  ASSERT_GT(intro.pid, 0);
  double firstFrame = -1;
  double pace = StepsPerSecond(intro.stdoutFd, &firstFrame);
  std::printf("%s: %.2f steps a second (first frame after %.1f s)\n", where.c_str(), pace,
              firstFrame);
  EXPECT_NEAR(pace, 60, 60 * kPaceTolerance) << where;
  ProcessResult result = WaitProcess(intro, 0);  // stopped: its pace is all this test looks at
  EXPECT_TRUE(result.stderrText.find("failed") == std::string::npos) << result.stderrText;
}

TEST(WindowsPacingTest, SixtyStepsASecondOnXvfbAt60Hz) {
  WineSession wine("800x600x24");
  ASSERT_EQ(wine.error(), "");
  ExpectSixtyStepsASecond(wine, "Xvfb");
}

class WindowsRateTest : public testing::TestWithParam<double> {};

TEST_P(WindowsRateTest, SixtyStepsASecondOnXorg) {
  if (geteuid() != 0) GTEST_SKIP() << "Xorg with a configuration of our own needs root";
  double hz = GetParam();
  XorgOptions options;
  char mode[32];
  std::snprintf(mode, sizeof mode, "800x600@%g", hz);
  options.desktop = mode;
  options.minHz = hz * 0.99;
  options.maxHz = hz * 1.01;
  WineSession wine(options);
  ASSERT_EQ(wine.error(), "");
  ExpectSixtyStepsASecond(wine, std::string("Xorg at ") + mode);
}

INSTANTIATE_TEST_SUITE_P(OnlyMode, WindowsRateTest, testing::Values(120.0, 144.0),
                         [](const testing::TestParamInfo<double>& info) {
                           return "At" + std::to_string(int(info.param)) + "Hz";
                         });

}  // namespace

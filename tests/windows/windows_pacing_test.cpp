// The Windows build's pace under Wine, which accepts a swap interval and applies none: the real
// loop, window and pacing (frame_clock.exe, the intro with a line on standard output per frame
// drawn), timed from outside by the test's own clock. 60 steps a second on Xvfb (60 Hz) and on a
// private Xorg server whose only 800x600 mode runs at 120 or 144 Hz; and the pace following the
// display's rate when it changes while the program runs. Too few steps on a machine that cannot
// draw the program well above the pace unpaced skip, saying so.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "support/pace_judgement.h"
#include "support/process.h"
#include "windows/wine_session.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wine has this long to start the intro; after its first frame the intro settles, then its frames
// are counted.
constexpr double kStartSeconds = 30;

Clock::duration Seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// Reads frame lines as they come until `end`, counting those from `measureFrom` on: the pace is
// the lines after the first over the time between the first and the last. 0 when the program
// ended or drew nothing in that time.
double PaceBetween(int fd, Clock::time_point measureFrom, Clock::time_point end) {
  Clock::time_point first{}, last{};
  long frames = -1;
  char buffer[4096];
  while (Clock::now() < end) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, 100) <= 0) continue;
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    Clock::time_point now = Clock::now();
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] != '\n' || now < measureFrom) continue;
      if (frames < 0) first = now;
      ++frames;
      last = now;
    }
  }
  double measured = std::chrono::duration<double>(last - first).count();
  return frames > 0 && measured > 0 ? double(frames) / measured : 0;
}

// The pace from now on: the intro settles for a while (after its start, Wine is slow; after a
// mode change, the pacer finds out again that Wine does not apply the swap interval), then its
// frames are counted.
double PaceFromNow(int fd) {
  Clock::time_point measureFrom = Clock::now() + Seconds(kPaceSettleSeconds);
  return PaceBetween(fd, measureFrom, measureFrom + Seconds(kPaceMeasuredSeconds));
}

// Waits for the first frame line; then the pace as PaceFromNow measures it. 0 when the program
// ended or drew nothing in time.
double StepsPerSecond(int fd, double* firstFrameAfter) {
  Clock::time_point start = Clock::now();
  Clock::time_point end = start + Seconds(kStartSeconds);
  char line;
  while (Clock::now() < end) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, 100) <= 0) continue;
    if (read(fd, &line, 1) != 1) return 0;
    if (line != '\n') continue;
    *firstFrameAfter = std::chrono::duration<double>(Clock::now() - start).count();
    return PaceFromNow(fd);
  }
  return 0;
}

// The frames a second frame_clock.exe draws with KELDROVAN_NO_PACING set to `pacing`, and what
// it wrote to standard error.
double FramesPerSecond(WineSession& wine, const char* pacing, const std::string& where,
                       std::string* stderrText) {
  RunningProcess intro =
      wine.Start(WindowsBuildPath("frame_clock.exe"), {}, WindowsBuildPath("data"),
                 {std::string("KELDROVAN_NO_PACING=") + pacing}, true);
  if (intro.pid <= 0) return 0;
  double firstFrame = -1;
  double rate = StepsPerSecond(intro.stdoutFd, &firstFrame);
  std::printf("%s, KELDROVAN_NO_PACING=%s: %.2f frames a second (first frame after %.1f s)\n",
              where.c_str(), pacing, rate, firstFrame);
  *stderrText = WaitProcess(intro, 0).stderrText;  // stopped: its pace is all this test looks at
  return rate;
}

void ExpectSixtyStepsASecond(WineSession& wine, const std::string& where) {
  // The tests run unpaced (KELDROVAN_NO_PACING=1, which Wine hands on to the program); "0" asks
  // for pacing as an unset variable does.
  std::string stderrText;
  double pace = FramesPerSecond(wine, "0", where, &stderrText);
  EXPECT_TRUE(stderrText.find("failed") == std::string::npos) << stderrText;
  if (pace > 0 && pace < 60 * (1 - kPaceTolerance)) {
    std::string slow =
        SlowMachineReason(FramesPerSecond(wine, "1", where, &stderrText), 60, " under Wine");
    if (!slow.empty()) GTEST_SKIP() << slow << " (paced: " << pace << ")";
  }
  EXPECT_NEAR(pace, 60, 60 * kPaceTolerance) << where;
}

TEST(WindowsPacingTest, SixtyStepsASecondOnXvfbAt60Hz) {
  WineSession wine("800x600x24");
  ASSERT_EQ(wine.error(), "");
  ExpectSixtyStepsASecond(wine, "Xvfb");
}

class WindowsRateTest : public testing::TestWithParam<double> {};

TEST_P(WindowsRateTest, SixtyStepsASecondOnXorg) {
  if (const char* reason = XorgUnavailableReason()) GTEST_SKIP() << reason;
  XorgOptions options = OnlyModeAt(GetParam());
  WineSession wine(options);
  ASSERT_EQ(wine.error(), "");
  ExpectSixtyStepsASecond(wine, "Xorg at " + options.desktop);
}

INSTANTIATE_TEST_SUITE_P(OnlyMode, WindowsRateTest, testing::Values(120.0, 144.0),
                         [](const testing::TestParamInfo<double>& info) {
                           return "At" + std::to_string(int(info.param)) + "Hz";
                         });

// Asks frame_clock.exe for a mode at hz through its rate file, and waits until it has set it.
bool AskForRate(const std::string& rateFile, int hz) {
  std::string written = rateFile + ".new";
  FILE* file = std::fopen(written.c_str(), "w");
  if (!file) return false;
  std::fprintf(file, "%d\n", hz);
  std::fclose(file);
  if (std::rename(written.c_str(), rateFile.c_str()) != 0) return false;
  Clock::time_point end = Clock::now() + Seconds(30);
  while (Clock::now() < end) {
    if (access(rateFile.c_str(), F_OK) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The display's refresh rate changes while the program runs, as when its window goes to another
// monitor or the user picks another rate: the screen gets another 800x600 mode through the
// system, which tells the window (WM_DISPLAYCHANGE). The pace follows the new rate: one step per
// refresh at 50 Hz, 60 steps a second at 120 Hz, each reached from the other.
TEST(WindowsPacingTest, PaceFollowsARateChangeWhileRunning) {
  if (const char* reason = XorgUnavailableReason()) GTEST_SKIP() << reason;
  WineSession wine(
      XorgOptions{.desktop = "800x600@120", .modes = {"800x600@50"}, .minHz = 49, .maxHz = 121});
  ASSERT_EQ(wine.error(), "");
  std::string rateFile = wine.folder() + "/rate";
  RunningProcess intro = wine.Start(WindowsBuildPath("frame_clock.exe"), {WindowsPathOf(rateFile)},
                                    WindowsBuildPath("data"), {"KELDROVAN_NO_PACING=0"}, true);
  ASSERT_GT(intro.pid, 0);
  double firstFrame = -1;
  double pace = StepsPerSecond(intro.stdoutFd, &firstFrame);
  std::printf("as started: %.2f steps a second (first frame after %.1f s)\n", pace, firstFrame);
  ASSERT_GT(pace, 0) << WaitProcess(intro, 0).stderrText;
  struct {
    int hz;
    double stepsPerSecond;
  } changes[] = {{50, 50}, {120, 60}, {50, 50}};
  for (const auto& change : changes) {
    ASSERT_TRUE(AskForRate(rateFile, change.hz)) << WaitProcess(intro, 0).stderrText;
    ScreenMode mode;
    ASSERT_TRUE(CurrentScreenMode(wine.display(), &mode));
    ASSERT_NEAR(mode.hz, change.hz, change.hz * 0.01) << DescribeMode(mode);
    pace = PaceFromNow(intro.stdoutFd);
    std::printf("%s: %.2f steps a second\n", DescribeMode(mode).c_str(), pace);
    if (pace > 0 && pace < change.stepsPerSecond * (1 - kPaceTolerance)) {
      // Too few steps are the machine's where it cannot draw the program well above the pace.
      WaitProcess(intro, 0);
      std::string stderrText;
      std::string slow = SlowMachineReason(FramesPerSecond(wine, "1", "unpaced", &stderrText),
                                           change.stepsPerSecond, " under Wine");
      if (!slow.empty()) GTEST_SKIP() << slow << " (paced: " << pace << ")";
      FAIL() << pace << " steps a second after the change to " << change.hz << " Hz";
    }
    EXPECT_NEAR(pace, change.stepsPerSecond, change.stepsPerSecond * kPaceTolerance)
        << "after the change to " << change.hz << " Hz";
  }
  std::string stderrText = WaitProcess(intro, 0).stderrText;
  EXPECT_TRUE(stderrText.find("failed") == std::string::npos) << stderrText;
}

}  // namespace

// The Windows build's pace under Wine, which accepts a swap interval and applies none: the real
// loop, window and pacing (frame_clock.exe, the intro with a line on standard output per frame
// drawn), timed from outside by the test's own clock. 60 steps a second on Xvfb (60 Hz) and on a
// private Xorg server whose only 800x600 mode runs at 120 or 144 Hz. Too few steps on a machine
// that cannot draw the program well above 60 frames a second unpaced skip, saying so.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "support/pace_judgement.h"
#include "windows/wine_session.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wine has this long to start the intro; after its first frame the intro settles, then its frames
// are counted.
constexpr double kStartSeconds = 30;

// Reads frame lines as they come. The intro settles for a while after its first frame (Wine is
// slow to start); the pace is then the lines between the first and the last one of the measured
// time, over the time between them. 0 when the program ended or drew nothing in time.
double StepsPerSecond(int fd, double* firstFrameAfter) {
  auto seconds = [](double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
  };
  Clock::time_point start = Clock::now();
  Clock::time_point end = start + seconds(kStartSeconds);
  Clock::time_point measureFrom{}, first{}, last{};
  long frames = -1;
  char buffer[4096];
  while (Clock::now() < end) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, 100) <= 0) continue;
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    Clock::time_point now = Clock::now();
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] != '\n') continue;
      if (measureFrom == Clock::time_point{}) {
        *firstFrameAfter = std::chrono::duration<double>(now - start).count();
        measureFrom = now + seconds(kPaceSettleSeconds);
        end = measureFrom + seconds(kPaceMeasuredSeconds);
      }
      if (now < measureFrom) continue;
      if (frames < 0) first = now;
      ++frames;
      last = now;
    }
  }
  double measured = std::chrono::duration<double>(last - first).count();
  return frames > 0 && measured > 0 ? double(frames) / measured : 0;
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
  // A missed pace is the program's fault where it draws unpaced fast enough; a machine that
  // cannot makes the check skip, saying why.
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

}  // namespace

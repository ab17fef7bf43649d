// The capture's renderer processes: any number of them draws the intro's very frames, none
// outlives the capture however it ends, and a renderer that cannot draw is reported once.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_run.h"
#include "support/param_names.h"

namespace {

// The frames are shared out among renderer processes, each stepping through the others' frames
// without drawing them: any number of them gives the very pictures a single one draws, which
// are the intro's own.
TEST_F(CaptureTest, AnyNumberOfRenderersDrawsTheSameFrames) {
  std::vector<uint8_t> single;
  for (const char* count : {"1", "2", "3", "5"}) {
    std::string name = std::string("renderers-") + count + ".mkv";
    ProcessResult run = Capture(dir, {"--lossless", "--start", "7", "--frames", "23", "-o", name},
                                {std::string("KELDROVAN_CAPTURE_RENDERERS=") + count});
    ASSERT_EQ(run.exitCode, 0) << count << ": " << run.stderrText;
    std::vector<uint8_t> pictures = Decode(dir / name, true);
    ASSERT_EQ(pictures.size(), 23 * kFrameBytes) << count;
    if (single.empty()) single = pictures;
    for (size_t frame = 0; frame < 23; ++frame)
      EXPECT_TRUE(FrameOf(pictures, frame) == FrameOf(single, frame))
          << count << " renderers, frame " << 7 + frame;
  }
  EXPECT_TRUE(FrameOf(single, 0) == RenderInFreshProcess(dir.path(), 7));
  EXPECT_TRUE(FrameOf(single, 22) == RenderInFreshProcess(dir.path(), 29));
}

// However the capture ends, no renderer (and no ffmpeg) is left running: neither while they
// draw, nor while they step through the frames before --start, touching none of their pipes.
struct CaptureEndCase {
  const char* name;
  int signal;
  bool wholeGroup;  // Ctrl+C in a shell: every process of the group gets it
  const char* start;
};

void PrintTo(const CaptureEndCase& c, std::ostream* os) {
  *os << c.name;
}

class CaptureEndTest : public CaptureTest, public testing::WithParamInterface<CaptureEndCase> {};

TEST_P(CaptureEndTest, NoRendererOutlivesTheCapture) {
  const CaptureEndCase& end = GetParam();
  std::vector<std::string> before = dir.List();
  ProcessOptions options = CaptureCommand(
      dir, {"--lossless", "--start", end.start, "--frames", "1000000", "-o", "intro.mkv"},
      {"KELDROVAN_CAPTURE_RENDERERS=3"});
  // setsid: in a process group of its own, as a shell runs it.
  options.argv.insert(options.argv.begin(), "setsid");
  RunningProcess process = StartProcess(options);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ProcessesIn(dir.path()).size() < 5 && std::chrono::steady_clock::now() < deadline &&
         ProcessAlive(process))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(ProcessesIn(dir.path()).size(), 5u) << "the capture, three renderers and ffmpeg";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(end.wholeGroup ? -process.pid : process.pid, end.signal);
  ProcessResult run = WaitProcess(process, 60);
  EXPECT_FALSE(run.timedOut);
  if (end.signal != SIGKILL) {
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.stderrText, "keldrovan-capture: interrupted\n");
    EXPECT_EQ(dir.List(), before);
  }
  EXPECT_TRUE(NoProcessLeftIn(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CaptureEndTest,
    testing::Values(CaptureEndCase{"InterruptGroupWhileDrawing", SIGINT, true, "0"},
                    CaptureEndCase{"TerminateWhileDrawing", SIGTERM, false, "0"},
                    CaptureEndCase{"KillWhileDrawing", SIGKILL, false, "0"},
                    CaptureEndCase{"InterruptGroupBeforeTheStart", SIGINT, true, "900000000"},
                    CaptureEndCase{"TerminateBeforeTheStart", SIGTERM, false, "900000000"},
                    CaptureEndCase{"KillBeforeTheStart", SIGKILL, false, "900000000"}),
    NameByField());

// A step of the offscreen context that fails in every renderer: one message, from the capture
// alone, and nothing left behind.
class CaptureNoContextTest : public CaptureTest, public testing::WithParamInterface<const char*> {};

TEST_P(CaptureNoContextTest, SaysSoOnceAndLeavesNothing) {
  std::vector<std::string> before = dir.List();
  ProcessResult run =
      Capture(dir, {"--lossless", "--frames", "30", "-o", "intro.mkv"},
              {std::string("KELDROVAN_FAIL_STEP=") + GetParam(), "KELDROVAN_CAPTURE_RENDERERS=3"});
  ExpectFailedLeavingNothing(run, 2, "cannot make an offscreen OpenGL context", dir, before);
  EXPECT_TRUE(NoProcessLeftIn(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Steps, CaptureNoContextTest,
                         testing::Values("create-window", "create-context", "make-current"),
                         NameByText());

}  // namespace

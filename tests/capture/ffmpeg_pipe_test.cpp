// The capture's pipes to ffmpeg, against stand-in encoders: a slow reader gets every picture as
// drawn, an encoder that fails, is killed or stops reading is reported in its own words, and a
// signal ends a capture stalled on a full pipe together with its encoder.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_run.h"
#include "support/param_names.h"

namespace {

// The pictures go to ffmpeg's pipe as the renderers' own memory, not copies. An encoder that
// takes them slowly, while the renderer is far ahead and waits for every slot handed back, must
// still get each picture as it was drawn, not a later frame drawn into its slot too soon.
TEST_F(CaptureTest, ASlowEncoderGetsEveryPictureAsDrawn) {
  ProcessResult run = Capture(dir, {"--lossless", "--frames", "16", "-o", "quick.mkv"});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  std::vector<std::string> env =
      StandInFfmpeg(dir,
                    "perl -e 'binmode STDIN; binmode STDOUT; while (sysread(STDIN, $b, 65536)) {\n"
                    "  syswrite(STDOUT, $b) or exit 1; select(undef, undef, undef, 0.003) }' |\n"
                    "/usr/bin/ffmpeg \"$@\"\n");
  env.push_back("KELDROVAN_CAPTURE_RENDERERS=1");
  run = Capture(dir, {"--lossless", "--frames", "16", "-o", "slow.mkv"}, env);
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  std::vector<uint8_t> quick = Decode(dir / "quick.mkv", true),
                       slow = Decode(dir / "slow.mkv", true);
  ASSERT_EQ(slow.size(), 16 * kFrameBytes);
  for (size_t frame = 0; frame < 16; ++frame)
    EXPECT_TRUE(FrameOf(slow, frame) == FrameOf(quick, frame)) << "frame " << frame;
}

// ffmpeg ending before it has taken every frame, at once or while frames are still coming: the
// capture sees the closed pipe, says how ffmpeg ended, and its partial file goes.
struct EncoderEndCase {
  const char* name;
  const char* script;
  const char* says;
};

void PrintTo(const EncoderEndCase& c, std::ostream* os) {
  *os << c.name;
}

class CaptureEncoderEndTest : public CaptureTest,
                              public testing::WithParamInterface<EncoderEndCase> {};

TEST_P(CaptureEncoderEndTest, EndIsReportedAndLeavesNothing) {
  std::vector<std::string> env = StandInFfmpeg(dir, GetParam().script);
  std::vector<std::string> before = dir.List();
  ProcessResult run = Capture(dir, {"--lossless", "--frames", "600", "-o", "intro.mkv"}, env);
  ExpectFailedLeavingNothing(run, 2, GetParam().says, dir, before);
}

// 14.4 MB is seven and a half frames: past the pipe, so the capture is drawing and writing when
// ffmpeg goes mid-run.
INSTANTIATE_TEST_SUITE_P(
    Encoders, CaptureEncoderEndTest,
    testing::Values(
        EncoderEndCase{"FailsAtOnce", "echo partial > \"${last#file:}\"\nexit 1\n",
                       "ffmpeg failed (exit status 1)"},
        EncoderEndCase{"Fails",
                       "echo partial > \"${last#file:}\"\nhead -c 14400000 > /dev/null\nexit 1\n",
                       "ffmpeg failed (exit status 1)"},
        EncoderEndCase{"IsKilled",
                       "echo partial > \"${last#file:}\"\nhead -c 14400000 > /dev/null\n"
                       "kill -9 $$\n",
                       "ffmpeg was killed by signal 9"},
        EncoderEndCase{"StopsReadingAndSucceeds",
                       "echo partial > \"${last#file:}\"\nhead -c 14400000 > /dev/null\n"
                       "exec 0<&- 3<&-\nsleep 1\nexit 0\n",
                       "ffmpeg stopped reading the sound"}),
    NameByField());

// A signal while ffmpeg takes nothing: the capture is blocked on a full pipe and must
// still give up, the capture end at once, and the stand-in ffmpeg be gone with its file.
class CaptureStalledEncoderTest : public CaptureTest, public testing::WithParamInterface<int> {};

TEST_P(CaptureStalledEncoderTest, SignalEndsTheCaptureAndItsFfmpeg) {
  std::vector<std::string> env = StandInFfmpeg(
      dir, "echo partial > \"${last#file:}\"\necho $$ > \"$PWD/ffmpeg.pid\"\nexec sleep 120\n");
  RunningProcess process =
      StartProcess(CaptureCommand(dir, {"--lossless", "-n", "600", "-o", "intro.mkv"}, env));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::vector<uint8_t> pidText;
  while (pidText.empty() && std::chrono::steady_clock::now() < deadline && ProcessAlive(process)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pidText = ReadFile(dir / "ffmpeg.pid");
  }
  ASSERT_FALSE(pidText.empty());
  pid_t standIn = std::atoi(std::string(pidText.begin(), pidText.end()).c_str());
  unlink((dir / "ffmpeg.pid").c_str());
  // Time for the first frames to fill the pipe and the queue.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  kill(process.pid, GetParam());
  ProcessResult run = WaitProcess(process, 60);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.stderrText, "keldrovan-capture: interrupted\n");
  EXPECT_EQ(dir.List(),
            (std::vector<std::string>{"bin", "credz.tga", "font.tga", "logo.tga", "music.xm"}));
  ASSERT_GT(standIn, 0);
  EXPECT_NE(kill(standIn, 0), 0) << "the stand-in ffmpeg still runs";
}

INSTANTIATE_TEST_SUITE_P(Signals, CaptureStalledEncoderTest, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });

}  // namespace

// The capture's soundtrack in step with its frames: libopenmpt's own render of the module from
// its start, frame n carrying exactly its share of the samples at either rate, from any start.
#include "capture/lockstep.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "capture/capture_run.h"

namespace {

TEST_F(CaptureTest, SoundIsLibopenmptsRenderOfTheModuleFromItsStart) {
  ProcessResult run = Capture(dir, {"--lossless", "--frames", "120", "-o", "intro.mkv"});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  std::vector<uint8_t> sound = Decode(dir / "intro.mkv", false);
  std::vector<uint8_t> reference = LibopenmptRender(MakeXm(MelodyModule()), 2 * kSampleRate, 0);
  ASSERT_EQ(sound.size(), reference.size());
  EXPECT_TRUE(sound == reference);
  EXPECT_NE(std::count(reference.begin(), reference.end(), 0), ptrdiff_t(reference.size()));
}

class CaptureStartRateTest : public CaptureTest, public testing::WithParamInterface<int> {};

// Half a second in, at 60 fps: the sound of frames 30 to 59 is the render's second half second.
TEST_P(CaptureStartRateTest, SoundAfterAStartBeginsAtThatFramesFirstSample) {
  const int rate = GetParam();
  ProcessResult run = Capture(dir, {"--lossless", "--start", "30", "--frames", "30",
                                    "--sample-rate", std::to_string(rate), "-o", "late.mkv"});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  std::vector<uint8_t> reference = LibopenmptRender(MakeXm(MelodyModule()), size_t(rate), 0, rate);
  const size_t half = size_t(rate / 2) * 4;
  EXPECT_TRUE(Decode(dir / "late.mkv", false, rate) == Slice(reference, half, half));
}

INSTANTIATE_TEST_SUITE_P(Rates, CaptureStartRateTest, testing::Values(44100, 48000),
                         [](const testing::TestParamInfo<int>& info) {
                           return "at_" + std::to_string(info.param);
                         });

// Frame n carries samples n * rate / fps up to (n + 1) * rate / fps, whether or not a frame's
// share is a whole number of samples, at either sample rate.
struct RateCase {
  int fps;
  int frames;
  int rate;
  int samples;
};

void PrintTo(const RateCase& c, std::ostream* os) {
  *os << c.fps << " fps, " << c.frames << " frames at " << c.rate << " Hz, " << c.samples
      << " samples";
}

class CaptureRateTest : public CaptureTest, public testing::WithParamInterface<RateCase> {};

TEST_P(CaptureRateTest, SoundHasExactlyTheSamplesOfTheFramesWritten) {
  const RateCase& rate = GetParam();
  EXPECT_EQ(FirstSampleOfFrame(rate.frames, rate.fps, rate.rate), rate.samples);
  ProcessResult run = Capture(dir, {"--lossless", "--fps", std::to_string(rate.fps), "--frames",
                                    std::to_string(rate.frames), "--sample-rate",
                                    std::to_string(rate.rate), "-o", "rate.mkv"});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_EQ(Probe(dir / "rate.mkv", "v:0", "stream=r_frame_rate,nb_read_frames", true),
            "r_frame_rate=" + std::to_string(rate.fps) +
                "/1\nnb_read_frames=" + std::to_string(rate.frames));
  EXPECT_EQ(Probe(dir / "rate.mkv", "a:0", "stream=sample_rate"),
            "sample_rate=" + std::to_string(rate.rate));
  std::vector<uint8_t> reference =
      LibopenmptRender(MakeXm(MelodyModule()), size_t(rate.samples), 0, rate.rate);
  EXPECT_TRUE(Decode(dir / "rate.mkv", false, rate.rate) == reference);
}

INSTANTIATE_TEST_SUITE_P(Rates, CaptureRateTest,
                         testing::Values(RateCase{24, 5, 44100, 9187},    // 1837.5 samples a frame
                                         RateCase{7, 3, 44100, 18900},    // 6300 exactly
                                         RateCase{144, 7, 44100, 2143},   // 306.25 a frame
                                         RateCase{50, 9, 44100, 7938},    // 882 exactly
                                         RateCase{60, 9, 44100, 6615},    // 735 exactly
                                         RateCase{50, 9, 48000, 8640},    // 960 exactly
                                         RateCase{60, 9, 48000, 7200},    // 800 exactly
                                         RateCase{144, 7, 48000, 2333}),  // 333.33 a frame
                         [](const testing::TestParamInfo<RateCase>& info) {
                           return "fps_" + std::to_string(info.param.fps) + "_at_" +
                                  std::to_string(info.param.rate);
                         });

TEST_F(CaptureTest, SoundAt48000IsLibopenmptsOwnRenderAtThatRate) {
  ProcessResult run =
      Capture(dir, {"--lossless", "--sample-rate", "48000", "--frames", "120", "-o", "48k.mkv"});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_EQ(Probe(dir / "48k.mkv", "a:0", "stream=codec_name,sample_rate"),
            "codec_name=flac\nsample_rate=48000");
  std::vector<uint8_t> sound = Decode(dir / "48k.mkv", false, 48000);
  std::vector<uint8_t> reference = LibopenmptRender(MakeXm(MelodyModule()), 2 * 48000, 0, 48000);
  ASSERT_EQ(sound.size(), size_t(2 * 48000 * 4));
  EXPECT_TRUE(sound == reference);
  // Not the 44100 Hz render relabelled: its samples differ from the first note on.
  EXPECT_FALSE(Slice(sound, 0, 48000) ==
               Slice(LibopenmptRender(MakeXm(MelodyModule()), 2 * 48000, 0), 0, 48000));
}

}  // namespace

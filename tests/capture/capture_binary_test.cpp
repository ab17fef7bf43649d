// keldrovan-capture end to end, as the real binary on data the tests make: every frame and the
// sound of their length (ffprobe), pictures against the intro's own code rendering in a fresh
// process, repeatability, and the program's own exit status and one-line refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "capture/capture_options.h"
#include "capture/capture_run.h"
#include "image/tga_image.h"
#include "support/param_names.h"
#include "support/tga_file.h"

namespace {

TEST_F(CaptureTest, LosslessCaptureHasEveryFrameAtItsRateAndTheSoundOfItsLength) {
  ProcessResult run = Capture(dir, {"--lossless", "--frames", "120", "-o", "intro.mkv"});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_EQ(run.stderrText, "");  // no progress line when standard error is not a terminal

  std::string file = dir / "intro.mkv";
  EXPECT_EQ(Probe(file, "v:0", "stream=codec_name,width,height,r_frame_rate,nb_read_frames", true),
            "codec_name=ffv1\nwidth=800\nheight=600\nr_frame_rate=60/1\nnb_read_frames=120");
  EXPECT_EQ(Probe(file, "a:0", "stream=codec_name,sample_rate,channels:stream_tags=DURATION"),
            "codec_name=flac\nsample_rate=44100\nchannels=2\nTAG:DURATION=00:00:02.000000000");
  EXPECT_EQ(Decode(file, false).size(), size_t(2 * kSampleRate * 4));
  EXPECT_EQ(Decode(file, true).size(), 120 * kFrameBytes);
}

TEST_F(CaptureTest, FrameSixtyIsThePictureTheIntroDrawsAsItsFrameSixty) {
  ProcessResult run = Capture(dir, {"--lossless", "--frames", "120", "-o", "intro.mkv"});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  std::vector<uint8_t> captured = FrameOf(Decode(dir / "intro.mkv", true), 60);
  std::vector<uint8_t> reference = RenderInFreshProcess(dir.path(), 60);
  ASSERT_EQ(captured.size(), kFrameBytes);
  ASSERT_EQ(reference.size(), kFrameBytes);
  size_t differing = 0;
  for (size_t i = 0; i < kFrameBytes; ++i) differing += captured[i] != reference[i];
  EXPECT_EQ(differing, 0u) << "bytes differ out of " << kFrameBytes;
}

TEST_F(CaptureTest, TwoCapturesDecodeToTheSamePicturesAndSound) {
  for (const char* name : {"first.mkv", "second.mkv"}) {
    ProcessResult run = Capture(dir, {"--lossless", "--frames", "90", "-o", name});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  }
  std::vector<uint8_t> firstPictures = Decode(dir / "first.mkv", true);
  EXPECT_EQ(firstPictures.size(), 90 * kFrameBytes);
  EXPECT_TRUE(firstPictures == Decode(dir / "second.mkv", true));
  std::vector<uint8_t> firstSound = Decode(dir / "first.mkv", false);
  EXPECT_EQ(firstSound.size(), size_t(90 * 735 * 4));
  EXPECT_TRUE(firstSound == Decode(dir / "second.mkv", false));
}

// Pictures as image editors write them (an image ID, rows top first) are drawn exactly as the
// same pictures stored as the generator stores them (no ID, rows bottom first): each of the
// three is written again in that shape, from the pixels its plain file holds, and the frames
// are equal pixel for pixel.
Picture PictureOf(const TgaImage& image) {
  Picture picture(int(image.Width()), int(image.Height()));
  uint32_t stored = image.BitsPerPixel() / 8;
  for (size_t i = 0; i < size_t(image.Width()) * image.Height(); ++i) {
    for (uint32_t c = 0; c < 3; ++c) picture.rgba[i * 4 + c] = image.Pixels()[i * stored + c];
    picture.rgba[i * 4 + 3] = stored == 4 ? image.Pixels()[i * stored + 3] : 255;
  }
  return picture;
}

TEST_F(CaptureTest, PicturesAsEditorsWriteThemAreDrawnAsThePlainOnes) {
  const std::vector<std::string> args = {"--png", "p%03d.png", "--start", "120", "--frames", "1"};
  ProcessResult plain = Capture(dir, args);
  ASSERT_EQ(plain.exitCode, 0) << plain.stderrText;
  std::vector<uint8_t> plainFrame = Decode(dir / "p120.png", true);
  ASSERT_EQ(plainFrame.size(), kFrameBytes);
  ASSERT_EQ(unlink((dir / "p120.png").c_str()), 0);

  for (const char* file : {"font.tga", "logo.tga", "credz.tga"}) {
    TgaImage image;
    ASSERT_TRUE(image.LoadFromFile((dir / file).c_str())) << file;
    std::vector<uint8_t> shaped = EditorShapedTga(PictureOf(image), uint8_t(image.BitsPerPixel()));
    ASSERT_TRUE(WriteBytes(dir / file, shaped));
  }
  ProcessResult edited = Capture(dir, args);
  ASSERT_EQ(edited.exitCode, 0) << edited.stderrText;
  std::vector<uint8_t> editedFrame = Decode(dir / "p120.png", true);
  ASSERT_EQ(editedFrame.size(), kFrameBytes);
  size_t differing = 0;
  for (size_t i = 0; i < kFrameBytes; ++i) differing += plainFrame[i] != editedFrame[i];
  EXPECT_EQ(differing, 0u) << "bytes differ out of " << kFrameBytes;
}

// The frames before --start are drawn (the animation depends on them), just not written.
TEST_F(CaptureTest, PngFramesAfterAStartAreTheIntrosFramesOfThoseNumbers) {
  ProcessResult run = Capture(dir, {"--png", "shot%03d.png", "--start", "60", "--frames", "2"});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  std::vector<std::string> expected = {"credz.tga", "font.tga",    "logo.tga",
                                       "music.xm",  "shot060.png", "shot061.png"};
  EXPECT_EQ(dir.List(), expected);
  EXPECT_EQ(Probe(dir / "shot060.png", "v:0", "stream=codec_name,width,height"),
            "codec_name=png\nwidth=800\nheight=600");
  EXPECT_TRUE(Decode(dir / "shot060.png", true) == RenderInFreshProcess(dir.path(), 60));
}

// Every refusal is one line on standard error, exit status 2, and no file left anywhere: a few
// of each stage, from the command line (whose every refusal capture_options_test.cpp reads
// in-process) to finding ffmpeg, the data folder and the output's place.
struct RefusalCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> env;
  const char* says;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

class CaptureRefusalTest : public CaptureTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(CaptureRefusalTest, SaysWhyInOneLineAndLeavesNothing) {
  ASSERT_EQ(mkdir((dir / "folder.mkv").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "empty-bin").c_str(), 0755), 0);
  std::vector<std::string> before = dir.List();
  std::vector<std::string> env;
  for (const std::string& entry : GetParam().env)
    env.push_back(entry == "PATH=" ? "PATH=" + (dir / "empty-bin") : entry);
  ProcessResult run = Capture(dir, GetParam().args, env);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1) << run.stderrText;
  EXPECT_EQ(run.stderrText.rfind("keldrovan-capture: ", 0), 0u) << run.stderrText;
  EXPECT_NE(run.stderrText.find(GetParam().says), std::string::npos) << run.stderrText;
  EXPECT_EQ(dir.List(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, CaptureRefusalTest,
    testing::Values(
        RefusalCase{"UnknownOption", {"--colour"}, {}, "unknown option '--colour'"},
        RefusalCase{"SizeAndScale",
                    {"--size", "1920x1080", "--scale", "2"},
                    {},
                    "cannot be combined: --size takes the largest whole scale that fits "
                    "(1920x1080: 1x, 2560x1440: 2x, 3840x2160: 3x)"},
        RefusalCase{"PngWithOutput", {"--png", "a%d.png", "-o", "a.mkv"}, {}, "cannot be"},
        RefusalCase{"PngDirectoryMissing", {"--png", "nowhere"}, {}, "does not exist"},
        RefusalCase{"OutputFolderMissing", {"-o", "nowhere/a.mkv"}, {}, "No such file"},
        RefusalCase{"OutputIsAFolder", {"--lossless", "-o", "folder.mkv"}, {}, "directory"},
        RefusalCase{"OutputNotWritable", {"-o", "/proc/a.mkv"}, {}, "cannot write"},
        RefusalCase{"NoFfmpegOnPath", {"--frames", "2"}, {"PATH="}, "ffmpeg not found"},
        RefusalCase{
            "DataFolderMissing", {"--data", "nowhere"}, {}, "cannot enter the data folder"}),
    NameByField());

// What --help prints is the whole help text, on standard output, and the capture stops there.
TEST_F(CaptureTest, HelpPrintsTheHelpTextAndExitsZero) {
  std::vector<std::string> before = dir.List();
  ProcessOptions options = CaptureCommand(dir, {"--help"});
  options.captureStdout = true;
  ProcessResult run = RunProcess(options, 30);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.stdoutText, CaptureHelpText());
  EXPECT_EQ(run.stderrText, "");
  EXPECT_EQ(dir.List(), before);
}

}  // namespace

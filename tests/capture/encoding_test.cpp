// What ffmpeg is told to make of the capture's pictures: whole-pixel scaling and the frame around
// it, the H.264 colour conversion and its tags, and output names that stay plain file names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture/capture_run.h"
#include "support/param_names.h"

namespace {

// The written frame for --scale and --size: the picture with every pixel a scale x scale block,
// its top left corner at (left, top), black around it.
struct FrameCase {
  const char* name;
  std::vector<std::string> args;
  int width, height, scale, left, top;
};

void PrintTo(const FrameCase& c, std::ostream* os) {
  *os << c.name;
}

// The pixels of a scaled rgb24 frame that are not what the 800x600 one says they must be.
size_t PixelsOffTheFrame(const FrameCase& c, const std::vector<uint8_t>& scaled,
                         const std::vector<uint8_t>& frame) {
  size_t off = 0;
  const uint8_t kBlack[3] = {0, 0, 0};
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      int px = x - c.left, py = y - c.top;
      bool inside = px >= 0 && py >= 0 && px < 800 * c.scale && py < 600 * c.scale;
      const uint8_t* want =
          inside ? &frame[(size_t(py / c.scale) * 800 + size_t(px / c.scale)) * 3] : kBlack;
      off += std::memcmp(&scaled[(size_t(y) * size_t(c.width) + size_t(x)) * 3], want, 3) != 0;
    }
  }
  return off;
}

class CaptureFrameTest : public CaptureTest, public testing::WithParamInterface<FrameCase> {};

// Frames 0 and 1, and 300 with the scroller half across the screen.
TEST_P(CaptureFrameTest, EveryPictureBlockIsTheFramesPixelWithBlackAround) {
  const FrameCase& c = GetParam();
  const size_t bytes = size_t(c.width) * size_t(c.height) * 3;
  for (int start : {0, 300}) {
    int frames = start == 0 ? 2 : 1;
    std::vector<std::string> args = {
        "--lossless",           "--start", std::to_string(start), "--frames",
        std::to_string(frames), "-o",      "scaled.mkv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult run = Capture(dir, args);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_EQ(Probe(dir / "scaled.mkv", "v:0", "stream=width,height"),
              "width=" + std::to_string(c.width) + "\nheight=" + std::to_string(c.height));
    std::vector<uint8_t> pictures = Decode(dir / "scaled.mkv", true);
    ASSERT_EQ(pictures.size(), size_t(frames) * bytes);
    for (int i = 0; i < frames; ++i) {
      std::vector<uint8_t> frame = RenderInFreshProcess(dir.path(), start + i);
      ASSERT_EQ(frame.size(), kFrameBytes);
      EXPECT_EQ(PixelsOffTheFrame(c, FrameOf(pictures, size_t(i), bytes), frame), 0u)
          << "frame " << start + i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, CaptureFrameTest,
    testing::Values(FrameCase{"Scale3", {"--scale", "3"}, 2400, 1800, 3, 0, 0},
                    FrameCase{"Size1920x1080", {"--size", "1920x1080"}, 1920, 1080, 1, 560, 240},
                    FrameCase{"Size2560x1440", {"--size", "2560x1440"}, 2560, 1440, 2, 480, 120},
                    FrameCase{"Size3840x2160", {"--size=3840x2160"}, 3840, 2160, 3, 720, 180}),
    NameByField());

struct Area {
  int left, top, right, bottom;  // right and bottom just beyond
};

// The smallest area holding every pixel of an rgb24 picture that is not black.
Area DrawnArea(const std::vector<uint8_t>& rgb, int width, int height) {
  Area area{width, height, 0, 0};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* pixel = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
      if (!pixel[0] && !pixel[1] && !pixel[2]) continue;
      area = Area{std::min(area.left, x), std::min(area.top, y), std::max(area.right, x + 1),
                  std::max(area.bottom, y + 1)};
    }
  return area;
}

// In a 3840x2160 frame the picture is at 3x, centred: its first and last rows and columns at
// 180, 1979, 720 and 3119, black around it.
TEST_F(CaptureTest, PngAt3840x2160HasThePictureCentredAt3x) {
  ProcessResult run = Capture(dir, {"--png", "big%d.png", "--size", "3840x2160", "--frames", "1"});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_EQ(Probe(dir / "big0.png", "v:0", "stream=width,height"), "width=3840\nheight=2160");
  std::vector<uint8_t> big = Decode(dir / "big0.png", true);
  std::vector<uint8_t> frame = RenderInFreshProcess(dir.path(), 0);
  ASSERT_EQ(big.size(), size_t(3840) * 2160 * 3);
  ASSERT_EQ(frame.size(), kFrameBytes);
  FrameCase placed{"", {}, 3840, 2160, 3, 720, 180};
  EXPECT_EQ(PixelsOffTheFrame(placed, big, frame), 0u);
  // The first and last rows and columns with anything drawn lie where the picture puts them.
  Area drawn = DrawnArea(frame, 800, 600), bigDrawn = DrawnArea(big, 3840, 2160);
  EXPECT_EQ(bigDrawn.left, 720 + 3 * drawn.left);
  EXPECT_EQ(bigDrawn.top, 180 + 3 * drawn.top);
  EXPECT_EQ(bigDrawn.right, 720 + 3 * drawn.right);
  EXPECT_EQ(bigDrawn.bottom, 180 + 3 * drawn.bottom);
  EXPECT_GT(drawn.right - drawn.left, 700);
  EXPECT_GT(drawn.bottom - drawn.top, 500);
}

// Decodes the first picture of a file to rgb24 through the YUV matrix and range given.
std::vector<uint8_t> DecodeWithMatrix(const std::string& file, const std::string& matrix,
                                      const std::string& range) {
  return FrameOf(Decode(file, true, kSampleRate,
                        "scale=in_color_matrix=" + matrix + ":in_range=" + range + ",format=rgb24"),
                 0);
}

// The logo (200 x 60 at x 300, y 55) and the credits (120 x 80 at the bottom right, shaken by up
// to 4 pixels), each kept clear of its edges.
constexpr Area kLogoArea{302, 57, 498, 113};
constexpr Area kCreditsArea{686, 471, 794, 539};

double MeanError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const Area& area) {
  double sum = 0;
  size_t count = 0;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x)
      for (int c = 0; c < 3; ++c, ++count) {
        size_t i = (size_t(y) * 800 + size_t(x)) * 3 + size_t(c);
        sum += std::abs(int(a[i]) - int(b[i]));
      }
  return sum / double(count);
}

// The value of `key` in ffprobe's key=value lines; empty when it has none.
std::string TagValue(const std::string& probe, const std::string& key) {
  size_t at = probe.find(key + "=");
  if (at == std::string::npos) return "";
  size_t from = at + key.size() + 1;
  return probe.substr(from, probe.find('\n', from) - from);
}

class CaptureColourTest : public CaptureTest, public testing::WithParamInterface<const char*> {};

// Every H.264 container says how its colours were made, and has the 48 kHz sound video sites
// expect.
TEST_P(CaptureColourTest, H264IsTaggedBt709InLimitedRange) {
  std::string name = std::string("tagged.") + GetParam();
  ProcessResult run = Capture(dir, {"--frames", "2", "-o", name});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_EQ(Probe(dir / name, "v:0",
                  "stream=codec_name,pix_fmt,color_range,color_space,color_transfer,"
                  "color_primaries"),
            "codec_name=h264\npix_fmt=yuv420p\ncolor_range=tv\ncolor_space=bt709\n"
            "color_transfer=bt709\ncolor_primaries=bt709");
  EXPECT_EQ(Probe(dir / name, "a:0", "stream=sample_rate"), "sample_rate=48000");
}

INSTANTIATE_TEST_SUITE_P(Containers, CaptureColourTest, testing::Values("mp4", "mov", "mkv"),
                         NameByText());

// Decoded back as its tags say, the MP4's frame is close to the lossless one on the two
// pictures, as mean absolute error per colour channel in steps of 255; decoded with the BT.601
// matrix, which ffmpeg would have used untold, it is measurably further off.
TEST_F(CaptureTest, Bt709DecodingOfTheTagsGivesBackTheColoursAndBt601DoesNot) {
  for (const char* name : {"colour.mp4", "colour.mkv"}) {
    std::vector<std::string> args = {"--start", "60", "--frames", "1", "-o", name};
    if (std::string(name).find(".mkv") != std::string::npos) args.push_back("--lossless");
    ProcessResult run = Capture(dir, args);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  }
  std::vector<uint8_t> exact = FrameOf(Decode(dir / "colour.mkv", true), 0);
  std::string tags = Probe(dir / "colour.mp4", "v:0", "stream=color_space,color_range");
  std::vector<uint8_t> tagged = DecodeWithMatrix(dir / "colour.mp4", TagValue(tags, "color_space"),
                                                 TagValue(tags, "color_range"));
  std::vector<uint8_t> bt601 = DecodeWithMatrix(dir / "colour.mp4", "bt601", "tv");
  ASSERT_EQ(exact.size(), kFrameBytes);
  ASSERT_EQ(tagged.size(), kFrameBytes) << tags;
  ASSERT_EQ(bt601.size(), kFrameBytes);
  for (const Area& area : {kLogoArea, kCreditsArea}) {
    double error = MeanError(tagged, exact, area), wrong = MeanError(bt601, exact, area);
    std::printf("mean error on (%d,%d)-(%d,%d): %.2f as tagged, %.2f as BT.601\n", area.left,
                area.top, area.right, area.bottom, error, wrong);
    // What was measured: docs/measurements.md, "The capture's colours".
    EXPECT_LT(error, 4.0);
    EXPECT_GT(wrong, error + 1.0);
  }
}

// Output names are only names: one that looks like an ffmpeg option or protocol is a plain file.
TEST_F(CaptureTest, OutputNamesThatLookLikeFfmpegSyntaxAreFiles) {
  ASSERT_EQ(mkdir((dir / "-y").c_str(), 0755), 0);
  for (const char* name : {"pipe:1.mkv", "-y/-i.mkv"}) {
    ProcessResult run = Capture(dir, {"--lossless", "--frames", "2", "--output", name});
    ASSERT_EQ(run.exitCode, 0) << name << ": " << run.stderrText;
    EXPECT_EQ(Probe(dir / name, "v:0", "stream=nb_read_frames", true), "nb_read_frames=2");
  }
}

}  // namespace

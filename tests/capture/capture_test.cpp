// keldrovan-capture, run as the real binary on data the tests make: frame and sample counts
// (ffprobe), pictures against the intro's own code rendering in a fresh process, sound against
// libopenmpt's own render, repeatability, and clean refusals that leave nothing behind.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "capture/lockstep.h"
#include "image/tga_image.h"
#include "platform/data_file.h"
#include "platform/music_render.h"
#include "shell/intro_app.h"
#include "support/capture_fixtures.h"
#include "support/gl_context.h"
#include "support/param_names.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

constexpr size_t kFrameBytes = size_t(800) * 600 * 3;
constexpr int kSampleRate = kMusicRenderRate;  // the module's own render, the lossless default

ProcessResult Capture(const TempDir& dir, std::vector<std::string> args,
                      std::vector<std::string> env = {}) {
  ProcessOptions options;
  options.argv = {BuildPath("keldrovan-capture")};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = std::move(env);
  options.cwd = dir.path();
  return RunProcess(options, 240);
}

// Decodes one stream of a file to raw bytes with ffmpeg itself: rgb24 pictures or s16le sound at
// the rate it was written with. `filters` go before the pictures' conversion to rgb24.
std::vector<uint8_t> Decode(const std::string& file, bool video, int rate = kSampleRate,
                            const std::string& filters = "") {
  std::string raw = file + (video ? ".rgb" : ".pcm");
  ProcessOptions options;
  options.argv = {"ffmpeg", "-v",
                  "error",  "-y",
                  "-i",     file,
                  "-map",   video ? "0:v" : "0:a",
                  "-f",     video ? "rawvideo" : "s16le"};
  if (video && !filters.empty()) options.argv.insert(options.argv.end(), {"-vf", filters});
  if (video)
    options.argv.insert(options.argv.end(), {"-pix_fmt", "rgb24"});
  else
    options.argv.insert(options.argv.end(), {"-ar", std::to_string(rate), "-ac", "2"});
  options.argv.push_back(raw);
  ProcessResult result = RunProcess(options, 120);
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
  std::vector<uint8_t> bytes = ReadFile(raw);
  unlink(raw.c_str());
  return bytes;
}

std::vector<uint8_t> FrameOf(const std::vector<uint8_t>& frames, size_t index,
                             size_t frameBytes = kFrameBytes) {
  if (frames.size() < (index + 1) * frameBytes) return {};
  auto begin = frames.begin() + ptrdiff_t(index * frameBytes);
  return std::vector<uint8_t>(begin, begin + ptrdiff_t(frameBytes));
}

std::string Probe(const std::string& file, const char* stream, const char* entries,
                  bool countFrames = false) {
  std::vector<std::string> argv = {"ffprobe", "-v", "error", "-select_streams", stream};
  if (countFrames) argv.push_back("-count_frames");
  argv.insert(argv.end(), {"-show_entries", entries, "-of", "default=nw=1", file});
  return CommandOutput(argv);
}

// Frame `frame` as the intro's own code draws it in a new process, so that the star field and
// the random numbers start from their initial state as they do in the capture.
std::vector<uint8_t> RenderInFreshProcess(const std::string& dataDir, int frame) {
  int ends[2];
  if (pipe(ends) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (chdir(dataDir.c_str()) != 0) _exit(3);
    GlContext gl;
    if (!gl.ok()) _exit(4);
    app.ResizeScene(kScreenWidth, kScreenHeight);
    if (!app.InitGL()) _exit(5);
    app.InitStars();
    for (int i = 0; i <= frame; ++i) app.RenderFrame();
    std::vector<uint8_t> rgba = gl.ReadPixels();
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i + 3]);
    for (size_t done = 0; done < rgb.size();) {
      ssize_t n = write(ends[1], rgb.data() + done, rgb.size() - done);
      if (n <= 0) _exit(6);
      done += size_t(n);
    }
    _exit(0);
  }
  close(ends[1]);
  std::vector<uint8_t> rgb;
  uint8_t buffer[65536];
  ssize_t n;
  while ((n = read(ends[0], buffer, sizeof buffer)) > 0) rgb.insert(rgb.end(), buffer, buffer + n);
  close(ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  return rgb;
}

// libopenmpt's own render of a module from its start, as interleaved stereo bytes. Without
// dither: the library's default one adds randomly seeded noise to every 16-bit render.
std::vector<uint8_t> LibopenmptRender(const std::vector<uint8_t>& module, size_t frames,
                                      int repeatCount, int rate = kSampleRate) {
  openmpt_module* mod = openmpt_module_create_from_memory2(
      module.data(), module.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
      nullptr, nullptr, nullptr, nullptr);
  if (!mod) return {};
  openmpt_module_set_repeat_count(mod, repeatCount);
  openmpt_module_ctl_set_integer(mod, "dither", 0);
  std::vector<int16_t> samples(frames * 2, 0);
  for (size_t done = 0; done < frames;) {
    size_t got =
        openmpt_module_read_interleaved_stereo(mod, rate, frames - done, samples.data() + 2 * done);
    if (got == 0) break;
    done += got;
  }
  openmpt_module_destroy(mod);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(samples.data());
  return std::vector<uint8_t>(bytes, bytes + samples.size() * 2);
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  if (from + count > bytes.size()) return {};
  return std::vector<uint8_t>(bytes.begin() + ptrdiff_t(from),
                              bytes.begin() + ptrdiff_t(from + count));
}

class CaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    ASSERT_TRUE(WriteIntroData(dir.path()));
  }
  TempDir dir;
};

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

TEST_F(CaptureTest, SoundIsLibopenmptsRenderOfTheModuleFromItsStart) {
  ProcessResult run = Capture(dir, {"--lossless", "--frames", "120", "-o", "intro.mkv"});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  std::vector<uint8_t> sound = Decode(dir / "intro.mkv", false);
  std::vector<uint8_t> reference = LibopenmptRender(MakeXm(MelodyModule()), 2 * kSampleRate, 0);
  ASSERT_EQ(sound.size(), reference.size());
  EXPECT_TRUE(sound == reference);
  EXPECT_NE(std::count(reference.begin(), reference.end(), 0), ptrdiff_t(reference.size()));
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

TEST_F(CaptureTest, PngIntoADirectoryNamesFramesByNumber) {
  ASSERT_EQ(mkdir((dir / "shots").c_str(), 0755), 0);
  ProcessResult run = Capture(dir, {"--png", "shots", "--frames", "3"});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  for (const char* name : {"frame-00000.png", "frame-00001.png", "frame-00002.png"})
    EXPECT_EQ(Probe(dir / ("shots/" + std::string(name)), "v:0", "stream=codec_name"),
              "codec_name=png")
        << name;
  EXPECT_TRUE(ReadFile(dir / "shots/frame-00003.png").empty());
  EXPECT_EQ(dir.List().size(), 5u);  // the four data files and the folder: no temporary left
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

std::string FrameName(const testing::TestParamInfo<FrameCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, CaptureFrameTest,
    testing::Values(FrameCase{"Scale3", {"--scale", "3"}, 2400, 1800, 3, 0, 0},
                    FrameCase{"Size1920x1080", {"--size", "1920x1080"}, 1920, 1080, 1, 560, 240},
                    FrameCase{"Size2560x1440", {"--size", "2560x1440"}, 2560, 1440, 2, 480, 120},
                    FrameCase{"Size3840x2160", {"--size=3840x2160"}, 3840, 2160, 3, 720, 180}),
    FrameName);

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
    // Measured here: 3.25 and 3.19 as tagged (most of it the colour kept for 2x2 pixels only),
    // 7.49 and 4.55 as BT.601.
    EXPECT_LT(error, 4.0);
    EXPECT_GT(wrong, error + 1.0);
  }
}

// Every refusal is one line on standard error, exit status 2, and no file left anywhere.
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

std::string RefusalName(const testing::TestParamInfo<RefusalCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, CaptureRefusalTest,
    testing::Values(
        RefusalCase{"UnknownOption", {"--colour"}, {}, "unknown option '--colour'"},
        RefusalCase{"MissingValue", {"--frames"}, {}, "needs a value"},
        RefusalCase{"FramesNotANumber", {"--frames", "12x"}, {}, "whole number from 1 to"},
        RefusalCase{"NoFrames", {"--frames", "0", "-o", "a.mkv"}, {}, "whole number"},
        RefusalCase{"RateTooHigh", {"--fps=1001"}, {}, "--fps needs a whole number from 1 to 1000"},
        RefusalCase{"NegativeStart", {"--start", "-1"}, {}, "from 0 to"},
        RefusalCase{"ScaleZero", {"--scale", "0"}, {}, "--scale needs a whole number from 1 to 4"},
        RefusalCase{"ScaleFive", {"--scale", "5"}, {}, "--scale needs a whole number from 1 to 4"},
        RefusalCase{"SizeTooSmall",
                    {"--size", "640x480"},
                    {},
                    "too small for the 800x600 picture: sizes from 800x600 up fit"},
        RefusalCase{"SizeAndScale",
                    {"--size", "1920x1080", "--scale", "2"},
                    {},
                    "cannot be combined: --size takes the largest whole scale that fits "
                    "(1920x1080: 1x, 2560x1440: 2x, 3840x2160: 3x)"},
        RefusalCase{"SizeNotASize", {"--size", "1920"}, {}, "needs WIDTHxHEIGHT"},
        RefusalCase{"SizeOddForH264", {"--size", "1921x1080"}, {}, "even width and height"},
        RefusalCase{"SampleRateOther", {"--sample-rate", "22050"}, {}, "44100 or 48000"},
        RefusalCase{"SampleRateOfPictures",
                    {"--png", "a%d.png", "--sample-rate", "48000"},
                    {},
                    "pictures have no sound"},
        RefusalCase{"UnknownContainer", {"-o", "intro.avi"}, {}, ".mp4, .mkv or .mov"},
        RefusalCase{"LosslessNotMatroska", {"--lossless", "-o", "a.mp4"}, {}, ".mkv"},
        RefusalCase{"PatternWithTwoFields", {"--png", "a%d%d.png"}, {}, "one field"},
        RefusalCase{"PatternFieldInFolderName", {"--png", "a%d/b.png"}, {}, "one field"},
        RefusalCase{"PngDirectoryMissing", {"--png", "nowhere"}, {}, "does not exist"},
        RefusalCase{"PngWithOutput", {"--png", "a%d.png", "-o", "a.mkv"}, {}, "cannot be"},
        RefusalCase{"OutputFolderMissing", {"-o", "nowhere/a.mkv"}, {}, "No such file"},
        RefusalCase{"OutputIsAFolder", {"--lossless", "-o", "folder.mkv"}, {}, "directory"},
        RefusalCase{"OutputNotWritable", {"-o", "/proc/a.mkv"}, {}, "cannot write"},
        RefusalCase{"NoFfmpegOnPath", {"--frames", "2"}, {"PATH="}, "ffmpeg not found"},
        RefusalCase{
            "DataFolderMissing", {"--data", "nowhere"}, {}, "cannot enter the data folder"}),
    RefusalName);

// Output names are only names: one that looks like an ffmpeg option or protocol is a plain file.
TEST_F(CaptureTest, OutputNamesThatLookLikeFfmpegSyntaxAreFiles) {
  ASSERT_EQ(mkdir((dir / "-y").c_str(), 0755), 0);
  for (const char* name : {"pipe:1.mkv", "-y/-i.mkv"}) {
    ProcessResult run = Capture(dir, {"--lossless", "--frames", "2", "--output", name});
    ASSERT_EQ(run.exitCode, 0) << name << ": " << run.stderrText;
    EXPECT_EQ(Probe(dir / name, "v:0", "stream=nb_read_frames", true), "nb_read_frames=2");
  }
}

// A stand-in ffmpeg that starts writing its output and then fails: the partial file must go.
TEST_F(CaptureTest, FailingFfmpegLeavesNoPartialFile) {
  ASSERT_EQ(mkdir((dir / "bin").c_str(), 0755), 0);
  std::string script =
      "#!/bin/sh\nfor a; do last=$a; done\necho partial > \"${last#file:}\"\nexit 1\n";
  ASSERT_TRUE(WriteFile(dir / "bin/ffmpeg", std::vector<uint8_t>(script.begin(), script.end())));
  ASSERT_EQ(chmod((dir / "bin/ffmpeg").c_str(), 0755), 0);
  std::vector<std::string> before = dir.List();
  ProcessResult run = Capture(dir, {"--lossless", "--frames", "30", "-o", "intro.mkv"},
                              {"PATH=" + (dir / "bin") + ":/usr/bin:/bin"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.stderrText, "keldrovan-capture: ffmpeg failed (exit status 1)\n");
  EXPECT_EQ(dir.List(), before);
}

TEST_F(CaptureTest, InterruptedCaptureLeavesNoPartialFile) {
  std::vector<std::string> before = dir.List();
  ProcessOptions options;
  options.argv = {
      BuildPath("keldrovan-capture"), "--lossless", "--frames", "1000000", "-o", "intro.mkv"};
  options.cwd = dir.path();
  RunningProcess process = StartProcess(options);
  // Waits until ffmpeg has begun the temporary file: the capture is then well under way.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool started = false;
  while (!started && std::chrono::steady_clock::now() < deadline && ProcessAlive(process)) {
    for (const std::string& name : dir.List()) {
      struct stat info {};
      if (name.rfind(".intro.mkv.", 0) == 0 && stat((dir / name).c_str(), &info) == 0 &&
          info.st_size > 0)
        started = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(started);
  kill(process.pid, SIGINT);
  ProcessResult run = WaitProcess(process, 60);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.stderrText, "keldrovan-capture: interrupted\n");
  EXPECT_EQ(dir.List(), before);
}

// A stand-in ffmpeg in the scratch folder's bin/, found first on PATH.
std::vector<std::string> StandInFfmpeg(const TempDir& dir, const std::string& body) {
  mkdir((dir / "bin").c_str(), 0755);
  std::string script = "#!/bin/sh\nfor a; do last=$a; done\n" + body;
  EXPECT_TRUE(WriteFile(dir / "bin/ffmpeg", std::vector<uint8_t>(script.begin(), script.end())));
  EXPECT_EQ(chmod((dir / "bin/ffmpeg").c_str(), 0755), 0);
  return {"PATH=" + (dir / "bin") + ":/usr/bin:/bin"};
}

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

// ffmpeg ending while frames are still coming: the capture sees the closed pipe,
// says how ffmpeg ended, and its partial file goes.
struct EncoderEndCase {
  const char* name;
  const char* script;
  const char* says;
};

class CaptureEncoderEndTest : public CaptureTest,
                              public testing::WithParamInterface<EncoderEndCase> {};

TEST_P(CaptureEncoderEndTest, MidRunEndIsReportedAndLeavesNothing) {
  std::vector<std::string> env = StandInFfmpeg(dir, GetParam().script);
  std::vector<std::string> before = dir.List();
  ProcessResult run = Capture(dir, {"--lossless", "--frames", "600", "-o", "intro.mkv"}, env);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.stderrText, std::string("keldrovan-capture: ") + GetParam().says + "\n");
  EXPECT_EQ(dir.List(), before);
}

std::string EncoderEndName(const testing::TestParamInfo<EncoderEndCase>& info) {
  return info.param.name;
}

// 14.4 MB is seven and a half frames: past the pipe, so the capture is drawing and writing when
// ffmpeg goes.
INSTANTIATE_TEST_SUITE_P(
    MidRun, CaptureEncoderEndTest,
    testing::Values(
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
    EncoderEndName);

// A signal while ffmpeg takes nothing: the capture is blocked on a full pipe and must
// still give up, the capture end at once, and the stand-in ffmpeg be gone with its file.
class CaptureStalledEncoderTest : public CaptureTest, public testing::WithParamInterface<int> {};

TEST_P(CaptureStalledEncoderTest, SignalEndsTheCaptureAndItsFfmpeg) {
  std::vector<std::string> env = StandInFfmpeg(
      dir, "echo partial > \"${last#file:}\"\necho $$ > \"$PWD/ffmpeg.pid\"\nexec sleep 120\n");
  ProcessOptions options;
  options.argv = {BuildPath("keldrovan-capture"), "--lossless", "-n", "600", "-o", "intro.mkv"};
  options.env = env;
  options.cwd = dir.path();
  RunningProcess process = StartProcess(options);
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

// The processes that work in the scratch folder: the capture, its renderers and its ffmpeg.
std::vector<pid_t> ProcessesIn(const std::string& folder) {
  std::vector<pid_t> found;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    pid_t pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0) continue;
    std::filesystem::path cwd = std::filesystem::read_symlink(entry.path() / "cwd", ignored);
    if (!ignored && cwd == folder) found.push_back(pid);
  }
  return found;
}

// Waits a while for them to go: a process killed with its parent needs a moment to end.
bool NoProcessLeftIn(const std::string& folder) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ProcessesIn(folder).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return ProcessesIn(folder).empty();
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
  ProcessOptions options;
  // setsid: in a process group of its own, as a shell runs it.
  options.argv = {"setsid",     BuildPath("keldrovan-capture"),
                  "--lossless", "--start",
                  end.start,    "--frames",
                  "1000000",    "-o",
                  "intro.mkv"};
  options.env = {"KELDROVAN_CAPTURE_RENDERERS=3"};
  options.cwd = dir.path();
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

std::string CaptureEndName(const testing::TestParamInfo<CaptureEndCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CaptureEndTest,
    testing::Values(CaptureEndCase{"InterruptGroupWhileDrawing", SIGINT, true, "0"},
                    CaptureEndCase{"TerminateWhileDrawing", SIGTERM, false, "0"},
                    CaptureEndCase{"KillWhileDrawing", SIGKILL, false, "0"},
                    CaptureEndCase{"InterruptGroupBeforeTheStart", SIGINT, true, "900000000"},
                    CaptureEndCase{"TerminateBeforeTheStart", SIGTERM, false, "900000000"},
                    CaptureEndCase{"KillBeforeTheStart", SIGKILL, false, "900000000"}),
    CaptureEndName);

// A step of the offscreen context that fails in every renderer: one message, from the capture
// alone, and nothing left behind.
class CaptureNoContextTest : public CaptureTest, public testing::WithParamInterface<const char*> {};

TEST_P(CaptureNoContextTest, SaysSoOnceAndLeavesNothing) {
  std::vector<std::string> before = dir.List();
  ProcessResult run =
      Capture(dir, {"--lossless", "--frames", "30", "-o", "intro.mkv"},
              {std::string("KELDROVAN_FAIL_STEP=") + GetParam(), "KELDROVAN_CAPTURE_RENDERERS=3"});
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.stderrText, "keldrovan-capture: cannot make an offscreen OpenGL context\n");
  EXPECT_EQ(dir.List(), before);
  EXPECT_TRUE(NoProcessLeftIn(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Steps, CaptureNoContextTest,
                         testing::Values("create-window", "create-context", "make-current"),
                         NameByText());

// The intro's start-up needs all four files; so does its capture, which names the missing one.
class CaptureMissingFileTest : public CaptureTest,
                               public testing::WithParamInterface<const char*> {};

TEST_P(CaptureMissingFileTest, FailsAsTheIntroDoesAndLeavesNothing) {
  TgaImage probe;
  if (std::strcmp(GetParam(), "music.xm") != 0 && !probe.LoadFromFile((dir / "logo.tga").c_str()))
    GTEST_SKIP() << "this build's picture loader reads no files yet";
  ASSERT_EQ(unlink((dir / GetParam()).c_str()), 0);
  std::vector<std::string> before = dir.List();
  ProcessResult run = Capture(dir, {"--lossless", "--frames", "5", "-o", "intro.mkv"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.stderrText, "keldrovan-capture: " + std::string(GetParam()) +
                                ": No such file or directory\n"
                                "InitGL(); failed - Error initializing\n");
  EXPECT_EQ(dir.List(), before);
}

INSTANTIATE_TEST_SUITE_P(DataFiles, CaptureMissingFileTest,
                         testing::Values("font.tga", "logo.tga", "credz.tga", "music.xm"),
                         NameByText());

// A data file that is there but no regular file: the capture names it and fails as the intro
// does, at once, whatever a read of it would do (never end, wait for a writer). Run under an
// address-space limit, so that a read without end fails soon instead of taking the machine.
struct DataFileCase {
  const char* name;
  const char* file;
  const char* kind;  // "link" to `to`, "fifo", or "large": one byte more than the music limit
  const char* to;    // for a link: the target, "" for the scratch folder itself
  const char* says;
};

void PrintTo(const DataFileCase& c, std::ostream* os) {
  *os << c.name;
}

// Each process of the capture (it, its renderers, ffmpeg) gets the limit of its own: far more
// than a renderer's GL driver takes, far less than a read without end would.
constexpr uint64_t kCaptureAddressSpace = uint64_t(4) << 30;

class CaptureDataFileTest : public CaptureTest, public testing::WithParamInterface<DataFileCase> {};

TEST_P(CaptureDataFileTest, NamesTheFileAndFailsAsTheIntroDoes) {
  const DataFileCase& c = GetParam();
  if (std::strcmp(c.kind, "large") == 0) {
    std::filesystem::resize_file(dir / c.file, kMusicFileLimit + 1);  // sparse: no room taken
  } else {
    ASSERT_EQ(unlink((dir / c.file).c_str()), 0);
    if (std::strcmp(c.kind, "fifo") == 0)
      ASSERT_EQ(mkfifo((dir / c.file).c_str(), 0644), 0);
    else
      ASSERT_EQ(symlink(*c.to ? c.to : dir.path().c_str(), (dir / c.file).c_str()), 0);
  }
  std::vector<std::string> before = dir.List();
  for (bool video : {true, false}) {
    ProcessOptions options;
    options.argv = {BuildPath("keldrovan-capture"), "--frames", "5"};
    options.argv.insert(options.argv.end(), {video ? "-o" : "--png", video ? "a.mp4" : "p%d.png"});
    options.cwd = dir.path();
    options.addressSpaceBytes = AddressSpaceLimit(kCaptureAddressSpace);
    ProcessResult run = RunProcess(options, 60);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.stderrText, std::string("keldrovan-capture: ") + c.file + ": " + c.says +
                                  "\nInitGL(); failed - Error initializing\n");
    EXPECT_EQ(dir.List(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    DataFiles, CaptureDataFileTest,
    testing::Values(
        DataFileCase{"MusicLinkedToDevZero", "music.xm", "link", "/dev/zero",
                     "not a regular file (a device)"},
        DataFileCase{"MusicLinkedToFolder", "music.xm", "link", "",
                     "not a regular file (a directory)"},
        DataFileCase{"MusicIsFifo", "music.xm", "fifo", "", "not a regular file (a FIFO)"},
        DataFileCase{"FontIsFifo", "font.tga", "fifo", "", "not a regular file (a FIFO)"},
        DataFileCase{"MusicTooLarge", "music.xm", "large", "", "larger than 128 MiB"}),
    [](const testing::TestParamInfo<DataFileCase>& info) { return std::string(info.param.name); });

// An output name that is a symbolic link to a file in another folder: the video goes to the
// target, the temporary file beside it, and the link stays a link.
TEST_F(CaptureTest, AnOutputLinkIsWrittenWhereItPoints) {
  ASSERT_EQ(mkdir((dir / "elsewhere").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(dir / "elsewhere/real.mkv", {'o', 'l', 'd'}));
  ASSERT_EQ(symlink("elsewhere/real.mkv", (dir / "link.mkv").c_str()), 0);
  std::vector<std::string> before = dir.List();
  ProcessResult run = Capture(dir, {"--lossless", "--frames", "3", "-o", "link.mkv"});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  struct stat info {};
  ASSERT_EQ(lstat((dir / "link.mkv").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(std::filesystem::read_symlink(dir / "link.mkv"), "elsewhere/real.mkv");
  EXPECT_EQ(Probe(dir / "elsewhere/real.mkv", "v:0", "stream=nb_read_frames", true),
            "nb_read_frames=3");
  EXPECT_EQ(dir.List(), before);
  std::vector<std::string> inElsewhere;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "elsewhere"))
    inElsewhere.push_back(entry.path().filename().string());
  EXPECT_EQ(inElsewhere, std::vector<std::string>{"real.mkv"});
}

// A small file system of the test's own (tmpfs), which the capture fills up.
class SmallDisk {
 public:
  SmallDisk(const std::string& path, uint64_t bytes) : path_(path) {
    mkdir(path.c_str(), 0755);
    std::string size = "size=" + std::to_string(bytes);
    if (mount("keldrovan-test", path.c_str(), "tmpfs", 0, size.c_str()) == 0)
      mounted_ = true;
    else
      error_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Fills it until `left` bytes are free (to the page).
  bool LeaveFree(uint64_t left) {
    struct statvfs info {};
    if (statvfs(path_.c_str(), &info) != 0) return false;
    uint64_t free = uint64_t(info.f_bavail) * info.f_frsize;
    if (free < left) return false;
    return WriteFile(*this / "filler", std::vector<uint8_t>(size_t(free - left), 0));
  }

  std::vector<std::string> List() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string error_;
};

// The disk fills up while ffmpeg writes: at the very end of a video (MP4's index, Matroska's
// cues and header), which ffmpeg 5.1 reports and still exits 0 after, or halfway through the
// pictures. The capture fails with ffmpeg's reason, the older file of the name is as it was,
// and nothing else is left.
struct DiskFullCase {
  const char* name;
  std::vector<std::string> args;  // the output: "OUT" is replaced by the name on the small disk
  const char* older;              // the older file of that name
  double share;                   // of the whole output, the room there is
  int64_t shortBy;                // bytes less than that
};

void PrintTo(const DiskFullCase& c, std::ostream* os) {
  *os << c.name;
}

class CaptureDiskFullTest : public CaptureTest, public testing::WithParamInterface<DiskFullCase> {};

std::vector<std::string> WithOutput(std::vector<std::string> args, const std::string& folder) {
  for (std::string& arg : args)
    if (arg.rfind("OUT", 0) == 0) arg = folder + "/" + arg.substr(3);
  return args;
}

uint64_t BytesIn(const std::string& folder) {
  uint64_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) bytes += entry.file_size();
  return bytes;
}

TEST_P(CaptureDiskFullTest, FailsWithFfmpegsReasonAndKeepsTheOlderFile) {
  const DiskFullCase& c = GetParam();
  // The whole output first, on the ordinary disk, for its size.
  ASSERT_EQ(mkdir((dir / "whole").c_str(), 0755), 0);
  ProcessResult whole = Capture(dir, WithOutput(c.args, dir / "whole"));
  ASSERT_EQ(whole.exitCode, 0) << whole.stderrText;
  uint64_t size = BytesIn(dir / "whole");

  SmallDisk disk(dir / "small", 2 * size + (1 << 20));
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs of its own here: " << disk.error();
  std::vector<uint8_t> older(5000);
  for (size_t i = 0; i < older.size(); ++i) older[i] = uint8_t(i * 7 + 3);
  ASSERT_TRUE(WriteFile(disk / c.older, older));
  ASSERT_TRUE(disk.LeaveFree(uint64_t(double(size) * c.share) - uint64_t(c.shortBy)));
  std::vector<std::string> before = disk.List();

  ProcessResult run = Capture(dir, WithOutput(c.args, dir / "small"));
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 2) << run.stderrText;
  EXPECT_NE(run.stderrText.find("keldrovan-capture: ffmpeg failed (exit status 1): "),
            std::string::npos)
      << run.stderrText;
  EXPECT_NE(run.stderrText.find(": No space left on device\n"), std::string::npos)
      << run.stderrText;
  EXPECT_TRUE(ReadFile(disk / c.older) == older) << "the older file was changed";
  EXPECT_EQ(disk.List(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, CaptureDiskFullTest,
    testing::Values(
        DiskFullCase{"Mp4AtTheEnd", {"--frames", "60", "-o", "OUTt.mp4"}, "t.mp4", 1.0, 4096},
        DiskFullCase{"MkvAtTheEnd", {"--frames", "60", "-o", "OUTt.mkv"}, "t.mkv", 1.0, 4096},
        DiskFullCase{"PngHalfway", {"--frames", "20", "--png", "OUTp%02d.png"}, "p05.png", 0.5, 0}),
    [](const testing::TestParamInfo<DiskFullCase>& info) { return std::string(info.param.name); });

TEST(CaptureHelpTest, HelpNamesEveryOptionAndExitsZero) {
  ProcessOptions options;
  options.argv = {BuildPath("keldrovan-capture"), "--help"};
  options.captureStdout = true;
  ProcessResult run = RunProcess(options, 30);
  EXPECT_EQ(run.exitCode, 0);
  for (const char* option :
       {"--output", "--frames", "--fps", "--start", "--lossless", "--png", "--scale", "--size",
        "--sample-rate", "Default 48000 for H.264", "44100, the module's own, for --lossless",
        "BT.709", "--help", "7615", "Exit status"})
    EXPECT_NE(run.stdoutText.find(option), std::string::npos) << option;
}

}  // namespace

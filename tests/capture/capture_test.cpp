// keldrovan-capture, run as the real binary on data the tests make: frame and sample counts
// (ffprobe), pictures against the intro's own code rendering in a fresh process, sound against
// libopenmpt's own render, repeatability, and clean refusals that leave nothing behind.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "capture/lockstep.h"
#include "image/tga_image.h"
#include "platform/music_render.h"
#include "shell/intro_app.h"
#include "support/capture_fixtures.h"
#include "support/gl_context.h"
#include "support/param_names.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

constexpr size_t kFrameBytes = size_t(800) * 600 * 3;

ProcessResult Capture(const TempDir& dir, std::vector<std::string> args,
                      std::vector<std::string> env = {}) {
  ProcessOptions options;
  options.argv = {BuildPath("keldrovan-capture")};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = std::move(env);
  options.cwd = dir.path();
  return RunProcess(options, 240);
}

// Decodes one stream of a file to raw bytes with ffmpeg itself: rgb24 pictures or s16le sound.
std::vector<uint8_t> Decode(const std::string& file, bool video) {
  std::string raw = file + (video ? ".rgb" : ".pcm");
  ProcessOptions options;
  options.argv = {"ffmpeg", "-v",
                  "error",  "-y",
                  "-i",     file,
                  "-map",   video ? "0:v" : "0:a",
                  "-f",     video ? "rawvideo" : "s16le"};
  if (video)
    options.argv.insert(options.argv.end(), {"-pix_fmt", "rgb24"});
  else
    options.argv.insert(options.argv.end(), {"-ar", "44100", "-ac", "2"});
  options.argv.push_back(raw);
  ProcessResult result = RunProcess(options, 120);
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
  std::vector<uint8_t> bytes = ReadFile(raw);
  unlink(raw.c_str());
  return bytes;
}

std::vector<uint8_t> FrameOf(const std::vector<uint8_t>& frames, size_t index) {
  if (frames.size() < (index + 1) * kFrameBytes) return {};
  auto begin = frames.begin() + ptrdiff_t(index * kFrameBytes);
  return std::vector<uint8_t>(begin, begin + ptrdiff_t(kFrameBytes));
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
                                      int repeatCount) {
  openmpt_module* mod = openmpt_module_create_from_memory2(
      module.data(), module.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
      nullptr, nullptr, nullptr, nullptr);
  if (!mod) return {};
  openmpt_module_set_repeat_count(mod, repeatCount);
  openmpt_module_ctl_set_integer(mod, "dither", 0);
  std::vector<int16_t> samples(frames * 2, 0);
  for (size_t done = 0; done < frames;) {
    size_t got = openmpt_module_read_interleaved_stereo(mod, kSampleRate, frames - done,
                                                        samples.data() + 2 * done);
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

TEST_F(CaptureTest, SoundAfterAStartBeginsAtThatFramesFirstSample) {
  ProcessResult run =
      Capture(dir, {"--lossless", "--start", "30", "--frames", "30", "-o", "late.mkv"});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  std::vector<uint8_t> reference = LibopenmptRender(MakeXm(MelodyModule()), kSampleRate, 0);
  EXPECT_TRUE(Decode(dir / "late.mkv", false) == Slice(reference, 22050 * 4, 22050 * 4));
}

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

// Frame n carries samples n * 44100 / fps up to (n + 1) * 44100 / fps, whether or not a frame's
// share is a whole number of samples.
struct RateCase {
  int fps;
  int frames;
  int samples;
};

void PrintTo(const RateCase& c, std::ostream* os) {
  *os << c.fps << " fps, " << c.frames << " frames, " << c.samples << " samples";
}

class CaptureRateTest : public CaptureTest, public testing::WithParamInterface<RateCase> {};

TEST_P(CaptureRateTest, SoundHasExactlyTheSamplesOfTheFramesWritten) {
  const RateCase& rate = GetParam();
  EXPECT_EQ(FirstSampleOfFrame(rate.frames, rate.fps), rate.samples);
  ProcessResult run = Capture(dir, {"--lossless", "--fps", std::to_string(rate.fps), "--frames",
                                    std::to_string(rate.frames), "-o", "rate.mkv"});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_EQ(Probe(dir / "rate.mkv", "v:0", "stream=r_frame_rate,nb_read_frames", true),
            "r_frame_rate=" + std::to_string(rate.fps) +
                "/1\nnb_read_frames=" + std::to_string(rate.frames));
  std::vector<uint8_t> reference =
      LibopenmptRender(MakeXm(MelodyModule()), size_t(rate.samples), 0);
  EXPECT_TRUE(Decode(dir / "rate.mkv", false) == reference);
}

INSTANTIATE_TEST_SUITE_P(Rates, CaptureRateTest,
                         testing::Values(RateCase{24, 5, 9187},    // 1837.5 samples a frame
                                         RateCase{7, 3, 18900},    // 6300 exactly
                                         RateCase{144, 7, 2143}),  // 306.25 a frame
                         [](const testing::TestParamInfo<RateCase>& info) {
                           return "fps_" + std::to_string(info.param.fps);
                         });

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

// The intro's start-up needs all four files; so does its capture.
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
  EXPECT_EQ(run.stderrText, "InitGL(); failed - Error initializing\n");
  EXPECT_EQ(dir.List(), before);
}

INSTANTIATE_TEST_SUITE_P(DataFiles, CaptureMissingFileTest,
                         testing::Values("font.tga", "logo.tga", "credz.tga", "music.xm"),
                         NameByText());

TEST(CaptureHelpTest, HelpNamesEveryOptionAndExitsZero) {
  ProcessOptions options;
  options.argv = {BuildPath("keldrovan-capture"), "--help"};
  options.captureStdout = true;
  ProcessResult run = RunProcess(options, 30);
  EXPECT_EQ(run.exitCode, 0);
  for (const char* option : {"--output", "--frames", "--fps", "--start", "--lossless", "--png",
                             "--help", "7615", "Exit status"})
    EXPECT_NE(run.stdoutText.find(option), std::string::npos) << option;
}

}  // namespace

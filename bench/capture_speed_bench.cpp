// capture_speed_bench.cpp -- keldrovan-capture against its floor: ffmpeg alone encoding the very
// same frames and sound from raw files, with the capture's own arguments. The two take turns,
// for the default MP4, for --lossless and for a 3840x2160 MP4, and the medians are compared.
// Then the default capture against ffmpeg alone and the renderers alone run side by side, and
// the whole-pixel upscaling by ffmpeg's scaler against the bench's own copy of the pixels.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_table.h"
#include "capture/capture_options.h"
#include "capture/capture_scene.h"
#include "capture/encoding.h"
#include "capture/ffmpeg_pipe.h"
#include "capture/lockstep.h"
#include "capture/renderer_pool.h"
#include "platform/music_render.h"
#include "shell/intro_app.h"
#include "support/capture_fixtures.h"
#include "support/process.h"

namespace {

constexpr int kFrames = 600;
constexpr const char* kRenderersAlone = "--renderers-alone";

struct Mode {
  const char* name;
  std::vector<std::string> args;  // the capture's options beyond -n and -o
  const char* file;
  int rounds;
};

// The 3840x2160 MP4 takes about ten times as long as the others: fewer rounds of it.
const Mode kModes[] = {{"default MP4", {}, "capture.mp4", 5},
                       {"--lossless", {"--lossless"}, "capture.mkv", 5},
                       {"--size 3840x2160 MP4", {"--size", "3840x2160"}, "capture-2160.mp4", 3}};
constexpr int kModeCount = int(sizeof kModes / sizeof kModes[0]);
constexpr int kFloorRounds = 5;

// Closes a raw file once it is on the disk: a gigabyte still being written back would slow
// whichever run comes first.
bool Close(FILE* file) {
  bool flushed = std::fflush(file) == 0 && fdatasync(fileno(file)) == 0;
  return std::fclose(file) == 0 && flushed;
}

// The frames as the capture hands them to ffmpeg: its own context and scene code, bgr0, bottom
// row first as OpenGL reads them.
bool WriteRawFrames(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file || !OpenCaptureContext() || !StartIntro()) {
    if (file) std::fclose(file);
    return false;
  }
  std::vector<uint8_t> picture(kFrameBytes);
  bool written = true;
  for (int frame = 0; frame < kFrames && written; ++frame) {
    app.RenderFrame();
    ReadFrame(picture.data());
    written = std::fwrite(picture.data(), 1, kFrameBytes, file) == kFrameBytes;
  }
  app.CloseIntroWindow();  // the intro's own teardown: music, context, window, class
  return Close(file) && written;
}

std::string SoundFile(const std::string& folder, int rate) {
  return folder + "/sound-" + std::to_string(rate) + ".pcm";
}

// The module from its start at `rate`, each frame's share of samples as the capture gives it.
bool WriteRawSound(const std::string& path, int rate) {
  MusicRender* music = MusicRenderOpen("music.xm", rate);
  FILE* file = std::fopen(path.c_str(), "wb");
  bool written = music && file;
  std::vector<int16_t> samples;
  for (int frame = 0; frame < kFrames && written; ++frame) {
    samples.resize(size_t(SamplesOfFrame(frame, 60, rate)) * 2);
    MusicRenderFrames(music, samples.data(), samples.size() / 2);
    written = std::fwrite(samples.data(), 2, samples.size(), file) == samples.size();
  }
  MusicRenderClose(music);
  return file && Close(file) && written;
}

// The capture's command line for a mode, and the options it reads from it.
std::vector<std::string> CaptureArguments(const Mode& mode, const std::string& output) {
  std::vector<std::string> argv = {BuildPath("keldrovan-capture"), "-n", std::to_string(kFrames),
                                   "-o", output};
  argv.insert(argv.end(), mode.args.begin(), mode.args.end());
  return argv;
}

CaptureOptions OptionsOf(const Mode& mode) {
  std::vector<std::string> words = CaptureArguments(mode, mode.file);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  CaptureOptions options;
  std::string error;
  if (!ParseCaptureOptions(int(argv.size()), argv.data(), &options, &error))
    std::fprintf(stderr, "capture_speed_bench: %s\n", error.c_str());
  return options;
}

// The capture's own ffmpeg command with the raw files in place of its two pipes.
std::vector<std::string> EncoderAlone(const Mode& mode, const std::string& folder) {
  CaptureOptions options = OptionsOf(mode);
  std::vector<std::string> argv =
      FfmpegArguments(FindOnPath("ffmpeg"), options, folder + "/alone-" + mode.file);
  for (std::string& arg : argv) {
    if (arg == "pipe:0") arg = "file:" + folder + "/frames.rgb";
    if (arg == "pipe:" + std::to_string(kAudioFdInChild))
      arg = "file:" + SoundFile(folder, options.sampleRate);
  }
  return argv;
}

ProcessOptions CaptureRun(const Mode& mode, const std::string& folder) {
  ProcessOptions capture;
  capture.argv = CaptureArguments(mode, folder + "/" + mode.file);
  capture.cwd = BuildPath("data");
  return capture;
}

bool Succeeded(const ProcessOptions& options, const ProcessResult& result) {
  if (result.exitCode == 0) return true;
  std::fprintf(stderr, "capture_speed_bench: %s failed (exit status %d, signal %d): %s\n",
               options.argv[0].c_str(), result.exitCode, result.signal, result.stderrText.c_str());
  return false;
}

// Seconds of one whole run; 0 when it failed.
double TimeRun(const ProcessOptions& options) {
  double start = Now();
  ProcessResult result = RunProcess(options, 1200);
  double seconds = Now() - start;
  return Succeeded(options, result) ? seconds : 0;
}

// Seconds until both have ended, started at the same moment; 0 when one failed.
double TimeSideBySide(const ProcessOptions& first, const ProcessOptions& second) {
  double start = Now();
  RunningProcess a = StartProcess(first), b = StartProcess(second);
  ProcessResult resultA = WaitProcess(a, 1200), resultB = WaitProcess(b, 1200);
  double seconds = Now() - start;
  // Both are checked, so that each failure is reported.
  bool firstOk = Succeeded(first, resultA);
  bool secondOk = Succeeded(second, resultB);
  return firstOk && secondOk ? seconds : 0;
}

struct Times {
  std::vector<double> measured, baseline;
};

// Runs the two `rounds` times in the order baseline, measured, measured, baseline, ...: a run is
// slowed by the one before it when that was heavier (after a lossless capture ffmpeg alone takes
// about a tenth longer than after an MP4 one), so each follows either about as often.
template <typename Baseline, typename Measured>
bool TakeTurns(int rounds, Baseline baseline, Measured measured, Times* times) {
  for (int round = 0; round < rounds; ++round) {
    bool baselineFirst = round % 2 == 0;
    double first = baselineFirst ? baseline() : measured();
    double second = baselineFirst ? measured() : baseline();
    if (first <= 0 || second <= 0) return false;
    times->baseline.push_back(baselineFirst ? first : second);
    times->measured.push_back(baselineFirst ? second : first);
  }
  return true;
}

// Each mode is timed in a block of its own, after a run that is not counted.
bool RunMode(const std::string& folder, const Mode& mode, Times* times) {
  ProcessOptions alone;
  alone.argv = EncoderAlone(mode, folder);
  ProcessOptions capture = CaptureRun(mode, folder);
  if (TimeRun(alone) <= 0) return false;
  return TakeTurns(
      mode.rounds, [&] { return TimeRun(alone); }, [&] { return TimeRun(capture); }, times);
}

// The renderers alone, as the capture runs them, their pictures taken and handed straight back:
// the bench itself started again with kRenderersAlone, in the data folder.
int RendererLoop() {
  // As in the capture: a renderer that has drawn its last frame ends, and a slot handed back to
  // it then is a failed write, not the end of this process.
  signal(SIGPIPE, SIG_IGN);
  RendererPool pool;
  if (!StartRenderers(&pool, RendererCount(), 0, kFrames)) return 1;
  bool ok = AwaitRenderers(&pool, nullptr) == kRendererReady;
  for (int frame = 0; ok && frame < kFrames; ++frame) {
    ok = NextPicture(&pool, nullptr) != nullptr;
    ReleasePictures(&pool, 0);
  }
  StopRenderers(&pool);
  return ok ? 0 : 1;
}

// The default capture against its two parts run side by side, each as fast as it goes alone
// on the machine shared with the other: the floor the capture's work cannot go below.
bool RunFloor(const std::string& folder, Times* times) {
  const Mode& mode = kModes[0];
  ProcessOptions alone;
  alone.argv = EncoderAlone(mode, folder);
  ProcessOptions renderers;
  renderers.argv = {BuildPath("capture_speed_bench"), kRenderersAlone};
  renderers.cwd = BuildPath("data");
  ProcessOptions capture = CaptureRun(mode, folder);
  return TakeTurns(
      kFloorRounds, [&] { return TimeSideBySide(alone, renderers); },
      [&] { return TimeRun(capture); }, times);
}

// The value of ffmpeg's -vf in a command.
std::string FiltersOf(const std::vector<std::string>& argv) {
  auto at = std::find(argv.begin(), argv.end(), "-vf");
  return at == argv.end() || at + 1 == argv.end() ? "" : *(at + 1);
}

// ffmpeg reading pictures of width x height from `input` through `filters`, keeping nothing.
std::vector<std::string> ConvertToNothing(const std::string& input, int width, int height,
                                          const std::string& filters) {
  return {FindOnPath("ffmpeg"),
          "-hide_banner",
          "-nostdin",
          "-loglevel",
          "error",
          "-f",
          "rawvideo",
          "-pix_fmt",
          "bgr0",
          "-video_size",
          std::to_string(width) + "x" + std::to_string(height),
          "-framerate",
          "60",
          "-i",
          input,
          "-vf",
          filters,
          "-f",
          "null",
          "-"};
}

// One 800x600 picture into a 3840x2160 one at 3x on black, both held bottom row first as the
// capture hands pictures to ffmpeg: the copy the capture would make itself.
void CopyUpscaled(const uint8_t* picture, const CaptureOptions& options, uint8_t* bottomUp) {
  const size_t bigRow = size_t(options.width) * 4;
  std::memset(bottomUp, 0, bigRow * size_t(options.height));
  const int left = PictureLeft(options), top = PictureTop(options), scale = options.scale;
  for (int y = 0; y < kScreenHeight; ++y) {
    const int lowest = options.height - 1 - (top + y * scale);  // its first copy, top down
    uint32_t* row = reinterpret_cast<uint32_t*>(bottomUp + size_t(lowest) * bigRow) + left;
    const uint32_t* from =
        reinterpret_cast<const uint32_t*>(picture + size_t(kScreenHeight - 1 - y) * kRowBytes);
    for (int x = 0; x < kScreenWidth; ++x) std::fill_n(row + x * scale, scale, from[x]);
    for (int copy = 1; copy < scale; ++copy)
      std::memcpy(reinterpret_cast<uint8_t*>(row) - size_t(copy) * bigRow, row,
                  size_t(kScreenWidth * scale) * 4);
  }
}

// Seconds for the bench to copy the raw frames up to 3840x2160 itself and hand them to ffmpeg,
// which only converts them; 0 on failure. Two pictures take turns, as ffmpeg may still read the
// one before out of its memory.
double TimeOwnUpscale(const std::string& folder) {
  const CaptureOptions big = OptionsOf(kModes[2]);
  CaptureOptions plain = big;
  plain.scale = 1;
  plain.width = kScreenWidth;
  plain.height = kScreenHeight;
  std::vector<uint8_t> frames = ReadFile(folder + "/frames.rgb");
  if (frames.size() != kFrameBytes * kFrames) return 0;
  const size_t bigBytes = size_t(big.width) * size_t(big.height) * 4;
  std::vector<uint8_t> pictures[2] = {std::vector<uint8_t>(bigBytes),
                                      std::vector<uint8_t>(bigBytes)};
  double start = Now();
  FfmpegPipe pipe;
  std::string error;
  std::string filters = FiltersOf(FfmpegArguments("ffmpeg", plain, "x.mp4"));
  if (!StartFfmpeg(ConvertToNothing("pipe:0", big.width, big.height, filters), &pipe, &error))
    return 0;
  bool ok = true;
  for (int frame = 0; frame < kFrames && ok; ++frame) {
    uint8_t* picture = pictures[frame % 2].data();
    CopyUpscaled(&frames[size_t(frame) * kFrameBytes], big, picture);
    ok = FfmpegWriteFrame(&pipe, picture, bigBytes);
  }
  ok = ok && FinishFfmpeg(&pipe, &error);
  AbortFfmpeg(&pipe);
  return ok ? Now() - start : 0;
}

// Same frames, sound and settings give the same file; Matroska differs only in its random
// identifiers, which keep the size.
const char* SameOutput(const std::string& folder, const Mode& mode) {
  std::vector<uint8_t> capture = ReadFile(folder + "/" + mode.file);
  std::vector<uint8_t> alone = ReadFile(folder + "/alone-" + std::string(mode.file));
  if (capture.empty() || capture.size() != alone.size()) return "differs";
  if (OptionsOf(mode).mode == kModeVideo) return capture == alone ? "same bytes" : "differs";
  return "same size";
}

// The lowest and highest ratio of single pairs of runs, as the row's ratio is taken (baseline
// over measured for speeds, measured over baseline for times): how far the medians can be
// trusted.
std::string PairRange(const Times& times, bool ofTimes) {
  double low = 1e9, high = 0;
  for (size_t i = 0; i < times.measured.size(); ++i) {
    double ratio = times.baseline[i] / times.measured[i];
    if (ofTimes) ratio = 1 / ratio;
    low = std::min(low, ratio);
    high = std::max(high, ratio);
  }
  return Format("%.2f-%.2f", low, high);
}

void RemoveFolder(const std::string& folder) {
  unlink((folder + "/frames.rgb").c_str());
  for (int rate : {44100, 48000}) unlink(SoundFile(folder, rate).c_str());
  for (const Mode& mode : kModes) {
    unlink((folder + "/" + mode.file).c_str());
    unlink((folder + "/alone-" + mode.file).c_str());
  }
  rmdir(folder.c_str());
}

void PrintModes(const std::string& folder, const Times (&times)[kModeCount]) {
  std::string pairs, outputs;
  for (int i = 0; i < kModeCount; ++i) {
    double capture = Median(times[i].measured), alone = Median(times[i].baseline);
    PrintRow(Format("capture: %d frames %s, fps", kFrames, kModes[i].name),
             Format("%.0f fps (%.2f s)", kFrames / capture, capture),
             Format("%.0f fps (%.2f s) ffmpeg alone", kFrames / alone, alone), alone / capture);
    pairs += Format("%s%s %s (%d)", i ? ", " : "", kModes[i].name,
                    PairRange(times[i], false).c_str(), kModes[i].rounds);
    outputs += Format("%s%s %s", i ? ", " : "", kModes[i].name, SameOutput(folder, kModes[i]));
  }
  PrintNote(
      Format("whole runs, start-up included, medians taken in turns (single pairs and "
             "rounds: %s); ffmpeg alone reads the same frames and sound from raw files "
             "with the capture's arguments (output: %s)",
             pairs.c_str(), outputs.c_str()));
}

void PrintFloor(const Times& floor) {
  double capture = Median(floor.measured), both = Median(floor.baseline);
  PrintRow(Format("capture: %d frames default MP4, s", kFrames), Format("%.2f s", capture),
           Format("%.2f s ffmpeg alone + renderers", both), capture / both);
  PrintNote(
      Format("the floor: ffmpeg alone on the raw files and the capture's renderers alone "
             "(pictures taken and handed straight back), started together, until both "
             "end; medians of %d taken in turns (single pairs %s); target at most 1.05",
             kFloorRounds, PairRange(floor, true).c_str()));
}

void PrintUpscale(double scaler, double ownCopy) {
  PrintRow("upscale 600 frames to 3840x2160, s", Format("%.2f s ffmpeg scale=neighbor", scaler),
           Format("%.2f s own copy through the pipe", ownCopy), scaler / ownCopy);
  PrintNote(
      "ffmpeg converting to BT.709 yuv420p and keeping nothing (-f null): from the raw "
      "800x600 frames through the capture's filters, against the frames copied up to "
      "3x on black by the bench and handed over through a pipe as the capture hands its "
      "pictures, converted only");
}

// Seconds of ffmpeg's own scaler on the raw frames, the capture's filters for 3840x2160.
double TimeScalerUpscale(const std::string& folder) {
  ProcessOptions scaler;
  std::string filters = FiltersOf(FfmpegArguments("ffmpeg", OptionsOf(kModes[2]), "x.mp4"));
  scaler.argv =
      ConvertToNothing("file:" + folder + "/frames.rgb", kScreenWidth, kScreenHeight, filters);
  return TimeRun(scaler);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (argc == 2 && std::strcmp(argv[1], kRenderersAlone) == 0) return RendererLoop();
  char name[] = "/tmp/keldrovan-capture-bench-XXXXXX";
  if (!mkdtemp(name)) return 1;
  std::string folder = name;
  Times times[kModeCount], floor;
  bool ok = WriteRawFrames(folder + "/frames.rgb") &&
            WriteRawSound(SoundFile(folder, 44100), 44100) &&
            WriteRawSound(SoundFile(folder, 48000), 48000);
  for (int i = 0; ok && i < kModeCount; ++i) ok = RunMode(folder, kModes[i], &times[i]);
  ok = ok && RunFloor(folder, &floor);
  std::vector<double> scaler, ownCopy;
  for (int round = 0; ok && round < 3; ++round) {
    scaler.push_back(TimeScalerUpscale(folder));
    ownCopy.push_back(TimeOwnUpscale(folder));
    ok = scaler.back() > 0 && ownCopy.back() > 0;
  }
  if (ok) PrintModes(folder, times);
  RemoveFolder(folder);
  if (!ok) return 1;
  PrintFloor(floor);
  PrintUpscale(Median(scaler), Median(ownCopy));
  return 0;
}

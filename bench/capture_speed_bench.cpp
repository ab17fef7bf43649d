// capture_speed_bench.cpp -- keldrovan-capture against its floor: ffmpeg alone encoding the very
// same frames and sound from raw files, with the capture's own arguments. The two take turns,
// for the default MP4 and for --lossless, and the medians are compared.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_table.h"
#include "capture/capture_options.h"
#include "capture/capture_scene.h"
#include "capture/ffmpeg_pipe.h"
#include "capture/lockstep.h"
#include "platform/music_render.h"
#include "shell/intro_app.h"
#include "support/capture_fixtures.h"
#include "support/process.h"

namespace {

constexpr int kFrames = 600;
constexpr int kRounds = 5;

struct Mode {
  const char* name;
  CaptureMode mode;
  const char* file;
};

constexpr Mode kModes[] = {{"default MP4", kModeVideo, "capture.mp4"},
                           {"--lossless", kModeLossless, "capture.mkv"}};

// Closes a raw file once it is on the disk: a gigabyte still being written back would slow
// whichever run comes first.
bool Close(FILE* file) {
  bool flushed = std::fflush(file) == 0 && fdatasync(fileno(file)) == 0;
  return std::fclose(file) == 0 && flushed;
}

// The frames as the capture hands them to ffmpeg: its own context and scene code, bgr0, top row
// first.
bool WriteRawFrames(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file || !OpenCaptureContext() || !StartIntro()) {
    if (file) std::fclose(file);
    return false;
  }
  std::vector<uint8_t> bottomUp(kFrameBytes);
  bool written = true;
  for (int frame = 0; frame < kFrames && written; ++frame) {
    app.RenderFrame();
    ReadFrame(bottomUp.data());
    for (int y = kScreenHeight - 1; y >= 0 && written; --y)
      written = std::fwrite(&bottomUp[size_t(y) * kRowBytes], 1, kRowBytes, file) == kRowBytes;
  }
  CloseCaptureContext();
  return Close(file) && written;
}

// The module from its start, each frame's share of samples as the capture gives it.
bool WriteRawSound(const std::string& path) {
  MusicRender* music = MusicRenderOpen("music.xm");
  FILE* file = std::fopen(path.c_str(), "wb");
  bool written = music && file;
  std::vector<int16_t> samples;
  for (int frame = 0; frame < kFrames && written; ++frame) {
    samples.resize(size_t(SamplesOfFrame(frame, 60)) * 2);
    MusicRenderFrames(music, samples.data(), samples.size() / 2);
    written = std::fwrite(samples.data(), 2, samples.size(), file) == samples.size();
  }
  MusicRenderClose(music);
  return file && Close(file) && written;
}

CaptureOptions OptionsOf(const Mode& mode) {
  CaptureOptions options;
  options.mode = mode.mode;
  options.frames = kFrames;
  options.output = mode.file;
  return options;
}

// The capture's own ffmpeg command with the raw files in place of its two pipes.
std::vector<std::string> EncoderAlone(const Mode& mode, const std::string& folder) {
  std::vector<std::string> argv =
      FfmpegArguments(FindOnPath("ffmpeg"), OptionsOf(mode), folder + "/alone-" + mode.file);
  for (std::string& arg : argv) {
    if (arg == "pipe:0") arg = "file:" + folder + "/frames.rgb";
    if (arg == "pipe:" + std::to_string(kAudioFdInChild)) arg = "file:" + folder + "/sound.pcm";
  }
  return argv;
}

// Seconds of one whole run; 0 when it failed.
double TimeRun(const ProcessOptions& options) {
  double start = Now();
  ProcessResult result = RunProcess(options, 600);
  double seconds = Now() - start;
  if (result.exitCode == 0) return seconds;
  std::fprintf(stderr, "capture_speed_bench: %s failed: %s\n", options.argv[0].c_str(),
               result.stderrText.c_str());
  return 0;
}

struct Times {
  std::vector<double> capture, alone;
};

// A run is slowed by the one before it when that was heavier (after a lossless capture ffmpeg
// alone takes about a tenth longer than after an MP4 one), so each mode is timed in a block of its
// own, after a run that is not counted, and the two take turns in the order alone, capture,
// capture, alone, ...: each of them follows either about as often.
bool RunMode(const std::string& folder, const Mode& mode, Times* times) {
  ProcessOptions alone;
  alone.argv = EncoderAlone(mode, folder);
  ProcessOptions capture;
  capture.argv = {BuildPath("keldrovan-capture"), "-n", std::to_string(kFrames), "-o",
                  folder + "/" + mode.file};
  if (mode.mode == kModeLossless) capture.argv.push_back("--lossless");
  capture.cwd = BuildPath("data");
  if (TimeRun(alone) <= 0) return false;
  for (int round = 0; round < kRounds; ++round) {
    bool aloneFirst = round % 2 == 0;
    double first = TimeRun(aloneFirst ? alone : capture);
    double second = TimeRun(aloneFirst ? capture : alone);
    if (first <= 0 || second <= 0) return false;
    times->alone.push_back(aloneFirst ? first : second);
    times->capture.push_back(aloneFirst ? second : first);
  }
  return true;
}

// Same frames, sound and settings give the same file; Matroska differs only in its random
// identifiers, which keep the size.
const char* SameOutput(const std::string& folder, const Mode& mode) {
  std::vector<uint8_t> capture = ReadFile(folder + "/" + mode.file);
  std::vector<uint8_t> alone = ReadFile(folder + "/alone-" + std::string(mode.file));
  if (capture.empty() || capture.size() != alone.size()) return "differs";
  if (mode.mode == kModeVideo) return capture == alone ? "same bytes" : "differs";
  return "same size";
}

// The lowest and highest ratio of single pairs of runs: how far the medians can be trusted.
std::string PairRange(const Times& times) {
  double low = 1e9, high = 0;
  for (size_t i = 0; i < times.capture.size(); ++i) {
    double ratio = times.alone[i] / times.capture[i];
    low = std::min(low, ratio);
    high = std::max(high, ratio);
  }
  return Format("%.2f-%.2f", low, high);
}

void RemoveFolder(const std::string& folder) {
  for (const char* name : {"frames.rgb", "sound.pcm", "capture.mp4", "capture.mkv",
                           "alone-capture.mp4", "alone-capture.mkv"})
    unlink((folder + "/" + name).c_str());
  rmdir(folder.c_str());
}

}  // namespace

int main() {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  char name[] = "/tmp/keldrovan-capture-bench-XXXXXX";
  if (!mkdtemp(name)) return 1;
  std::string folder = name;
  Times times[2];
  bool ok = WriteRawFrames(folder + "/frames.rgb") && WriteRawSound(folder + "/sound.pcm");
  for (int i = 0; ok && i < 2; ++i) ok = RunMode(folder, kModes[i], &times[i]);
  const char* same[2] = {SameOutput(folder, kModes[0]), SameOutput(folder, kModes[1])};
  RemoveFolder(folder);
  if (!ok) return 1;
  for (int i = 0; i < 2; ++i) {
    double capture = Median(times[i].capture), alone = Median(times[i].alone);
    PrintRow(Format("capture: %d frames %s, fps", kFrames, kModes[i].name),
             Format("%.0f fps (%.2f s)", kFrames / capture, capture),
             Format("%.0f fps (%.2f s) ffmpeg alone", kFrames / alone, alone), alone / capture);
  }
  PrintNote(
      Format("whole runs, start-up included, medians of %d taken in turns (single pairs: MP4 "
             "%s, lossless %s); ffmpeg alone reads the same frames and sound from raw files with "
             "the capture's arguments (output: MP4 %s, Matroska %s)",
             kRounds, PairRange(times[0]).c_str(), PairRange(times[1]).c_str(), same[0], same[1]));
  return 0;
}

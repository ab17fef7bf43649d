// capture_speed_bench.cpp -- keldrovan-capture against its floor: ffmpeg alone encoding the very
// same frames and sound from raw files, with the capture's own arguments. The two take turns,
// for the default MP4 and for --lossless, and the medians are compared.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_table.h"
#include "capture/capture_options.h"
#include "capture/capture_scene.h"
#include "capture/ffmpeg_pipe.h"
#include "capture/lockstep.h"
#include "capture_fixtures.h"
#include "platform/music_render.h"
#include "shell/intro_app.h"
#include "support/process.h"

namespace {

constexpr int kFrames = 600;
constexpr int kRounds = 3;

struct Mode {
  const char* name;
  CaptureMode mode;
  const char* file;
};

constexpr Mode kModes[] = {{"default MP4", kModeVideo, "capture.mp4"},
                           {"--lossless", kModeLossless, "capture.mkv"}};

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
  return std::fclose(file) == 0 && written;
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
  return file && std::fclose(file) == 0 && written;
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

bool RunRound(const std::string& folder, Times (&times)[2]) {
  for (int i = 0; i < 2; ++i) {
    const Mode& mode = kModes[i];
    ProcessOptions alone;
    alone.argv = EncoderAlone(mode, folder);
    ProcessOptions capture;
    capture.argv = {BuildPath("keldrovan-capture"), "-n", std::to_string(kFrames), "-o",
                    folder + "/" + mode.file};
    if (mode.mode == kModeLossless) capture.argv.push_back("--lossless");
    capture.cwd = BuildPath("data");
    times[i].alone.push_back(TimeRun(alone));
    times[i].capture.push_back(TimeRun(capture));
    if (times[i].alone.back() <= 0 || times[i].capture.back() <= 0) return false;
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
  for (int round = 0; ok && round < kRounds; ++round) ok = RunRound(folder, times);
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
      Format("whole runs, start-up included, medians of %d taken in turns; ffmpeg alone "
             "reads the same frames and sound from raw files with the capture's arguments "
             "(output: MP4 %s, Matroska %s)",
             kRounds, same[0], same[1]));
  return 0;
}

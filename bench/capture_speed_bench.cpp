// capture_speed_bench.cpp -- keldrovan-capture's frames per second against the rate at which
// the same scene renders in the same kind of context without read-back or encoding: what the
// read-back, the pipe to ffmpeg and the lossless encoding cost, as a ratio.
#include <GL/gl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_table.h"
#include "capture/capture_scene.h"
#include "shell/intro_app.h"
#include "support/process.h"

namespace {

constexpr int kFrames = 600;
constexpr int kWarmUpFrames = 60;

// RenderFrame and glFinish, so every frame is drawn to the end, in the capture's own offscreen
// context, started as the capture starts it.
double InProcessFramesPerSecond() {
  if (!OpenCaptureContext() || !StartIntro()) return 0;
  for (int i = 0; i < kWarmUpFrames; ++i) app.RenderFrame();
  glFinish();
  double start = Now();
  for (int i = 0; i < kFrames; ++i) {
    app.RenderFrame();
    glFinish();
  }
  double seconds = Now() - start;
  CloseCaptureContext();
  return kFrames / seconds;
}

// The whole run of the real program, start-up included, lossless into a temporary folder.
double CaptureFramesPerSecond() {
  char folder[] = "/tmp/keldrovan-capture-bench-XXXXXX";
  if (!mkdtemp(folder)) return 0;
  std::string output = std::string(folder) + "/capture.mkv";
  ProcessOptions options;
  options.argv = {BuildPath("keldrovan-capture"), "--lossless", "-n",
                  std::to_string(kFrames),        "-o",         output};
  options.cwd = BuildPath("data");
  double start = Now();
  ProcessResult result = RunProcess(options, 600);
  double seconds = Now() - start;
  unlink(output.c_str());
  rmdir(folder);
  if (result.exitCode != 0) {
    std::fprintf(stderr, "capture_speed_bench: keldrovan-capture failed: %s\n",
                 result.stderrText.c_str());
    return 0;
  }
  return kFrames / seconds;
}

}  // namespace

int main() {
  setenv("KELDROVAN_NO_PACING", "1", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  double inProcess = InProcessFramesPerSecond();
  double capture = CaptureFramesPerSecond();
  if (inProcess <= 0 || capture <= 0) return 1;
  PrintRow(Format("capture: %d frames lossless, fps", kFrames), Format("%.0f fps", capture),
           Format("%.0f fps (RenderFrame, no read-back)", inProcess), capture / inProcess);
  PrintNote(
      "keldrovan-capture --lossless (FFV1 + FLAC) into a temporary file, whole run timed; "
      "baseline in the same offscreen context");
  return 0;
}

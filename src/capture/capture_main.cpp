// capture_main.cpp -- keldrovan-capture: renders the intro frame by frame, offscreen, and has
// ffmpeg encode the pictures together with the soundtrack rendered offline in step with them.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/capture_options.h"
#include "capture/capture_scene.h"
#include "capture/ffmpeg_pipe.h"
#include "capture/lockstep.h"
#include "capture/output_file.h"
#include "capture/progress_line.h"
#include "platform/music_render.h"
#include "shell/intro_app.h"

namespace {

constexpr int kExitIntroFailed = 1;  // as the intro itself when it cannot start
constexpr int kExitCaptureFailed = 2;

volatile sig_atomic_t interrupted = 0;

void OnSignal(int) {
  interrupted = 1;
}

// Ctrl+C ends the capture through the normal clean-up, so no temporary file is left behind. A
// vanished ffmpeg shows up as a failed write instead of killing the capture with SIGPIPE.
void CatchSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

int Complain(const std::string& text) {
  std::fprintf(stderr, "keldrovan-capture: %s\n", text.c_str());
  return kExitCaptureFailed;
}

struct Capture {
  CaptureOptions options;
  PendingOutput output;
  FfmpegPipe ffmpeg;
  MusicRender* music = nullptr;
  std::vector<uint8_t> picture;
  std::vector<int16_t> sound;
};

bool WantsSound(const Capture& capture) {
  return capture.options.mode != kModePng;
}

// Every frame depends on all before it (stars, random numbers, scroller), so frames before the
// first written one are drawn too; their sound is rendered and dropped.
bool RenderUpTo(Capture* capture, int64_t start) {
  for (int64_t frame = 0; frame < start && !interrupted; ++frame) app.RenderFrame();
  int64_t samples = FirstSampleOfFrame(start, capture->options.fps);
  while (capture->music && samples > 0 && !interrupted) {
    int chunk = int(std::min<int64_t>(samples, 4096));
    capture->sound.resize(size_t(chunk) * 2);
    if (!MusicRenderRead(capture->music, capture->sound.data(), chunk)) return false;
    samples -= chunk;
  }
  return !interrupted;
}

bool WriteOneFrame(Capture* capture, int64_t frame) {
  app.RenderFrame();
  ReadFrame(&capture->picture);
  size_t samples = 0;
  if (capture->music) {
    samples = size_t(SamplesOfFrame(frame, capture->options.fps));
    capture->sound.resize(samples * 2);
    if (!MusicRenderRead(capture->music, capture->sound.data(), int(samples))) return false;
  }
  return FfmpegWriteFrame(&capture->ffmpeg, capture->picture.data(), capture->picture.size(),
                          capture->sound.data(), samples);
}

bool WriteFrames(Capture* capture, std::string* error) {
  ProgressLine progress;
  StartProgress(&progress, capture->options.frames);
  const int64_t first = capture->options.start;
  for (int64_t done = 0; done < capture->options.frames; ++done) {
    if (interrupted || !WriteOneFrame(capture, first + done)) {
      FinishProgress(&progress, done);
      *error = interrupted ? "interrupted" : "ffmpeg stopped taking frames";
      return false;
    }
    UpdateProgress(&progress, done + 1);
  }
  FinishProgress(&progress, capture->options.frames);
  return FinishFfmpeg(&capture->ffmpeg, error);
}

// Everything from the offscreen context to the renamed output; the temporary output exists.
int RunCapture(Capture* capture, const std::string& ffmpegProgram) {
  if (!OpenCaptureContext()) return Complain("cannot make an offscreen OpenGL context");
  if (!StartIntro()) {
    std::fprintf(stderr, "InitGL(); failed - Error initializing\n");
    return kExitIntroFailed;
  }
  // The intro's own start-up needs the module too; an unreadable one fails the same way.
  if (WantsSound(*capture)) capture->music = MusicRenderOpen("music.xm", kSampleRate);
  if (WantsSound(*capture) && !capture->music) {
    std::fprintf(stderr, "InitGL(); failed - Error initializing\n");
    return kExitIntroFailed;
  }
  if (!RenderUpTo(capture, capture->options.start)) return Complain("interrupted");

  std::string error;
  std::vector<std::string> argv =
      FfmpegArguments(ffmpegProgram, capture->options, FfmpegTarget(capture->output));
  capture->ffmpeg.interrupted = &interrupted;
  if (!StartFfmpeg(argv, WantsSound(*capture), &capture->ffmpeg, &error)) return Complain(error);
  if (!WriteFrames(capture, &error)) {
    AbortFfmpeg(&capture->ffmpeg);
    return Complain(error);
  }
  if (!CommitOutput(&capture->output, &error)) return Complain(error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Capture capture;
  std::string error;
  if (!ParseCaptureOptions(argc, argv, &capture.options, &error)) return Complain(error);
  if (capture.options.help) {
    std::fputs(CaptureHelpText(), stdout);
    return 0;
  }
  std::string ffmpeg = FindOnPath("ffmpeg");
  if (ffmpeg.empty()) return Complain("ffmpeg not found on PATH (Debian package ffmpeg)");
  if (!PrepareOutput(capture.options, &capture.output, &error)) return Complain(error);

  CatchSignals();
  // The intro's start-up starts its live music; it must play into nothing, not a sound card.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  int status = RunCapture(&capture, ffmpeg);
  DiscardOutput(&capture.output);
  MusicRenderClose(capture.music);
  CloseCaptureContext();
  return status;
}

// capture_main.cpp -- keldrovan-capture: renders the intro frame by frame, offscreen, and has
// ffmpeg encode the pictures together with the soundtrack rendered offline in step with them.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/capture_options.h"
#include "capture/capture_scene.h"
#include "capture/data_folder.h"
#include "capture/ffmpeg_pipe.h"
#include "capture/frame_writer.h"
#include "capture/lockstep.h"
#include "capture/output_file.h"
#include "capture/progress_line.h"
#include "platform/music_render.h"
#include "shell/intro_app.h"

namespace {

constexpr int kExitIntroFailed = 1;  // as the intro itself when it cannot start
constexpr int kExitCaptureFailed = 2;

// Lock-free, so the signal handler may set it while the writer thread reads it.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnSignal(int) {
  interrupted = true;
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

// The soundtrack, handed out one frame's share at a time from the first written frame on.
struct SoundFeed {
  MusicRender* music = nullptr;
  int fps = 60;
  int64_t nextFrame = 0;
  int64_t endFrame = 0;
  std::vector<int16_t> samples;
};

struct Capture {
  CaptureOptions options;
  PendingOutput output;
  FfmpegPipe ffmpeg;
  SoundFeed sound;
};

bool ProduceFrameSound(void* user, std::vector<uint8_t>* queue, bool* finished) {
  SoundFeed* feed = static_cast<SoundFeed*>(user);
  if (feed->nextFrame >= feed->endFrame) {
    *finished = true;
    return true;
  }
  int count = int(SamplesOfFrame(feed->nextFrame++, feed->fps));
  feed->samples.resize(size_t(count) * 2);
  MusicRenderFrames(feed->music, feed->samples.data(), size_t(count));
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(feed->samples.data());
  queue->insert(queue->end(), bytes, bytes + feed->samples.size() * sizeof(int16_t));
  return true;
}

bool WantsSound(const Capture& capture) {
  return capture.options.mode != kModePng;
}

// Every frame depends on all before it (stars, random numbers, scroller), so frames before the
// first written one are drawn too; their sound is rendered and dropped.
bool RenderUpTo(Capture* capture, int64_t start) {
  for (int64_t frame = 0; frame < start && !interrupted; ++frame) app.RenderFrame();
  SoundFeed& feed = capture->sound;
  int64_t samples = FirstSampleOfFrame(start, feed.fps);
  while (feed.music && samples > 0 && !interrupted) {
    int chunk = int(std::min<int64_t>(samples, 4096));
    feed.samples.resize(size_t(chunk) * 2);
    MusicRenderFrames(feed.music, feed.samples.data(), size_t(chunk));
    samples -= chunk;
  }
  return !interrupted;
}

// Draws the frames and queues each picture for the writer thread, which hands it to ffmpeg
// while the next ones are drawn.
bool DrawFrames(const Capture& capture, FrameWriter* writer, ProgressLine* progress) {
  int64_t queued = 0;
  while (queued < capture.options.frames && !interrupted) {
    app.RenderFrame();
    uint8_t* slot = NextSlot(writer);
    if (!slot) break;
    ReadFrame(slot);
    QueueSlot(writer);
    UpdateProgress(progress, ++queued);
  }
  return queued == capture.options.frames;
}

bool WriteFrames(Capture* capture, std::string* error) {
  ProgressLine progress;
  StartProgress(&progress, capture->options.frames);
  FrameWriter writer;
  if (!StartWriter(&writer, &capture->ffmpeg)) {
    *error = "cannot start a thread to write the frames";
    return false;
  }
  bool drawn = DrawFrames(*capture, &writer, &progress);
  bool written = StopWriter(&writer);
  FinishProgress(&progress, writer.written);
  if (drawn && written) return FinishFfmpeg(&capture->ffmpeg, error);
  if (interrupted) *error = "interrupted";
  // Most likely ffmpeg has ended; its exit status says more than the broken pipe.
  else if (!written && FinishFfmpeg(&capture->ffmpeg, error))
    *error = "ffmpeg stopped taking frames";
  return false;
}

// ffmpeg is started first, so that it loads and sets itself up while the intro starts.
bool StartEncoder(Capture* capture, const std::string& ffmpegProgram, std::string* error) {
  std::vector<std::string> argv =
      FfmpegArguments(ffmpegProgram, capture->options, FfmpegTarget(capture->output));
  capture->ffmpeg.interrupted = &interrupted;
  if (WantsSound(*capture)) {
    capture->ffmpeg.produceAudio = ProduceFrameSound;
    capture->ffmpeg.audioUser = &capture->sound;
  }
  return StartFfmpeg(argv, &capture->ffmpeg, error);
}

// Everything from ffmpeg's start to the renamed output; the temporary output exists. On failure
// ffmpeg may still run: the caller stops it.
int RunCapture(Capture* capture, const std::string& ffmpegProgram) {
  std::string error;
  if (!StartEncoder(capture, ffmpegProgram, &error)) return Complain(error);
  if (!OpenCaptureContext()) return Complain("cannot make an offscreen OpenGL context");
  if (!StartIntro()) {
    std::fprintf(stderr, "InitGL(); failed - Error initializing\n");
    return kExitIntroFailed;
  }
  // The intro's own start-up needs the module too; an unreadable one fails the same way.
  SoundFeed& feed = capture->sound;
  feed.fps = capture->options.fps;
  feed.nextFrame = capture->options.start;
  feed.endFrame = capture->options.start + capture->options.frames;
  if (WantsSound(*capture)) feed.music = MusicRenderOpen("music.xm");
  if (WantsSound(*capture) && !feed.music) {
    std::fprintf(stderr, "InitGL(); failed - Error initializing\n");
    return kExitIntroFailed;
  }
  if (!RenderUpTo(capture, capture->options.start)) return Complain("interrupted");
  if (!WriteFrames(capture, &error)) return Complain(error);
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
  if (!EnterDataFolder(&capture.options, &error)) return Complain(error);
  if (!PrepareOutput(capture.options, &capture.output, &error)) return Complain(error);

  CatchSignals();
  // The intro's start-up starts its live music; it must play into nothing, not a sound card.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  int status = RunCapture(&capture, ffmpeg);
  AbortFfmpeg(&capture.ffmpeg);
  DiscardOutput(&capture.output);
  MusicRenderClose(capture.sound.music);
  CloseCaptureContext();
  return status;
}

// capture_main.cpp -- keldrovan-capture: renders the intro frame by frame, offscreen, and has
// ffmpeg encode the pictures together with the soundtrack rendered offline in step with them.
// The frames are drawn by renderer processes at once; this process puts them in order and feeds
// ffmpeg with them and the sound.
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
#include "capture/encoding.h"
#include "capture/ffmpeg_pipe.h"
#include "capture/lockstep.h"
#include "capture/output_file.h"
#include "capture/progress_line.h"
#include "capture/renderer_pool.h"
#include "platform/music_render.h"
#include "platform/platform.h"
#include "scene/data_files.h"
#include "shell/stop_signals.h"
#include "shell/window_names.h"

namespace {

constexpr int kExitIntroFailed = 1;  // as the intro itself when it cannot start
constexpr int kExitCaptureFailed = 2;

// Ctrl+C ends the capture through the normal clean-up, so no temporary file is left behind.
std::atomic<bool>& interrupted = stopRequested;

// A vanished ffmpeg shows up as a failed write instead of killing the capture with SIGPIPE.
void CatchSignals() {
  CatchStopSignals();
  signal(SIGPIPE, SIG_IGN);
}

int Complain(const std::string& text) {
  std::fprintf(stderr, "keldrovan-capture: %s\n", text.c_str());
  return kExitCaptureFailed;
}

// The intro's own failure, after the capture's line that says why.
int IntroFails(const std::string& why) {
  if (!why.empty()) Complain(why);
  std::fprintf(stderr, "%s\n", kInitGLFailure);
  return kExitIntroFailed;
}

// The soundtrack, handed out one frame's share at a time from the first written frame on.
struct SoundFeed {
  MusicRender* music = nullptr;
  int fps = 60;
  int rate = kMusicRenderRate;
  int64_t nextFrame = 0;
  int64_t endFrame = 0;
  std::vector<int16_t> samples;
};

struct Capture {
  CaptureOptions options;
  PendingOutput output;
  RendererPool renderers;
  FfmpegPipe ffmpeg;
  SoundFeed sound;
};

bool ProduceFrameSound(void* user, std::vector<uint8_t>* queue, bool* finished) {
  SoundFeed* feed = static_cast<SoundFeed*>(user);
  if (feed->nextFrame >= feed->endFrame) {
    *finished = true;
    return true;
  }
  int count = int(SamplesOfFrame(feed->nextFrame++, feed->fps, feed->rate));
  feed->samples.resize(size_t(count) * 2);
  MusicRenderFrames(feed->music, feed->samples.data(), size_t(count));
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(feed->samples.data());
  queue->insert(queue->end(), bytes, bytes + feed->samples.size() * sizeof(int16_t));
  return true;
}

bool WantsSound(const Capture& capture) {
  return capture.options.mode != kModePng;
}

// Opens the module and renders and drops the sound before the first written frame, as the
// renderers step through the frames before it, while they start. False on interruption.
bool PrepareSound(Capture* capture) {
  SoundFeed& feed = capture->sound;
  feed.fps = capture->options.fps;
  feed.rate = capture->options.sampleRate;
  feed.nextFrame = capture->options.start;
  feed.endFrame = capture->options.start + capture->options.frames;
  if (WantsSound(*capture)) feed.music = MusicRenderOpen(kMusicFile, feed.rate);
  int64_t samples = FirstSampleOfFrame(capture->options.start, feed.fps, feed.rate);
  while (feed.music && samples > 0 && !interrupted) {
    int chunk = int(std::min<int64_t>(samples, 4096));
    feed.samples.resize(size_t(chunk) * 2);
    MusicRenderFrames(feed.music, feed.samples.data(), size_t(chunk));
    samples -= chunk;
  }
  return !interrupted;
}

// Hands the pictures to ffmpeg in frame order as the renderers finish them. The number
// written; *writeFailed when ffmpeg took no more.
int64_t PassFrames(Capture* capture, ProgressLine* progress, bool* writeFailed) {
  int64_t written = 0;
  while (written < capture->options.frames) {
    const uint8_t* picture = NextPicture(&capture->renderers, &interrupted);
    if (!picture) break;
    bool taken = FfmpegWriteFrame(&capture->ffmpeg, picture, kFrameBytes);
    // ffmpeg may still be reading the last pictures out of their slots.
    ReleasePictures(&capture->renderers, FfmpegPicturesLent(capture->ffmpeg, kFrameBytes));
    *writeFailed = !taken;
    if (!taken) break;
    UpdateProgress(progress, ++written);
  }
  return written;
}

bool WriteFrames(Capture* capture, std::string* error) {
  ProgressLine progress;
  StartProgress(&progress, capture->options.frames);
  bool writeFailed = false;
  int64_t written = PassFrames(capture, &progress, &writeFailed);
  FinishProgress(&progress, written);
  if (written == capture->options.frames) {
    bool finished = FinishFfmpeg(&capture->ffmpeg, error);
    // A request to stop while ffmpeg finished its file still stops the capture.
    if (interrupted) *error = "interrupted";
    return finished && !interrupted;
  }
  if (interrupted)
    *error = "interrupted";
  else if (!writeFailed)
    *error = "a renderer ended before drawing its frames";
  // Most likely ffmpeg has ended; its exit status says more than the broken pipe.
  else if (FinishFfmpeg(&capture->ffmpeg, error))
    *error = "ffmpeg stopped taking frames";
  return false;
}

// ffmpeg is started once the renderers are (so they hold none of its pipes), and loads and sets
// itself up while they start the intro.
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
  const CaptureOptions& options = capture->options;
  if (!StartRenderers(&capture->renderers, RendererCount(), options.start, options.frames))
    return Complain("cannot start the renderer processes");
  if (!StartEncoder(capture, ffmpegProgram, &error)) return Complain(error);
  if (!PrepareSound(capture)) return Complain("interrupted");
  RendererStart started = AwaitRenderers(&capture->renderers, &interrupted);
  if (started == kRendererNoContext) return Complain("cannot make an offscreen OpenGL context");
  if (started == kRendererInitFailed) return IntroFails("");
  if (started == kRendererLost)
    return Complain(interrupted ? "interrupted" : "a renderer ended during its start-up");
  // The intro's own start-up needs the module too; an unreadable one fails the same way.
  if (WantsSound(*capture) && !capture->sound.music) return IntroFails("");
  if (!WriteFrames(capture, &error)) return Complain(error);
  if (!CommitOutput(&capture->output, &error)) return Complain(error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // From the start, so that a termination request at any moment ends the capture through its
  // clean-up: every wait and every read before it returns to a check of the flag.
  CatchSignals();
  Capture capture;
  std::string error;
  if (!ParseCaptureOptions(argc, argv, &capture.options, &error)) return Complain(error);
  if (capture.options.help) {
    std::fputs(CaptureHelpText(), stdout);
    return 0;
  }
  if (capture.options.version) {
    std::puts("keldrovan-capture " KELDROVAN_VERSION);
    return 0;
  }
  if (!PlatformReadFailStep()) return 2;
  std::string ffmpeg = FindOnPath("ffmpeg");
  if (ffmpeg.empty()) return Complain("ffmpeg not found on PATH (Debian package ffmpeg)");
  if (!EnterDataFolder(&capture.options, &error)) return Complain(error);
  if (!CheckDataFiles(&error)) return IntroFails(error);
  if (interrupted) return Complain("interrupted");
  if (!PrepareOutput(capture.options, &capture.output, &error)) return Complain(error);

  // The intro's start-up starts its live music; it must play into nothing, not a sound card.
  PlatformUseSilentSound();
  int status = RunCapture(&capture, ffmpeg);
  StopRenderers(&capture.renderers);
  AbortFfmpeg(&capture.ffmpeg);
  DiscardOutput(&capture.output);
  MusicRenderClose(capture.sound.music);
  return status;
}

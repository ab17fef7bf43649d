// renderer_pool.cpp -- renderer processes with a small ring of shared pictures each, and two
// pipes that carry one byte per picture: "finished" one way, "free again" the other.
#include "capture/renderer_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "capture/capture_scene.h"
#include "capture/child_process.h"
#include "shell/intro_app.h"

namespace {

constexpr size_t kSlotsBytes = kFrameBytes * kRendererSlots;

// What the renderer process itself holds: the other ends of the two pipes.
struct RendererEnds {
  int index = 0;
  int readyFd = -1;
  int freeFd = -1;
  uint8_t* slots = nullptr;
};

bool WriteByte(int fd, uint8_t value) {
  for (;;) {
    ssize_t n = write(fd, &value, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// Blocks for one byte; false at the end of the pipe.
bool ReadByte(int fd, uint8_t* value) {
  for (;;) {
    ssize_t n = read(fd, value, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// As ReadByte, but looks at `interrupted` at least every kInterruptCheckMs.
bool AwaitByte(int fd, const std::atomic<bool>* interrupted, uint8_t* value) {
  for (;;) {
    if (interrupted && *interrupted) return false;
    pollfd ready{fd, POLLIN, 0};
    int n = poll(&ready, 1, kInterruptCheckMs);
    if (n < 0 && errno != EINTR) return false;
    if (n > 0) return ReadByte(fd, value);
  }
}

RendererStart StartScene(const RendererPool& pool) {
  // Side by side the renderers keep up with ffmpeg on one thread each; Mesa's rasterizer threads
  // would only take cores from ffmpeg. A single renderer keeps them, as does a choice of one's
  // own.
  if (pool.count > 1) setenv("LP_NUM_THREADS", "0", 0);
  if (!OpenCaptureContext()) return kRendererNoContext;
  if (!StartIntro()) return kRendererInitFailed;
  return kRendererReady;
}

// Draws the renderer's own frames into its slots, each once the capture has handed it back.
void DrawOwnFrames(const RendererPool& pool, const RendererEnds& ends) {
  const int64_t end = pool.start + pool.frames;
  int64_t drawn = 0;
  for (int64_t frame = 0; frame < end; ++frame) {
    bool own = frame >= pool.start && (frame - pool.start) % pool.count == ends.index;
    if (!own) {
      app.StepWithoutDrawing();
      continue;
    }
    app.RenderFrame();
    uint8_t handedBack = 0;
    if (drawn >= kRendererSlots && !ReadByte(ends.freeFd, &handedBack)) return;
    ReadFrame(ends.slots + size_t(drawn % kRendererSlots) * kFrameBytes);
    if (!WriteByte(ends.readyFd, 1)) return;
    ++drawn;
  }
}

// The renderer process: ends with the capture, whatever way the capture ends.
[[noreturn]] void RunRenderer(const RendererPool& pool, const RendererEnds& ends, pid_t capture) {
  // Ctrl+C ends the renderers at once; SDL would otherwise catch it for a quit event.
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(number, SIG_DFL);
  PlatformLeaveSignalsToProgram();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != capture) _exit(0);
  RendererStart start = StartScene(pool);
  if (WriteByte(ends.readyFd, start) && start == kRendererReady) DrawOwnFrames(pool, ends);
  _exit(0);
}

bool MakePipe(int* readEnd, int* writeEnd) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  *readEnd = ends[0];
  *writeEnd = ends[1];
  return true;
}

// The capture's ends of the earlier renderers are no business of a later one.
void CloseCaptureEnds(RendererPool* pool, int upTo) {
  for (int i = 0; i < upTo; ++i) {
    CloseFd(&pool->renderers[i].readyFd);
    CloseFd(&pool->renderers[i].freeFd);
  }
}

bool ForkRenderer(RendererPool* pool, int index) {
  Renderer& renderer = pool->renderers[index];
  void* shared =
      mmap(nullptr, kSlotsBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return false;
  renderer.slots = static_cast<uint8_t*>(shared);
  RendererEnds ends;
  ends.index = index;
  ends.slots = renderer.slots;
  if (!MakePipe(&renderer.readyFd, &ends.readyFd)) return false;
  if (!MakePipe(&ends.freeFd, &renderer.freeFd)) {
    CloseFd(&ends.readyFd);
    return false;
  }
  pid_t capture = getpid();
  renderer.pid = fork();
  if (renderer.pid == 0) {
    CloseCaptureEnds(pool, index + 1);
    RunRenderer(*pool, ends, capture);
  }
  CloseFd(&ends.readyFd);
  CloseFd(&ends.freeFd);
  return renderer.pid > 0;
}

}  // namespace

int RendererCount() {
  const char* forced = std::getenv("KELDROVAN_CAPTURE_RENDERERS");
  if (forced && *forced) {
    int count = std::atoi(forced);
    if (count >= 1 && count <= kMaxRenderers) return count;
  }
  // Two renderers draw about 500 frames a second, ahead of x264 (about 300 at the frame's own size,
  // with 8 cores as with 15); a third only steps through every frame too and takes processor time
  // from x264. On fewer than four cores one renderer, with Mesa's own threads, leaves ffmpeg the
  // rest.
  return sysconf(_SC_NPROCESSORS_ONLN) >= 4 ? 2 : 1;
}

bool StartRenderers(RendererPool* pool, int count, int64_t start, int64_t frames) {
  // A renderer with no frame of its own would only start the intro for nothing.
  pool->count = int(std::clamp<int64_t>(std::min<int64_t>(count, frames), 1, kMaxRenderers));
  pool->start = start;
  pool->frames = frames;
  pool->taken = 0;
  pool->returned = 0;
  for (int i = 0; i < pool->count; ++i) {
    if (!ForkRenderer(pool, i)) {
      StopRenderers(pool);
      return false;
    }
  }
  return true;
}

RendererStart AwaitRenderers(RendererPool* pool, const std::atomic<bool>* interrupted) {
  for (int i = 0; i < pool->count; ++i) {
    uint8_t start = kRendererLost;
    if (!AwaitByte(pool->renderers[i].readyFd, interrupted, &start)) return kRendererLost;
    if (start != kRendererReady) return RendererStart(start);
  }
  return kRendererReady;
}

const uint8_t* NextPicture(RendererPool* pool, const std::atomic<bool>* interrupted) {
  const Renderer& renderer = pool->renderers[pool->taken % pool->count];
  uint8_t finished = 0;
  if (!AwaitByte(renderer.readyFd, interrupted, &finished)) return nullptr;
  int64_t slot = (pool->taken / pool->count) % kRendererSlots;
  ++pool->taken;
  return renderer.slots + size_t(slot) * kFrameBytes;
}

void ReleasePictures(RendererPool* pool, int keep) {
  // A renderer that has gone shows up when its next picture is waited for.
  for (; pool->returned < pool->taken - keep; ++pool->returned)
    WriteByte(pool->renderers[pool->returned % pool->count].freeFd, 0);
}

void StopRenderers(RendererPool* pool) {
  for (Renderer& renderer : pool->renderers) {
    if (renderer.pid > 0) kill(renderer.pid, SIGKILL);
    CloseFd(&renderer.readyFd);
    CloseFd(&renderer.freeFd);
  }
  for (Renderer& renderer : pool->renderers) {
    if (renderer.pid > 0) AwaitChild(renderer.pid);
    renderer.pid = -1;
    if (renderer.slots) munmap(renderer.slots, kSlotsBytes);
    renderer.slots = nullptr;
  }
}

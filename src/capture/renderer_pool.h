// renderer_pool.h -- the frames drawn by several renderer processes at once. Every frame depends
// on all before it (stars, random numbers, scroller), but that state lives in the scene's CPU
// code: a renderer steps through the frames that are not its own without drawing them, which
// costs a small part of drawing them, and draws and reads back only every count-th frame. Each
// renderer has its own offscreen GL context in its own process, forked before any GL exists.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>

constexpr int kMaxRenderers = 8;

// Pictures a renderer holds: those it may have finished ahead of the one being written, and the
// last ones written, which ffmpeg may still be reading out of their slots.
constexpr int kRendererSlots = 4;

// How a renderer's start-up went, as its first message says.
enum RendererStart : uint8_t {
  kRendererReady,
  kRendererNoContext,   // no offscreen GL context to be had
  kRendererInitFailed,  // the intro's InitGL failed
  kRendererLost,        // it ended without a word, or the start was interrupted
};

struct Renderer {
  pid_t pid = -1;
  int readyFd = -1;          // the capture's end: a byte per finished picture, after the start
  int freeFd = -1;           // the capture's end: a byte per slot handed back
  uint8_t* slots = nullptr;  // kRendererSlots pictures shared with it, as OpenGL reads them
};

struct RendererPool {
  int count = 0;
  Renderer renderers[kMaxRenderers];
  int64_t start = 0;     // the first frame written
  int64_t frames = 0;    // frames written from it on
  int64_t taken = 0;     // pictures handed out by NextPicture
  int64_t returned = 0;  // of them, those handed back to their renderers
};

// Renderers for this machine: two, enough to keep ahead of ffmpeg, or one below four cores.
// KELDROVAN_CAPTURE_RENDERERS (1 to kMaxRenderers) sets the number instead.
int RendererCount();

// Forks `count` renderers for frames start .. start + frames - 1. They begin at once with their
// own GL start-up. Must run before this process has any GL context or threads. False when no
// process or pipe could be made; those started are stopped then.
bool StartRenderers(RendererPool* pool, int count, int64_t start, int64_t frames);

// Waits for every renderer's start-up and gives the first failure, or kRendererReady.
RendererStart AwaitRenderers(RendererPool* pool, const std::atomic<bool>* interrupted);

// Waits for the next frame's picture, kFrameBytes as ReadFrame reads them. Null when its
// renderer has ended or on interruption. It stays unchanged until it is handed back.
const uint8_t* NextPicture(RendererPool* pool, const std::atomic<bool>* interrupted);

// Hands the pictures NextPicture gave back to their renderers for later frames, all but the
// `keep` newest.
void ReleasePictures(RendererPool* pool, int keep);

// Ends every renderer at once and waits for them; harmless when none runs.
void StopRenderers(RendererPool* pool);

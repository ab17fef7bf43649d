// frame_readback.h -- the finished frame read back from the framebuffer through pixel buffer
// objects, so the wait for one frame's pixels overlaps the drawing of the next.
#pragma once

#include <cstdint>
#include <vector>

// Two buffers used in turn: frame n is read into one while frame n + 1 is drawn, and its pixels
// are taken only then. Without pixel buffer objects (a GL older than 2.1) the pixels are read
// into memory at once instead, in the same turns.
struct FrameReadback {
  unsigned buffers[2] = {0, 0};
  std::vector<uint8_t> memory[2];  // only without pixel buffer objects
  int64_t started = 0;             // read-back k goes into buffers[k % 2]
  int64_t taken = 0;
};

// Makes the buffers in the current GL context.
void OpenReadback(FrameReadback* readback);

// Starts reading the frame just drawn. At most two may be pending.
void StartReadback(FrameReadback* readback);

// Waits for the oldest pending read-back and stores it as RGB, top row first (OpenGL's rows
// start at the bottom): kFrameBytes bytes at rgb. False when its buffer cannot be mapped.
bool TakeReadback(FrameReadback* readback, uint8_t* rgb);

// Deletes the buffers while the context is still current.
void CloseReadback(FrameReadback* readback);

// frame_writer.h -- a thread of its own puts the pictures' rows in ffmpeg's order and hands them
// (and with them the sound) to ffmpeg, while the next frames are drawn and read back.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "capture/ffmpeg_pipe.h"

// Pictures between the two threads, the one being written included: two more keep the drawing
// going while ffmpeg is slow for a moment (its pipe holds another); more would only hold memory.
constexpr int kWriterSlots = 3;

struct FrameWriter {
  FfmpegPipe* ffmpeg = nullptr;              // the writer's alone until StopWriter returns
  std::vector<uint8_t> slots[kWriterSlots];  // as read back: RGB, bottom row first
  std::vector<uint8_t> picture;              // as ffmpeg takes it: RGB, top row first
  int first = 0;                             // the oldest queued picture
  int count = 0;                             // pictures queued, the one being written included
  bool closing = false;                      // no more pictures come
  bool failed = false;  // a write failed: ffmpeg has gone, the sound failed or interruption
  int64_t written = 0;  // pictures ffmpeg has taken
  std::mutex lock;
  std::condition_variable changed;
  pthread_t thread{};
  bool running = false;
};

// Starts the thread writing to ffmpeg. False when no thread can be made.
bool StartWriter(FrameWriter* writer, FfmpegPipe* ffmpeg);

// Waits for room for the next picture and gives its kFrameBytes bytes to fill; null once a
// write has failed (nothing more will be written).
uint8_t* NextSlot(FrameWriter* writer);

// Queues the picture filled in the slot NextSlot gave.
void QueueSlot(FrameWriter* writer);

// Waits until every queued picture is written, or a write fails, and ends the thread. True when
// all were written.
bool StopWriter(FrameWriter* writer);

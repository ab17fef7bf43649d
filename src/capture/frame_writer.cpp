// frame_writer.cpp -- a small ring of pictures between the drawing thread and the writing one.
#include "capture/frame_writer.h"

#include <algorithm>

#include "capture/capture_scene.h"
#include "shell/intro_app.h"

namespace {

// OpenGL's rows start at the bottom; ffmpeg takes them from the top down.
void ToTopRowFirst(const uint8_t* bottomUp, uint8_t* rgb) {
  const size_t row = size_t(kScreenWidth) * 3;
  for (int y = 0; y < kScreenHeight; ++y)
    std::copy_n(bottomUp + size_t(kScreenHeight - 1 - y) * row, row, rgb + size_t(y) * row);
}

// Writes the queued pictures in order until closing and none is left, or a write fails.
void* WriteQueued(void* user) {
  FrameWriter* writer = static_cast<FrameWriter*>(user);
  std::unique_lock<std::mutex> held(writer->lock);
  for (;;) {
    writer->changed.wait(held, [writer] { return writer->count > 0 || writer->closing; });
    if (writer->count == 0) break;
    const uint8_t* bottomUp = writer->slots[writer->first].data();
    held.unlock();
    ToTopRowFirst(bottomUp, writer->picture.data());
    bool written = FfmpegWriteFrame(writer->ffmpeg, writer->picture.data(), writer->picture.size());
    held.lock();
    writer->first = (writer->first + 1) % kWriterSlots;
    --writer->count;
    writer->failed = !written;
    writer->written += written;
    writer->changed.notify_all();
    if (!written) break;
  }
  return nullptr;
}

}  // namespace

bool StartWriter(FrameWriter* writer, FfmpegPipe* ffmpeg) {
  writer->ffmpeg = ffmpeg;
  for (std::vector<uint8_t>& slot : writer->slots) slot.resize(kFrameBytes);
  writer->picture.resize(kFrameBytes);
  writer->running = pthread_create(&writer->thread, nullptr, WriteQueued, writer) == 0;
  return writer->running;
}

uint8_t* NextSlot(FrameWriter* writer) {
  std::unique_lock<std::mutex> held(writer->lock);
  writer->changed.wait(held, [writer] { return writer->count < kWriterSlots || writer->failed; });
  if (writer->failed) return nullptr;
  return writer->slots[(writer->first + writer->count) % kWriterSlots].data();
}

void QueueSlot(FrameWriter* writer) {
  std::lock_guard<std::mutex> held(writer->lock);
  ++writer->count;
  writer->changed.notify_all();
}

bool StopWriter(FrameWriter* writer) {
  if (!writer->running) return false;
  {
    std::lock_guard<std::mutex> held(writer->lock);
    writer->closing = true;
    writer->changed.notify_all();
  }
  pthread_join(writer->thread, nullptr);
  writer->running = false;
  return !writer->failed;
}

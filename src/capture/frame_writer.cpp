// frame_writer.cpp -- a small ring of pictures between the drawing thread and the writing one.
#include "capture/frame_writer.h"

#include "capture/capture_scene.h"

namespace {

// Writes the queued pictures in order until closing and none is left, or a write fails.
void* WriteQueued(void* user) {
  FrameWriter* writer = static_cast<FrameWriter*>(user);
  std::unique_lock<std::mutex> held(writer->lock);
  for (;;) {
    writer->changed.wait(held, [writer] { return writer->count > 0 || writer->closing; });
    if (writer->count == 0) break;
    const std::vector<uint8_t>& picture = writer->slots[writer->first];
    held.unlock();
    bool written = FfmpegWriteFrame(writer->ffmpeg, picture.data(), picture.size());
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

// frame_readback.cpp -- glReadPixels into pixel buffer objects: Mesa queues the copy behind the
// frame's drawing and returns, and the pixels are mapped once the next frame has been drawn.
#define GL_GLEXT_PROTOTYPES 1
#include "capture/frame_readback.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "capture/capture_scene.h"
#include "shell/intro_app.h"

namespace {

// Rows are tightly packed, three bytes a pixel, with no padding between them.
constexpr size_t kRowBytes = size_t(kScreenWidth) * 3;

// Pixel buffer objects came with OpenGL 2.1.
bool HasPixelBuffers() {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  int major = 0, minor = 0;
  return version && std::sscanf(version, "%d.%d", &major, &minor) == 2 &&
         (major > 2 || (major == 2 && minor >= 1));
}

// Row 0 of `rgb` comes from row kScreenHeight - 1 of `bottomUp`; the two must not overlap.
void CopyRowsTopFirst(const uint8_t* bottomUp, uint8_t* rgb) {
  for (int y = 0; y < kScreenHeight; ++y)
    std::copy_n(bottomUp + size_t(kScreenHeight - 1 - y) * kRowBytes, kRowBytes,
                rgb + size_t(y) * kRowBytes);
}

}  // namespace

void OpenReadback(FrameReadback* readback) {
  if (!HasPixelBuffers()) {
    // The buffer names stay 0, which is how StartReadback and TakeReadback know to use memory.
    for (std::vector<uint8_t>& memory : readback->memory) memory.resize(kFrameBytes);
    return;
  }
  glGenBuffers(2, readback->buffers);
  for (unsigned buffer : readback->buffers) {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(kFrameBytes), nullptr, GL_STREAM_READ);
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

void StartReadback(FrameReadback* readback) {
  // Starts 0, 1, 2 use turns 0, 1, 0, so a third start before a take would overwrite the oldest
  // picture.
  int turn = int(readback->started++ % 2);
  // The default alignment of 4 would pad rows whose length is no multiple of 4, breaking
  // kRowBytes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (!readback->buffers[turn]) {
    glReadPixels(0, 0, kScreenWidth, kScreenHeight, GL_RGB, GL_UNSIGNED_BYTE,
                 readback->memory[turn].data());
    return;
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, readback->buffers[turn]);
  // With a pack buffer bound the last argument is an offset into it, so null means its beginning.
  glReadPixels(0, 0, kScreenWidth, kScreenHeight, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  // Left bound, it would make a later glReadPixels take its memory pointer for an offset.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

bool TakeReadback(FrameReadback* readback, uint8_t* rgb) {
  // Counted even when mapping fails, so the turns stay in step with StartReadback.
  int turn = int(readback->taken++ % 2);
  if (!readback->buffers[turn]) {
    CopyRowsTopFirst(readback->memory[turn].data(), rgb);
    return true;
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, readback->buffers[turn]);
  const void* pixels = glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
  if (pixels) CopyRowsTopFirst(static_cast<const uint8_t*>(pixels), rgb);
  // Unmapping reports false if the contents were lost while mapped, so `rgb` may be filled yet
  // invalid.
  bool unmapped = pixels && glUnmapBuffer(GL_PIXEL_PACK_BUFFER) == GL_TRUE;
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  return unmapped;
}

void CloseReadback(FrameReadback* readback) {
  if (readback->buffers[0]) glDeleteBuffers(2, readback->buffers);
  readback->buffers[0] = readback->buffers[1] = 0;
  for (std::vector<uint8_t>& memory : readback->memory) memory.clear();
}

// gl_context.cpp -- the context comes from the platform layer itself, on SDL's offscreen driver.
#include "support/gl_context.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {
intptr_t IgnoreMessages(PlatformWindow*, uint32_t, uintptr_t, intptr_t) {
  return 0;
}
}  // namespace

// Each step needs the one before it, so the first failure returns early with context_ still null,
// which ok() reports. The driver variable is set before any platform call because SDL reads it
// when its video starts.
GlContext::GlContext(int width, int height) : width_(width), height_(height) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  PlatformInstance* instance = PlatformStartInstance();
  if (!PlatformRegisterClass(instance, "TOLV", IgnoreMessages)) return;
  if (!PlatformChoosePixelFormat(PixelFormat{32, 16, true})) return;
  window_ = PlatformCreateWindow(instance, "TOLV", "test", width, height, false);
  if (!window_) return;
  dc_ = PlatformGetDC(window_);
  PlatformContext* context = PlatformCreateContext(dc_);
  if (context && PlatformMakeCurrent(dc_, context)) context_ = context;
  glViewport(0, 0, width, height);
}

// Takes things down in reverse order: the context is released as current before it is deleted, and
// it goes before the window it drew into. The null checks cover a constructor that stopped
// halfway.
GlContext::~GlContext() {
  if (context_) {
    PlatformMakeCurrent(nullptr, nullptr);
    PlatformDeleteContext(context_);
  }
  if (window_) PlatformDestroyWindow(window_);
  PlatformUnregisterClass(PlatformStartInstance(), "TOLV");
}

std::vector<uint8_t> GlContext::ReadPixels() const {
  std::vector<uint8_t> bottomUp(size_t(width_) * height_ * 4);
  glFinish();
  // Rows must arrive without padding, since the flip below steps by exactly width * 4 bytes. At
  // 800x600 a row is 3200 bytes, and the top row is copied from offset 599 * 3200.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  std::vector<uint8_t> topDown(bottomUp.size());
  size_t row = size_t(width_) * 4;
  for (int y = 0; y < height_; ++y)
    std::copy_n(&bottomUp[size_t(height_ - 1 - y) * row], row, &topDown[size_t(y) * row]);
  return topDown;
}

bool WritePpm(const char* path, const std::vector<uint8_t>& rgba, int width, int height) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  // PPM has no alpha, so three of each pixel's four bytes are written.
  for (size_t i = 0; i < size_t(width) * height; ++i) std::fwrite(&rgba[i * 4], 1, 3, file);
  return std::fclose(file) == 0;
}

// gl_context.h -- an offscreen 800x600 OpenGL context on Mesa for tests that render for real
// and read the picture back.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

class GlContext {
 public:
  // Opens SDL's offscreen video driver with a GL context current; check ok().
  GlContext(int width = 800, int height = 600);
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  bool ok() const { return context_ != nullptr; }
  PlatformDC* dc() const { return dc_; }

  // The whole picture as RGBA, top row first, so that (x, y) is screen space.
  std::vector<uint8_t> ReadPixels() const;
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_, height_;
  PlatformWindow* window_ = nullptr;
  PlatformDC* dc_ = nullptr;
  PlatformContext* context_ = nullptr;
};

// Writes an RGBA picture (top row first) as a binary PPM, for looking at a failed test.
bool WritePpm(const char* path, const std::vector<uint8_t>& rgba, int width, int height);

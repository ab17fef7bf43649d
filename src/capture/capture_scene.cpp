// capture_scene.cpp -- a hidden window on the platform's offscreen display is enough for Mesa to
// render the real frames; nothing is ever shown or swapped.
#include "capture/capture_scene.h"

#include <GL/gl.h>

#include "shell/intro_app.h"

namespace {

// No messages matter: nobody can press a key in an offscreen window.
intptr_t IgnoreMessages(PlatformWindow*, uint32_t, uintptr_t, intptr_t) {
  return 0;
}

}  // namespace

bool OpenCaptureContext() {
  PlatformUseOffscreenDisplay();
  app.hInstance = PlatformStartInstance();
  if (!PlatformRegisterClass(app.hInstance, kWindowClassName, IgnoreMessages)) return false;
  // Eight bits per channel: the capture keeps every colour the scene computes. With an alpha
  // channel the framebuffer is laid out as the pictures are read back (BGRA), so Mesa copies
  // rows instead of filling in every fourth byte; nothing the scene draws reads it, and ffmpeg's
  // bgr0 ignores that byte.
  return app.MakeWindowAndContext(kWindowTitle, kScreenWidth, kScreenHeight, false,
                                  PixelFormat{32, 16, true, 8}) == nullptr;
}

bool StartIntro() {
  app.isFullscreen = false;
  app.isActive = true;
  app.ResizeScene(kScreenWidth, kScreenHeight);
  if (!app.InitGL()) return false;
  app.InitStars();
  return true;
}

void ReadFrame(uint8_t* pixels) {
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, kScreenWidth, kScreenHeight, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
}

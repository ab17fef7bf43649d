// frame_dump FRAME OUT.ppm -- opens the intro's own fullscreen window with the intro's own calls,
// renders frames 1 to FRAME as the loop does (draining the queue before each) and writes frame
// FRAME, read back from the back buffer before its swap, as a binary PPM. Built for Linux and for
// Windows from the same code, so that the two renderings can be compared pixel for pixel.
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "shell/intro_app.h"

namespace {

bool WriteBackBuffer(const char* path) {
  std::vector<unsigned char> pixels(size_t(kScreenWidth) * kScreenHeight * 3);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kScreenWidth, kScreenHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  std::fprintf(file, "P6\n%d %d\n255\n", kScreenWidth, kScreenHeight);
  // GL's rows run bottom up; the picture's top down.
  size_t row = size_t(kScreenWidth) * 3;
  bool written = true;
  for (int y = kScreenHeight - 1; y >= 0; --y)
    written = written && std::fwrite(pixels.data() + y * row, 1, row, file) == row;
  return std::fclose(file) == 0 && written;
}

void DrainQueue() {
  PlatformMessage message{};
  while (PlatformPeekMessage(&message))
    if (message.message != kMsgQuit) PlatformDispatchMessage(message);
}

}  // namespace

int main(int argc, char** argv) {
  int frames = argc == 3 ? std::atoi(argv[1]) : 0;
  if (frames < 1) {
    std::fprintf(stderr, "usage: frame_dump FRAME OUT.ppm\n");
    return 2;
  }
  if (!app.OpenIntroWindow(kWindowTitle, kScreenWidth, kScreenHeight, kScreenBits, true,
                           IntroWindowProc))
    return 1;
  app.InitStars();
  bool written = false;
  for (int frame = 1; frame <= frames; ++frame) {
    DrainQueue();
    app.RenderFrame();
    if (frame == frames) written = WriteBackBuffer(argv[2]);
    PlatformSwapBuffers(app.hDC);
  }
  app.CloseIntroWindow();
  PlatformShutdown();
  if (!written) std::fprintf(stderr, "frame_dump: cannot write %s\n", argv[2]);
  return written ? 0 : 1;
}

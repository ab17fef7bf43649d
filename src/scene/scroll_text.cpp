// scroll_text.cpp -- lays text out as 16x16 glyphs of the font texture along a sine wave.
#include "scene/scroll_text.h"

#include <GL/gl.h>

#include <cmath>
#include <numbers>

#include "shell/intro_app.h"

namespace {

// One degree, rounded to single precision: slightly more than 1/180, which is why the crests
// stay just below 50 at whole-number x.
constexpr float kDegree = 0.0055555557f;

}  // namespace

// x times the single-precision factor is exact in double for every x the frame uses, so only
// the multiplication by pi and the sine are rounded, both in double precision.
int32_t WaveOffset(int32_t x) {
  return int32_t(50.0 * std::sin(double(x) * double(kDegree) * std::numbers::pi));
}

// Lays out size - 2 cells: every character but the last before the terminator. Spaces leave
// their cell empty. The cell's offset comes from its screen x, so the wave stands still while
// the text moves through it; all four corners share it.
void IntroApp::DrawScrollText(const char* text, int32_t size, int32_t x, int32_t y) {
  glEnable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glBindTexture(GL_TEXTURE_2D, fontTexture);
  glBegin(GL_QUADS);
  const float width = float(fontImage.Width());
  const float t1 = float(kGlyphSize) / float(fontImage.Height());
  int32_t cx = x;
  for (int32_t i = 0; i < size - 2; ++i, cx += kGlyphSize) {
    if (text[i] == ' ') continue;
    const int32_t k = GlyphSlot(text[i]);
    const float s0 = float(kGlyphSize * k) / width;
    const float s1 = float(kGlyphSize * (k + 1)) / width;
    const int32_t cy = y + WaveOffset(cx);
    glTexCoord2f(s0, 0);
    glVertex2i(cx, cy);
    glTexCoord2f(s1, 0);
    glVertex2i(cx + kGlyphSize, cy);
    glTexCoord2f(s1, t1);
    glVertex2i(cx + kGlyphSize, cy + kGlyphSize);
    glTexCoord2f(s0, t1);
    glVertex2i(cx, cy + kGlyphSize);
  }
  glEnd();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
}

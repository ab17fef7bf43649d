// frame.cpp -- one complete picture of the intro, layer by layer.
//
// Everything lies at depth 0 and the depth test lets equal depths through, so the order of
// drawing alone decides what covers what: stars, logo, credits, the three text passes, and the
// black bars with white rules on top.
#include <GL/gl.h>

#include "scene/random.h"
#include "scene/scroll_message.h"
#include "scene/scroll_text.h"
#include "shell/intro_app.h"

namespace {

constexpr int32_t kLogoTop = 55;
constexpr int32_t kCreditsRight = kScreenWidth;
constexpr int32_t kCreditsBottom = 545;
constexpr int32_t kBarHeight = 50;
constexpr int32_t kJitterCount = 8;

// One picture as a quad at its own size, with its corners given left-top, right-top,
// right-bottom, left-bottom; t = 0 is the picture's top row.
void PictureQuad(const int32_t corners[4][2]) {
  static constexpr int kTexCoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  glBegin(GL_QUADS);
  for (int i = 0; i < 4; ++i) {
    glTexCoord2i(kTexCoords[i][0], kTexCoords[i][1]);
    glVertex2i(corners[i][0], corners[i][1]);
  }
  glEnd();
}

// Centred across the screen with its top at y = 55. The half width is rounded down on both sides,
// so an odd-width logo is drawn one pixel narrower than the picture.
void DrawLogo(uint32_t texture, const TgaImage& image) {
  const int32_t half = int32_t(image.Width() / 2);
  const int32_t bottom = kLogoTop + int32_t(image.Height());
  const int32_t corners[4][2] = {{kScreenCentreX - half, kLogoTop},
                                 {kScreenCentreX + half, kLogoTop},
                                 {kScreenCentreX + half, bottom},
                                 {kScreenCentreX - half, bottom}};
  glBindTexture(GL_TEXTURE_2D, texture);
  PictureQuad(corners);
}

// Bottom-right corner at (kCreditsRight, kCreditsBottom), each corner shaken by 0 to 4 pixels. The
// eight values are drawn in order j1 to j8 (y before x for each corner) and the signs differ per
// corner, so the picture also changes shape a little every frame.
void DrawCredits(uint32_t texture, const TgaImage& image) {
  int32_t j[kJitterCount + 1];
  for (int i = 1; i <= kJitterCount; ++i) j[i] = NextRandom() % 5;
  const int32_t w = int32_t(image.Width());
  const int32_t h = int32_t(image.Height());
  const int32_t r = kCreditsRight;
  const int32_t b = kCreditsBottom;
  const int32_t corners[4][2] = {{r - w - j[2], b - h - j[1]},
                                 {r + j[4], b - h + j[3]},
                                 {r - j[6], b - j[5]},
                                 {r - w + j[8], b + j[7]}};
  glBindTexture(GL_TEXTURE_2D, texture);
  PictureQuad(corners);
}

// When the message has run out it enters again at the right edge.
void WrapScroller(int32_t& x) {
  if (x < kScrollEndX) x = kScrollStartX;
}

void DrawBarsAndRules() {
  constexpr int32_t w = kScreenWidth;
  constexpr int32_t bottomBar = kScreenHeight - kBarHeight;
  glColor3f(0, 0, 0);
  glBegin(GL_QUADS);
  glVertex2i(0, 0);
  glVertex2i(w, 0);
  glVertex2i(w, kBarHeight);
  glVertex2i(0, kBarHeight);
  glVertex2i(0, bottomBar);
  glVertex2i(w, bottomBar);
  glVertex2i(w, kScreenHeight);
  glVertex2i(0, kScreenHeight);
  glEnd();

  glColor3f(1, 1, 1);
  glLineWidth(2);
  glBegin(GL_LINES);
  glVertex2i(0, kBarHeight);
  glVertex2i(w, kBarHeight);
  glVertex2i(0, bottomBar);
  glVertex2i(w, bottomBar);
  glEnd();
}

}  // namespace

void IntroApp::RenderFrame() {
  glLoadIdentity();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  // The star field leaves the colour white with alpha 1, under which the two pictures are
  // added onto the stars with their own colour weighted by their own alpha.
  UpdateStars();
  DrawStars();
  glEnable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  DrawLogo(logoTexture, logoImage);
  DrawCredits(creditsTexture, creditsImage);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);

  WrapScroller(scrollX);
  glColor4f(1, 1, 1, 0.2f);
  DrawScrollText(kScrollText, kScrollTextSize, scrollX + 4, 304);
  glColor4f(1, 1, 1, 0.5f);
  DrawScrollText(kScrollText, kScrollTextSize, scrollX + 2, 302);
  glColor4f(1, 1, 1, 1);
  DrawScrollText(kScrollText, kScrollTextSize, scrollX, 300);

  DrawBarsAndRules();
  --scrollX;
}

// Every state RenderFrame changes moves on in the same order: the stars' respawns before the
// credits' jitter values, so the random numbers fall to the same draws.
void IntroApp::StepWithoutDrawing() {
  UpdateStars();
  MoveStars();
  for (int i = 0; i < kJitterCount; ++i) NextRandom();
  WrapScroller(scrollX);
  --scrollX;
}

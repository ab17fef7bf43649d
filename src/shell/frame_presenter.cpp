// frame_presenter.cpp -- the frame scaled into its centred rectangle with OpenGL 1.1 alone:
// glCopyTexSubImage2D into power-of-two textures and textured quads, no framebuffer objects.
#include "shell/frame_presenter.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

// The smallest power of two of at least n: OpenGL 1.1 textures have power-of-two sides.
int PowerOfTwo(int n) {
  int size = 1;
  while (size < n) size *= 2;
  return size;
}

// Makes an empty RGB texture of the given size; its contents come from glCopyTexSubImage2D.
uint32_t MakeTexture(int width, int height, bool linear) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint filter = linear ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  return texture;
}

// Window coordinates one to one: x and y in pixels of the given viewport, origin bottom-left.
void PixelProjection(int width, int height) {
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, width, 0, height, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

}  // namespace

PresentRect FitCentred(int drawableWidth, int drawableHeight, int frameWidth, int frameHeight) {
  // Wider than the frame's shape: full height, bars left and right; else full width.
  int64_t wide = int64_t(drawableWidth) * frameHeight, tall = int64_t(drawableHeight) * frameWidth;
  int width = drawableWidth, height = drawableHeight;
  if (wide > tall)
    width = int(std::lround(double(drawableHeight) * frameWidth / frameHeight));
  else
    height = int(std::lround(double(drawableWidth) * frameHeight / frameWidth));
  return PresentRect{(drawableWidth - width) / 2, (drawableHeight - height) / 2, width, height};
}

bool FramePresenter::Start(int frameW, int frameH, int drawableW, int drawableH,
                           PresentScaling scaling) {
  Stop();
  glGetError();  // an error left by earlier calls is not ours
  frameWidth = frameW;
  frameHeight = frameH;
  drawableWidth = std::max(drawableW, 1);
  drawableHeight = std::max(drawableH, 1);
  target = FitCentred(drawableWidth, drawableHeight, frameWidth, frameHeight);
  direct = drawableWidth < frameWidth || drawableHeight < frameHeight;
  if (direct) return true;

  // The factor of the larger side decides; the rounding of the target's other side is below a
  // pixel.
  double scale = std::max(double(target.width) / frameWidth, double(target.height) / frameHeight);
  prescale = std::max(1, int(std::ceil(scale - 1e-9)));
  exact = (target.width == prescale * frameWidth && target.height == prescale * frameHeight) ||
          (scaling == PresentScaling::kSharpest && scale >= kNearestFromScale);
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (exact) prescale = 1;  // drawn nearest-neighbour straight from the frame's texture
  // A prescaled copy the context cannot hold is made smaller: softer, never wrong.
  while (prescale > 1 && PowerOfTwo(prescale * std::max(frameWidth, frameHeight)) > maxSize)
    --prescale;

  frameTextureSize[0] = PowerOfTwo(frameWidth);
  frameTextureSize[1] = PowerOfTwo(frameHeight);
  if (std::max(frameTextureSize[0], frameTextureSize[1]) > maxSize) return false;
  frameTexture = MakeTexture(frameTextureSize[0], frameTextureSize[1], !exact && prescale == 1);
  if (prescale > 1) {
    prescaledTextureSize[0] = PowerOfTwo(prescale * frameWidth);
    prescaledTextureSize[1] = PowerOfTwo(prescale * frameHeight);
    prescaledTexture = MakeTexture(prescaledTextureSize[0], prescaledTextureSize[1], true);
  }
  if (glGetError() == GL_NO_ERROR) return true;
  Stop();  // out of texture memory: nothing is presented
  return false;
}

void FramePresenter::Stop() {
  GLuint textures[2] = {frameTexture, prescaledTexture};
  if (frameTexture || prescaledTexture) glDeleteTextures(2, textures);
  frameTexture = prescaledTexture = 0;
  prescale = 1;
}

// The top-left corner: in the drawable's memory, which holds the rows top first, the frame then
// lies where it lies in a window of its own size, on the same tiles of the rasteriser, which
// thereby draws it pixel for pixel as it draws it there (smoothed points and lines can differ
// by a pixel on tiles cut elsewhere).
PresentRect FramePresenter::SceneViewport() const {
  if (direct) return target;
  return PresentRect{0, drawableHeight - frameHeight, frameWidth, frameHeight};
}

void FramePresenter::Present() {
  if (direct) ClearAroundTarget();      // smoothed points may reach a pixel past the viewport
  if (direct || !frameTexture) return;  // the scene has drawn into the target already
  glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_VIEWPORT_BIT | GL_CURRENT_BIT |
               GL_COLOR_BUFFER_BIT | GL_TRANSFORM_BIT);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  // Whatever the program that drew the frame left on, only the copy's own state counts.
  for (GLenum cap : {GL_DEPTH_TEST, GL_BLEND, GL_ALPHA_TEST, GL_SCISSOR_TEST, GL_CULL_FACE,
                     GL_LIGHTING, GL_FOG, GL_STENCIL_TEST, GL_DITHER})
    glDisable(cap);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glColor4f(1, 1, 1, 1);

  glBindTexture(GL_TEXTURE_2D, frameTexture);
  PresentRect scene = SceneViewport();
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, scene.x, scene.y, frameWidth, frameHeight);
  if (prescale > 1) PrescaleTiles();

  PixelProjection(drawableWidth, drawableHeight);
  ClearAroundTarget();  // the rectangle is drawn over whole
  if (prescale > 1)
    DrawTexture(prescaledTexture, prescaledTextureSize, prescale * frameWidth,
                prescale * frameHeight, target, true);
  else
    DrawTexture(frameTexture, frameTextureSize, frameWidth, frameHeight, target, !exact);

  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();
}

// Black on the two bars beside or above and below the target, and nothing else (none when the
// target fills the drawable).
void FramePresenter::ClearAroundTarget() {
  glPushAttrib(GL_SCISSOR_BIT | GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 1);
  bool sideBars = target.width < drawableWidth;
  if (sideBars) {
    glScissor(0, 0, target.x, drawableHeight);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(target.x + target.width, 0, drawableWidth - target.x - target.width, drawableHeight);
  } else {
    glScissor(0, 0, drawableWidth, target.y);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, target.y + target.height, drawableWidth,
              drawableHeight - target.y - target.height);
  }
  glClear(GL_COLOR_BUFFER_BIT);
  glPopAttrib();
}

// The frame enlarged k times nearest-neighbour, drawn piece by piece into the drawable (the
// enlarged frame may be larger than it) and each piece copied into the prescaled texture.
void FramePresenter::PrescaleTiles() {
  int width = prescale * frameWidth, height = prescale * frameHeight;
  for (int y = 0; y < height; y += drawableHeight) {
    for (int x = 0; x < width; x += drawableWidth) {
      int tileWidth = std::min(drawableWidth, width - x);
      int tileHeight = std::min(drawableHeight, height - y);
      PixelProjection(tileWidth, tileHeight);
      DrawTexture(frameTexture, frameTextureSize, frameWidth, frameHeight,
                  PresentRect{-x, -y, width, height}, false);
      glBindTexture(GL_TEXTURE_2D, prescaledTexture);
      glCopyTexSubImage2D(GL_TEXTURE_2D, 0, x, y, 0, 0, tileWidth, tileHeight);
    }
  }
}

// The used part of a texture as one quad over `into`, in the current pixel projection.
void FramePresenter::DrawTexture(uint32_t texture, const int size[2], int usedWidth, int usedHeight,
                                 const PresentRect& into, bool linear) {
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint filter = linear ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  float s = float(usedWidth) / float(size[0]), t = float(usedHeight) / float(size[1]);
  int right = into.x + into.width, top = into.y + into.height;
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2i(into.x, into.y);
  glTexCoord2f(s, 0);
  glVertex2i(right, into.y);
  glTexCoord2f(s, t);
  glVertex2i(right, top);
  glTexCoord2f(0, t);
  glVertex2i(into.x, top);
  glEnd();
}

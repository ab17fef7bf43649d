// scene_fixture.cpp -- test pictures, start-up GL state, read-back and feedback capture.
#include "support/scene_fixture.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>

namespace {

// Builds a scene from painted pictures and reads back what drawing it produced. Paint fills pixels
// from a colour function of the column, TgaBytes wraps them as a file, and MakeTexture sends that
// file through the image loader before uploading the pixels. MakeTestScene does this for three
// pictures after setting the GL state. ReadPicture and CapturePolygons then observe the result as
// pixels or as primitives. All the GL work needs a current context.
std::vector<uint8_t> Paint(uint32_t width, uint32_t height, uint32_t bytes,
                           Rgba (*colourAt)(uint32_t x)) {
  std::vector<uint8_t> pixels(size_t(width) * height * bytes);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const Rgba c = colourAt(x);
      uint8_t* p = &pixels[(size_t(y) * width + x) * bytes];
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
      if (bytes == 4) p[3] = c.a;
    }
  }
  return pixels;
}

// An uncompressed true-colour file of the painted pixels: the header's sizes low byte first,
// each pixel blue, green, red (and alpha) as TGA stores it. The colours vary along x only, so
// the order of the rows does not matter.
std::vector<uint8_t> TgaBytes(uint32_t width, uint32_t height, uint32_t bits,
                              const std::vector<uint8_t>& rgb) {
  // The 18-byte header stays zero where no field is set, so there is no identifier or colour map
  // and the pixels follow at once.
  std::vector<uint8_t> file(18, 0);
  file[2] = 2;
  // A width of 1024 is stored as bytes 0 and 4.
  file[12] = uint8_t(width), file[13] = uint8_t(width >> 8);
  file[14] = uint8_t(height), file[15] = uint8_t(height >> 8);
  file[16] = uint8_t(bits);
  const size_t bytes = bits / 8;
  for (size_t i = 0; i < rgb.size(); i += bytes) {
    file.insert(file.end(), {rgb[i + 2], rgb[i + 1], rgb[i]});
    if (bytes == 4) file.push_back(rgb[i + 3]);
  }
  return file;
}

// Loaded through the intro's own loader from a file made in memory, and uploaded like start-up
// does.
uint32_t MakeTexture(TgaImage& image, uint32_t width, uint32_t height, uint32_t bits,
                     Rgba (*colourAt)(uint32_t x)) {
  std::vector<uint8_t> pixels = Paint(width, height, bits / 8, colourAt);
  std::vector<uint8_t> file = TgaBytes(width, height, bits, pixels);
  if (!image.LoadFromMemory(file.data(), file.size())) return 0;
  const GLenum format = bits == 32 ? GL_RGBA : GL_RGB;
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Rows are packed without padding. The logo's 201 pixels of 3 bytes make 603, which the default
  // alignment of 4 would read as 604, shearing the picture.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // The upload uses the painted pixels, already in red, green, blue order, and takes sizes that
  // are no power of two.
  gluBuild2DMipmaps(GL_TEXTURE_2D, format, int(width), int(height), format, GL_UNSIGNED_BYTE,
                    pixels.data());
  return texture;
}

Rgba FontColour(uint32_t x) {
  // Cells are 16 pixels wide: column 35 lies in cell 2 and gets blue 8. The last of the 64 cells
  // gets 252, which still fits a byte.
  return Rgba{0, 255, uint8_t(4 * (x / 16)), 255};
}
Rgba LogoColour(uint32_t) {
  return Rgba{255, 0, 0, 255};
}
Rgba CreditsColour(uint32_t) {
  return Rgba{0, 0, 255, 255};
}

}  // namespace

void SetSceneState(IntroApp& intro) {
  intro.SetFixedState();
  intro.ResizeScene(kScreenWidth, kScreenHeight);
}

std::unique_ptr<IntroApp> MakeTestScene() {
  auto intro = std::make_unique<IntroApp>();
  SetSceneState(*intro);
  intro->fontTexture =
      MakeTexture(intro->fontImage, kTestFontWidth, kTestFontHeight, 32, FontColour);
  intro->logoTexture =
      MakeTexture(intro->logoImage, kTestLogoWidth, kTestLogoHeight, 24, LogoColour);
  intro->creditsTexture =
      MakeTexture(intro->creditsImage, kTestCreditsWidth, kTestCreditsHeight, 32, CreditsColour);
  intro->scrollX = 800;
  return intro;
}

Rgba Picture::At(int x, int y) const {
  // x and y must lie inside the picture.
  const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
  return Rgba{p[0], p[1], p[2], p[3]};
}

Picture ReadPicture() {
  Picture picture;
  picture.width = kScreenWidth;
  picture.height = kScreenHeight;
  picture.rgba.resize(size_t(kScreenWidth) * kScreenHeight * 4);
  std::vector<uint8_t> bottomUp(picture.rgba.size());
  glFinish();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kScreenWidth, kScreenHeight, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  const size_t row = size_t(kScreenWidth) * 4;
  for (int y = 0; y < kScreenHeight; ++y) {
    // OpenGL returns the bottom row first, so row 0 of the picture comes from row 599 of the
    // read-back.
    std::copy_n(&bottomUp[size_t(kScreenHeight - 1 - y) * row], row, &picture.rgba[y * row]);
  }
  return picture;
}

std::vector<FeedbackPolygon> CapturePolygons(void (*draw)(IntroApp&), IntroApp& intro) {
  constexpr int kLeft = -8000, kWidth = 16384;
  glViewport(kLeft, 0, kWidth, kScreenHeight);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The projection spans the same range as the viewport, so one unit stays one pixel and x = 100
  // is reported as 100. Putting the screen height at the bottom turns y over.
  glOrtho(kLeft, kLeft + kWidth, kScreenHeight, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();

  std::vector<GLfloat> buffer(1 << 20);
  // The buffer has to be given before feedback mode is entered.
  glFeedbackBuffer(GLsizei(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
  glRenderMode(GL_FEEDBACK);
  draw(intro);
  // Leaving feedback mode returns the number of floats written, or a negative number when the
  // buffer overflowed; the loop below then does not run and the result is empty.
  const GLint used = glRenderMode(GL_RENDER);
  intro.ResizeScene(kScreenWidth, kScreenHeight);

  // Each vertex: x, y, z, RGBA, then s, t, r, q.
  constexpr int kVertexFloats = 3 + 4 + 4;
  std::vector<FeedbackPolygon> polygons;
  for (GLint i = 0; i < used;) {
    const int token = int(buffer[i++]);
    if (token == GL_POLYGON_TOKEN) {
      const int count = int(buffer[i++]);
      FeedbackPolygon polygon;
      for (int v = 0; v < count; ++v, i += kVertexFloats) {
        const GLfloat* f = &buffer[i];
        // f[2] is the depth, and the last two texture coordinates are left out.
        polygon.push_back(FeedbackVertex{f[0], f[1], f[3], f[4], f[5], f[6], f[7], f[8]});
      }
      polygons.push_back(polygon);
    } else if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN ||
               token == GL_DRAW_PIXEL_TOKEN || token == GL_COPY_PIXEL_TOKEN) {
      // Other primitives are stepped over by their exact length, or a coordinate would be taken
      // for the next token.
      i += kVertexFloats;
    } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
      i += 2 * kVertexFloats;
    } else if (token == GL_PASS_THROUGH_TOKEN) {
      i += 1;
    }
  }
  return polygons;
}

// web_glu.cpp -- gluBuild2DMipmaps for the web port, where there is no GLU: the picture is
// brought to power-of-two sides (WebGL mipmaps need them) and halved level by level with a
// 2x2 box filter, rounded as GLU rounds, down to 1x1.
#include <GL/gl.h>
#include <GL/glu.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

void NoteWebTexture(GLuint texture, int width, int height, const uint8_t* rgba);  // web_gl.cpp

namespace {

int ComponentsOf(GLenum format) {
  switch (format) {
    case GL_RGBA:
      return 4;
    case GL_RGB:
      return 3;
    case GL_LUMINANCE_ALPHA:
      return 2;
    case GL_LUMINANCE:
    case GL_ALPHA:
      return 1;
  }
  return 0;
}

// The power of two GLU picks for a side: the nearer one on a log scale (3 gives 4, 5 gives 4,
// 6 gives 8).
int NearestPowerOfTwo(int value) {
  int power = 1;
  for (;;) {
    if (value == 1) return power;
    if (value == 3) return power * 4;
    value >>= 1;
    power *= 2;
  }
}

struct Picture {
  int width, height, components;
  std::vector<uint8_t> pixels;  // tightly packed rows, as uploaded
};

// Copies the caller's rows, padded to the unpack alignment, into a packed picture.
Picture Unpack(const uint8_t* data, int width, int height, int components) {
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  const size_t row = size_t(width) * components;
  const size_t stride = (row + alignment - 1) / alignment * alignment;
  Picture picture{width, height, components, std::vector<uint8_t>(row * height)};
  for (int y = 0; y < height; ++y) std::memcpy(&picture.pixels[y * row], data + y * stride, row);
  return picture;
}

// Nearest-pixel rescaling of a picture whose sides are not powers of two.
Picture Rescale(const Picture& from, int width, int height) {
  const int n = from.components;
  Picture to{width, height, n, std::vector<uint8_t>(size_t(width) * height * n)};
  for (int y = 0; y < height; ++y) {
    const int sy = int(int64_t(y) * from.height / height);
    for (int x = 0; x < width; ++x) {
      const int sx = int(int64_t(x) * from.width / width);
      std::memcpy(&to.pixels[(size_t(y) * width + x) * n],
                  &from.pixels[(size_t(sy) * from.width + sx) * n], n);
    }
  }
  return to;
}

// The next level: four pixels averaged with rounding, or two where one side is already 1.
Picture Halve(const Picture& from) {
  const int n = from.components;
  const int width = from.width > 1 ? from.width / 2 : 1;
  const int height = from.height > 1 ? from.height / 2 : 1;
  const int stepX = from.width > 1 ? n : 0;
  const int stepY = from.height > 1 ? from.width * n : 0;
  const bool twoByTwo = stepX != 0 && stepY != 0;
  Picture to{width, height, n, std::vector<uint8_t>(size_t(width) * height * n)};
  uint8_t* out = to.pixels.data();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* in = &from.pixels[(size_t(2 * y) * from.width + 2 * x) * n];
      if (from.height == 1) in = &from.pixels[size_t(2 * x) * n];
      if (from.width == 1) in = &from.pixels[size_t(2 * y) * n];
      for (int c = 0; c < n; ++c) {
        if (twoByTwo)
          *out++ = uint8_t((in[c] + in[c + stepX] + in[c + stepY] + in[c + stepX + stepY] + 2) / 4);
        else
          *out++ = uint8_t((in[c] + in[c + stepX + stepY]) / 2);
      }
    }
  }
  return to;
}

void Upload(GLenum target, int level, GLint internalFormat, GLenum format, const Picture& p) {
  glTexImage2D(target, level, internalFormat, p.width, p.height, 0, format, GL_UNSIGNED_BYTE,
               p.pixels.data());
}

}  // namespace

GLint gluBuild2DMipmaps(GLenum target, GLint internalFormat, GLsizei width, GLsizei height,
                        GLenum format, GLenum type, const void* data) {
  if (width < 1 || height < 1) return GLU_INVALID_VALUE;
  const int components = ComponentsOf(format);
  if (components == 0 || type != GL_UNSIGNED_BYTE) return GLU_INVALID_ENUM;

  Picture picture = Unpack(static_cast<const uint8_t*>(data), width, height, components);
  GLint maxSize = 64;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  int fitWidth = NearestPowerOfTwo(width), fitHeight = NearestPowerOfTwo(height);
  while (fitWidth > maxSize || fitHeight > maxSize) {
    fitWidth = fitWidth > 1 ? fitWidth / 2 : 1;
    fitHeight = fitHeight > 1 ? fitHeight / 2 : 1;
  }
  if (fitWidth != width || fitHeight != height) picture = Rescale(picture, fitWidth, fitHeight);

  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  if (components == 4) {
    GLint texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    NoteWebTexture(GLuint(texture), picture.width, picture.height, picture.pixels.data());
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int level = 0;; ++level) {
    Upload(target, level, internalFormat, format, picture);
    if (picture.width == 1 && picture.height == 1) break;
    picture = Halve(picture);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  return 0;
}

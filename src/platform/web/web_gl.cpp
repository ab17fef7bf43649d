// web_gl.cpp -- the thin GL layer of the web port: OpenGL 1.1 immediate mode as the browser's
// GL emulation draws it, made to rasterise as Mesa does on the desktop.
//
// WebGL has no smoothed points and no lines wider than one pixel, and the emulation splits a quad
// along the other diagonal. The link puts this layer in front of the emulation (--wrap), so the
// scene calls glBegin, glVertex2i and friends exactly as on the desktop while, behind them,
// wide lines become quads, smoothed points the 2x2 squares Mesa fills for them, and every quad
// two triangles split as Mesa splits them; pictures blended by their alpha are drawn from copies
// weighted in bytes as Mesa blends them. Everything else goes straight through.
#include <GL/gl.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

extern "C" {
void __real_glBegin(GLenum mode);
void __real_glEnd();
void __real_glTexCoord2f(GLfloat s, GLfloat t);
void __real_glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
void __real_glEnable(GLenum cap);
void __real_glDisable(GLenum cap);
void __real_glHint(GLenum target, GLenum mode);
void __real_glShadeModel(GLenum mode);
void __real_glBindTexture(GLenum target, GLuint texture);
void __real_glBlendFunc(GLenum source, GLenum destination);
}

namespace {

struct Picture {
  int width, height;
  std::vector<uint8_t> rgba;
};

struct Vertex {
  float x, y;
  float s, t;
  float r, g, b, a;
};

// What the layer draws a primitive of the current glBegin block as.
enum class Shape { kPassThrough, kQuads, kWideLines, kSquarePoints };

struct LayerState {
  float colour[4] = {1, 1, 1, 1};
  float texCoord[2] = {0, 0};
  float lineWidth = 1;
  bool pointSmooth = false;
  Shape shape = Shape::kPassThrough;
  bool texCoordInBlock = false;  // the emulation wants the same attributes on every vertex
  bool texturing = false;
  GLuint texture = 0;
  std::map<GLuint, Picture> pictures;  // level 0 of each RGBA texture gluBuild2DMipmaps built
  std::map<std::pair<GLuint, int>, GLuint> weighted;  // (texture, alpha byte) -> its copy
  GLenum blendSource = GL_ONE, blendDestination = GL_ZERO;
  bool opaqueColour = false;  // the block draws a weighted copy: its corners get alpha 1
  Vertex pending[4];
  int pendingCount = 0;
};

LayerState layer;

// The emulation stores a colour as bytes by truncating c * 255, where GL rounds: a colour is
// handed on as the middle of its rounded byte, so 0.5 becomes 128 as it does in Mesa.
float AsByteColour(float c) {
  if (c <= 0) return 0;
  if (c >= 1) return 1;
  return (std::floor(c * 255 + 0.5f) + 0.5f) / 255;
}

void PassColour(float r, float g, float b, float a) {
  __real_glColor4f(AsByteColour(r), AsByteColour(g), AsByteColour(b), AsByteColour(a));
}

// Inside a block the emulation appends each attribute call to the vertex stream, so every
// emitted vertex carries the same ones in the same order: colour, texture coordinate, position.
void EmitVertex(const Vertex& v, float x, float y) {
  PassColour(v.r, v.g, v.b, layer.opaqueColour ? 1 : v.a);
  if (layer.texCoordInBlock) __real_glTexCoord2f(v.s, v.t);
  glVertex2f(x, y);
}

// Two triangles over four corners in drawing order, split along the diagonal 1-3 as Mesa does.
void EmitQuad(const Vertex& v0, const Vertex& v1, const Vertex& v2, const Vertex& v3) {
  EmitVertex(v0, v0.x, v0.y);
  EmitVertex(v1, v1.x, v1.y);
  EmitVertex(v3, v3.x, v3.y);
  EmitVertex(v1, v1.x, v1.y);
  EmitVertex(v2, v2.x, v2.y);
  EmitVertex(v3, v3.x, v3.y);
}

// A wide line is widened across its major axis by half the width on each side, as Mesa widens
// it: a horizontal rule of width 2 at y covers the rows y - 1 and y.
void EmitWideLine(const Vertex& a, const Vertex& b) {
  const float half = layer.lineWidth / 2;
  const float dx = b.x - a.x, dy = b.y - a.y;
  const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
  const float ox = xMajor ? 0 : half, oy = xMajor ? half : 0;
  Vertex c0 = a, c1 = b, c2 = b, c3 = a;
  c0.x -= ox, c0.y -= oy;
  c1.x -= ox, c1.y -= oy;
  c2.x += ox, c2.y += oy;
  c3.x += ox, c3.y += oy;
  EmitQuad(c0, c1, c2, c3);
}

// A smoothed point of size 1 at (x, y) fills the 2x2 pixels whose corner it is.
void EmitSquarePoint(const Vertex& p) {
  Vertex c0 = p, c1 = p, c2 = p, c3 = p;
  c0.x -= 1, c0.y -= 1;
  c1.x += 1, c1.y -= 1;
  c2.x += 1, c2.y += 1;
  c3.x -= 1, c3.y += 1;
  EmitQuad(c0, c1, c2, c3);
}

int VerticesPerPrimitive(Shape shape) {
  switch (shape) {
    case Shape::kQuads:
      return 4;
    case Shape::kWideLines:
      return 2;
    case Shape::kSquarePoints:
      return 1;
    case Shape::kPassThrough:
      break;
  }
  return 0;
}

void AddVertex(float x, float y) {
  if (layer.shape == Shape::kPassThrough) {
    glVertex2f(x, y);
    return;
  }
  layer.pending[layer.pendingCount++] = Vertex{x,
                                               y,
                                               layer.texCoord[0],
                                               layer.texCoord[1],
                                               layer.colour[0],
                                               layer.colour[1],
                                               layer.colour[2],
                                               layer.colour[3]};
  if (layer.pendingCount < VerticesPerPrimitive(layer.shape)) return;
  layer.pendingCount = 0;
  const Vertex* v = layer.pending;
  if (layer.shape == Shape::kQuads) EmitQuad(v[0], v[1], v[2], v[3]);
  if (layer.shape == Shape::kWideLines) EmitWideLine(v[0], v[1]);
  if (layer.shape == Shape::kSquarePoints) EmitSquarePoint(v[0]);
}

// Mesa blends in bytes: the texel's alpha weighted by the colour's, rounded; the texel weighted
// by that, rounded; the pixel below weighted by its complement, rounded; the two added. The
// browser computes all of it in floating point and rounds once. A picture drawn in white and
// blended by its alpha is drawn instead from a copy weighted beforehand as Mesa weights it,
// premultiplied, under alpha 1: the browser then rounds only the pixel below, as Mesa does.
// The glyphs' texels land on pixel centres, so the filter does not mix weighted texels.
uint8_t Weighted(int value, int weight) {
  return uint8_t((value * weight + 127) / 255);
}

GLuint WeightedCopy(GLuint texture, int alpha) {
  const auto known = layer.weighted.find({texture, alpha});
  if (known != layer.weighted.end()) return known->second;
  const Picture& picture = layer.pictures.at(texture);
  std::vector<uint8_t> rgba = picture.rgba;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const uint8_t weight = Weighted(rgba[i + 3], alpha);
    for (int c = 0; c < 3; ++c) rgba[i + c] = Weighted(rgba[i + c], weight);
    rgba[i + 3] = weight;
  }
  GLuint copy = 0;
  glGenTextures(1, &copy);
  __real_glBindTexture(GL_TEXTURE_2D, copy);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, picture.width, picture.height, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, rgba.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  layer.weighted[{texture, alpha}] = copy;
  return copy;
}

// Before a block of textured quads drawn in white and blended by their alpha.
void UseWeightedCopy() {
  const float* c = layer.colour;
  layer.opaqueColour = false;
  if (!layer.texturing || c[0] != 1 || c[1] != 1 || c[2] != 1 || c[3] > 1 || c[3] <= 0) return;
  if (layer.blendSource != GL_SRC_ALPHA || layer.blendDestination != GL_ONE_MINUS_SRC_ALPHA) return;
  if (layer.pictures.count(layer.texture) == 0) return;
  const int alpha = int(std::floor(c[3] * 255 + 0.5f));
  __real_glBindTexture(GL_TEXTURE_2D, WeightedCopy(layer.texture, alpha));
  __real_glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  layer.opaqueColour = true;
}

void SetColour(float r, float g, float b, float a) {
  layer.colour[0] = r, layer.colour[1] = g, layer.colour[2] = b, layer.colour[3] = a;
  // Inside a redrawn block the colour goes with the emitted corners only.
  if (layer.shape == Shape::kPassThrough) PassColour(r, g, b, a);
}

// Notes a capability the layer draws by; true when it is the layer's alone and WebGL is not told.
// WebGL knows no point smoothing: it only decides how points are drawn here.
bool NoteCapability(GLenum cap, bool on) {
  if (cap == GL_TEXTURE_2D) layer.texturing = on;
  if (cap != GL_POINT_SMOOTH) return false;
  layer.pointSmooth = on;
  return true;
}

}  // namespace

// A new context starts with GL's initial state.
void ResetWebGlLayer() {
  layer = LayerState{};
}

// gluBuild2DMipmaps (web_glu.cpp) hands over level 0 of each RGBA texture it builds.
void NoteWebTexture(GLuint texture, int width, int height, const uint8_t* rgba) {
  layer.pictures[texture] = Picture{width, height, {rgba, rgba + size_t(width) * height * 4}};
}

extern "C" {

void __wrap_glBegin(GLenum mode) {
  layer.pendingCount = 0;
  layer.texCoordInBlock = false;
  layer.shape = Shape::kPassThrough;
  if (mode == GL_QUADS) {
    layer.shape = Shape::kQuads;
    UseWeightedCopy();
  }
  if (mode == GL_LINES && layer.lineWidth > 1) layer.shape = Shape::kWideLines;
  if (mode == GL_POINTS && layer.pointSmooth) layer.shape = Shape::kSquarePoints;
  __real_glBegin(layer.shape == Shape::kPassThrough ? mode : GL_TRIANGLES);
}

// The emitted corners carry their own colours: afterwards the colour set last holds again.
void __wrap_glEnd() {
  __real_glEnd();
  if (layer.opaqueColour) {
    __real_glBindTexture(GL_TEXTURE_2D, layer.texture);
    __real_glBlendFunc(layer.blendSource, layer.blendDestination);
  }
  layer.opaqueColour = false;
  const bool redrawn = layer.shape != Shape::kPassThrough;
  layer.shape = Shape::kPassThrough;
  if (redrawn) PassColour(layer.colour[0], layer.colour[1], layer.colour[2], layer.colour[3]);
}

void __wrap_glVertex2i(GLint x, GLint y) {
  AddVertex(float(x), float(y));
}

void __wrap_glTexCoord2f(GLfloat s, GLfloat t) {
  layer.texCoord[0] = s, layer.texCoord[1] = t;
  layer.texCoordInBlock = true;
  if (layer.shape == Shape::kPassThrough) __real_glTexCoord2f(s, t);
}

void __wrap_glTexCoord2i(GLint s, GLint t) {
  __wrap_glTexCoord2f(float(s), float(t));
}

void __wrap_glColor3f(GLfloat r, GLfloat g, GLfloat b) {
  SetColour(r, g, b, 1);
}

void __wrap_glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  SetColour(r, g, b, a);
}

// WebGL clamps line widths to 1; wide lines are drawn as quads instead.
void __wrap_glLineWidth(GLfloat width) {
  layer.lineWidth = width;
}

void __wrap_glBindTexture(GLenum target, GLuint texture) {
  if (target == GL_TEXTURE_2D) layer.texture = texture;
  __real_glBindTexture(target, texture);
}

void __wrap_glBlendFunc(GLenum source, GLenum destination) {
  layer.blendSource = source, layer.blendDestination = destination;
  __real_glBlendFunc(source, destination);
}

void __wrap_glEnable(GLenum cap) {
  if (!NoteCapability(cap, true)) __real_glEnable(cap);
}

void __wrap_glDisable(GLenum cap) {
  if (!NoteCapability(cap, false)) __real_glDisable(cap);
}

// WebGL always interpolates with perspective correction and knows no such hint.
void __wrap_glHint(GLenum target, GLenum mode) {
  if (target != GL_PERSPECTIVE_CORRECTION_HINT) __real_glHint(target, mode);
}

// WebGL always shades smoothly, which is what the scene asks for.
void __wrap_glShadeModel(GLenum mode) {
  if (mode != GL_SMOOTH) __real_glShadeModel(mode);
}

}  // extern "C"

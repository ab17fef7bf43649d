// pictures.cpp -- the logo is painted from signed distance fields: each letter is a union of
// bars and rounded rings, and the distance to its edge drives the antialiasing, the bevel
// lighting, the extrusion and the glow. The credits reuse the font's glyph designs at 1x.
#include "pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "font_glyphs.h"

namespace {

struct Vec {
  double x, y;
};

double Length(double x, double y) {
  return std::sqrt(x * x + y * y);
}
double Clamp01(double v) {
  return std::clamp(v, 0.0, 1.0);
}

// A bar of half-thickness w from a to b, with square ends reaching w past both ends.
double Bar(Vec p, Vec a, Vec b, double w) {
  double dx = b.x - a.x, dy = b.y - a.y, len = Length(dx, dy);
  double ux = dx / len, uy = dy / len;
  double px = p.x - (a.x + b.x) / 2, py = p.y - (a.y + b.y) / 2;
  double along = std::fabs(px * ux + py * uy) - (len / 2 + w);
  double across = std::fabs(-px * uy + py * ux) - w;
  return Length(std::max(along, 0.0), std::max(across, 0.0)) +
         std::min(std::max(along, across), 0.0);
}

// The outline of a rounded rectangle (centre line from corner a to corner b, corner radius r)
// drawn with half-thickness w.
double Ring(Vec p, Vec a, Vec b, double r, double w) {
  double cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2;
  double qx = std::fabs(p.x - cx) - ((b.x - a.x) / 2 - r);
  double qy = std::fabs(p.y - cy) - ((b.y - a.y) / 2 - r);
  double box = Length(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
  return std::fabs(box) - w;
}

constexpr double kStroke = 9.5;  // half the stroke width
constexpr double kLetterHeight = 100;
constexpr double kTop = 10;
constexpr double kSlant = 0.2;  // x shift per pixel of height: the letters lean forward

struct Letter {
  char c;
  double left, width;
};

constexpr Letter kLetters[] = {{'Q', 26, 60},  {'U', 98, 58},  {'O', 168, 60}, {'R', 240, 58},
                               {'V', 310, 62}, {'E', 384, 50}, {'L', 446, 46}};

// Distance from a point in letter space (0..width, 0..height) to the edge of one letter.
double LetterDistance(char c, Vec p, double width) {
  const double w = kStroke, l = w, r = width - w, t = w, b = kLetterHeight - w;
  const double m = kLetterHeight / 2, cx = width / 2, round = 16;
  switch (c) {
    case 'Q':
      return std::min(Ring(p, {l, t}, {r, b}, round, w),
                      Bar(p, {cx + 6, m + 18}, {r + 2, b + 4}, w));
    case 'U':
      return std::min({Bar(p, {l, t}, {l, m}, w), Bar(p, {r, t}, {r, m}, w),
                       std::max(Ring(p, {l, t}, {r, b}, round, w), m - p.y)});
    case 'O':
      return Ring(p, {l, t}, {r, b}, round, w);
    case 'R':
      return std::min({Bar(p, {l, t}, {l, b}, w),
                       std::max(Ring(p, {l, t}, {r, m + 2}, 14, w), l - p.x),
                       Bar(p, {cx, m + 2}, {r, b}, w)});
    case 'V':
      return std::max(std::min(Bar(p, {l, t}, {cx, b}, w), Bar(p, {r, t}, {cx, b}, w)),
                      p.y - kLetterHeight);
    case 'E':
      return std::min({Bar(p, {l, t}, {l, b}, w), Bar(p, {l, t}, {r, t}, w),
                       Bar(p, {l, m}, {r - 6, m}, w), Bar(p, {l, b}, {r, b}, w)});
    default:  // 'L'
      return std::min(Bar(p, {l, t}, {l, b}, w), Bar(p, {l, b}, {r, b}, w));
  }
}

// The letters a picture is painted from: the whole word for the logo, one letter for the icon.
using Word = std::span<const Letter>;

// Distance to the nearest letter of the word, with the forward slant applied.
double WordDistance(Word word, double x, double y) {
  double sheared = x - kSlant * (kTop + kLetterHeight / 2 - y);
  double best = 1e9;
  for (const Letter& letter : word) {
    Vec p{sheared - letter.left, y - kTop};
    if (p.x < -40 || p.x > letter.width + 40) continue;
    best = std::min(best, LetterDistance(letter.c, p, letter.width));
  }
  return best;
}

struct Colour {
  double r, g, b;
};

Colour Mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Chrome: a sky of deep to pale blue above a bright horizon, warm ground below it.
Colour Chrome(double v) {
  if (v < 0.5) return Mix({20, 50, 170}, {190, 230, 255}, std::pow(v / 0.5, 1.4));
  if (v < 0.56) return Mix({255, 255, 255}, {120, 50, 60}, (v - 0.5) / 0.06);
  return Mix({120, 50, 60}, {255, 190, 90}, (v - 0.56) / 0.44);
}

// The lit colour of a point inside the letters: a bevel along the edge, lit from the top left.
Colour LetterColour(Word word, double x, double y, double d) {
  const double e = 0.5;
  double gx = (WordDistance(word, x + e, y) - WordDistance(word, x - e, y)) / (2 * e);
  double gy = (WordDistance(word, x, y + e) - WordDistance(word, x, y - e)) / (2 * e);
  double bevel = Clamp01(1.0 + d / 5.0);  // 1 at the edge, 0 five pixels in
  double nx = gx * bevel * 1.4, ny = gy * bevel * 1.4, nz = 1.0;
  double nl = Length(Length(nx, ny), nz);
  nx /= nl, ny /= nl, nz /= nl;
  const double lx = -0.45, ly = -0.65, lz = 0.61;
  double diffuse = std::max(0.0, nx * lx + ny * ly + nz * lz);
  double rz = 2 * diffuse * nz - lz;  // reflected light towards the viewer
  double specular = std::pow(std::max(0.0, rz), 24) * 0.8;
  Colour base = Chrome((y - kTop) / kLetterHeight + 0.04 * std::sin(x * 0.05));
  double light = 0.3 + 0.85 * diffuse;
  Colour c{base.r * light, base.g * light, base.b * light};
  if (d > -1.2) c = Mix(c, {10, 10, 40}, 0.7);  // a dark rim keeps the edge crisp
  return {c.r + 255 * specular, c.g + 255 * specular, c.b + 255 * specular};
}

// Behind the letters: a solid violet extrusion down and to the right, then a faint glow.
Colour BackColour(Word word, double x, double y, double d) {
  for (int k = 1; k <= 7; ++k) {
    if (WordDistance(word, x - k * 0.8, y - k) < 0) {
      double shade = 1.0 - k / 9.0;
      return {90 * shade + 30, 30 * shade + 10, 170 * shade + 40};
    }
  }
  double glow = 0.45 * std::exp(-d / 4.0);
  return {150 * glow, 60 * glow, 255 * glow};
}

uint8_t ToByte(double v) {
  return uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
}

// One pixel of `step` logo units from (left, top), averaged over 4x4 sub-samples so edges are
// smooth.
Colour SampleWord(Word word, double left, double top, double step) {
  Colour sum{0, 0, 0};
  for (int sy = 0; sy < 4; ++sy) {
    for (int sx = 0; sx < 4; ++sx) {
      double x = left + (sx + 0.5) / 4 * step, y = top + (sy + 0.5) / 4 * step;
      double d = WordDistance(word, x, y);
      Colour c = d < 0 ? LetterColour(word, x, y, d) : BackColour(word, x, y, d);
      sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
    }
  }
  return {sum.r / 16, sum.g / 16, sum.b / 16};
}

void PaintPixel(Picture& picture, int px, int py, Colour c) {
  uint8_t* p = picture.At(px, py);
  p[0] = ToByte(c.r), p[1] = ToByte(c.g), p[2] = ToByte(c.b), p[3] = 255;
}

struct CreditLine {
  const char* role;  // left-aligned; empty for the title
  const char* name;  // right-aligned
};

constexpr CreditLine kCreditLines[] = {
    {"", "QUORVEL CREW"},
    {"CODE", "VETRIK"},
    {"GRAPHICS", "NAMIRA"},
    {"MUSIC", "OSKELO"},
};
constexpr int kLineTops[] = {5, 24, 36, 48};
constexpr int kRightMargin = 8;
constexpr int kRoleLeft = 112;

void Blend(Picture& pic, int x, int y, Colour c, int alpha) {
  if (x < 0 || y < 0 || x >= pic.width || y >= pic.height) return;
  uint8_t* p = pic.At(x, y);
  if (p[3] >= alpha) return;  // ink wins over glow
  p[0] = ToByte(c.r), p[1] = ToByte(c.g), p[2] = ToByte(c.b), p[3] = uint8_t(alpha);
}

// Characters sit one blank column apart; a space is as wide as a narrow glyph.
int CharAdvance(char c) {
  const char* const* rows = GlyphDesign(c);
  return (rows ? GlyphWidth(rows) : kGlyphColumns) + 1;
}

int TextWidth(const char* text) {
  int width = -1;
  for (int i = 0; text[i]; ++i) width += CharAdvance(text[i]);
  return width;
}

// Text from x0: ink from pale to cyan (title: to gold), with a dim glow around it.
void PaintText(Picture& pic, const char* text, int x0, int top, bool title) {
  for (int i = 0; text[i]; x0 += CharAdvance(text[i]), ++i) {
    const char* const* rows = GlyphDesign(text[i]);
    if (!rows) continue;
    for (int gy = 0; gy < kGlyphRows; ++gy) {
      double t = double(gy) / (kGlyphRows - 1);
      Colour ink =
          title ? Mix({255, 255, 220}, {255, 160, 40}, t) : Mix({235, 250, 255}, {60, 170, 255}, t);
      Colour glow = title ? Colour{255, 120, 40} : Colour{120, 60, 255};
      for (int gx = 0; gx < GlyphWidth(rows); ++gx) {
        if (rows[gy][gx] != '#') continue;
        int x = x0 + gx, y = top + gy;
        Blend(pic, x, y, ink, 255);
        for (int oy = -1; oy <= 1; ++oy)
          for (int ox = -1; ox <= 1; ++ox) Blend(pic, x + ox, y + oy, glow, 70);
      }
    }
  }
}

// Role on the left, name flush right, a leader of single dots between them.
void PaintCreditLine(Picture& pic, const CreditLine& line, int top) {
  int nameLeft = pic.width - kRightMargin - TextWidth(line.name);
  bool title = !*line.role;
  PaintText(pic, line.name, nameLeft, top, title);
  if (title) return;
  PaintText(pic, line.role, kRoleLeft, top, false);
  for (int x = kRoleLeft + TextWidth(line.role) + 4; x < nameLeft - 3; x += 3)
    Blend(pic, x, top + kGlyphRows - 1, {120, 170, 255}, 200);
}

// A thin rule under the title that fades out towards the left.
void PaintRule(Picture& pic, int y) {
  for (int x = 0; x < pic.width - kRightMargin; ++x) {
    double t = double(x) / (pic.width - kRightMargin);
    Blend(pic, x, y, Mix({60, 40, 200}, {255, 140, 60}, t), int(std::lround(255 * t * t)));
  }
}

}  // namespace

Picture MakeLogoPicture() {
  Picture logo(kLogoWidth, kLogoHeight);
  for (int y = 0; y < kLogoHeight; ++y)
    for (int x = 0; x < kLogoWidth; ++x) PaintPixel(logo, x, y, SampleWord(kLetters, x, y, 1));
  return logo;
}

Picture MakeLogoLetterPicture(int size) {
  // The Q with its slant, extrusion and glow fits a square of 118 logo units from (0, 4).
  constexpr double kLeft = 0, kTopEdge = 4, kSide = 118;
  Word q(kLetters, 1);
  Picture letter(size, size);
  double step = kSide / size;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      PaintPixel(letter, x, y, SampleWord(q, kLeft + x * step, kTopEdge + y * step, step));
  return letter;
}

Picture MakeCreditsPicture() {
  Picture credits(kCreditsWidth, kCreditsHeight);
  for (size_t i = 0; i < std::size(kCreditLines); ++i)
    PaintCreditLine(credits, kCreditLines[i], kLineTops[i]);
  PaintRule(credits, 16);
  return credits;
}

// icon.cpp -- the icon: a night-blue rounded square, a sprinkle of stars and the logo's first
// letter, all computed, so every size is drawn afresh rather than scaled.
#include "icon.h"

#include <algorithm>
#include <cmath>

#include "pictures.h"

namespace {

// Coverage of the rounded square (corner radius a fifth of the side) at a pixel centre, with
// one pixel of soft edge.
double SquareCoverage(double x, double y, double size) {
  double r = size / 5, half = size / 2;
  double qx = std::fabs(x - half) - (half - r), qy = std::fabs(y - half) - (half - r);
  double outside =
      std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
  return std::clamp(0.5 - outside, 0.0, 1.0);
}

// Stars at fixed places, given as fractions of the side, with their brightness.
struct IconStar {
  double x, y, brightness;
};
constexpr IconStar kStars[] = {{0.12, 0.14, 0.9}, {0.86, 0.10, 0.7}, {0.78, 0.30, 0.5},
                               {0.10, 0.55, 0.6}, {0.90, 0.62, 0.8}, {0.20, 0.88, 0.5},
                               {0.60, 0.92, 0.7}, {0.45, 0.06, 0.4}};

double StarLight(double x, double y, double size) {
  double light = 0;
  double radius = std::max(0.6, size / 96);
  for (const IconStar& star : kStars) {
    double d = std::hypot(x - star.x * size, y - star.y * size);
    light += star.brightness * std::exp(-(d * d) / (2 * radius * radius));
  }
  return light;
}

uint8_t AddClamped(double base, uint8_t add) {
  return uint8_t(std::clamp(std::lround(base + add), 0L, 255L));
}

}  // namespace

Picture MakeIconPicture(int size) {
  Picture icon(size, size);
  Picture letter = MakeLogoLetterPicture(size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double cx = x + 0.5, cy = y + 0.5;
      double t = cy / size;  // deep blue at the top to black at the bottom
      double star = 255 * StarLight(cx, cy, size);
      const uint8_t* q = letter.At(x, y);
      uint8_t* p = icon.At(x, y);
      p[0] = AddClamped(18 * (1 - t) + star, q[0]);
      p[1] = AddClamped(14 * (1 - t) + star, q[1]);
      p[2] = AddClamped(60 * (1 - t) + 8 + star, q[2]);
      p[3] = uint8_t(std::lround(255 * SquareCoverage(cx, cy, size)));
    }
  }
  return icon;
}

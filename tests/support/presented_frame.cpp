// presented_frame.cpp -- the presenter's scaling, one axis at a time.
#include "support/presented_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "shell/intro_app.h"

namespace {

// Computes which frame pixels each screen pixel should be blended from, then the blend itself.
// PlanPresentation fits the rectangle, picks plain nearest-neighbour or the enlarged linear rule,
// and has Taps fill one list for each axis. ExpectedPixel crosses one tap from each list, and
// Difference measures how far two colours lie apart.
uint32_t Channel(uint32_t pixel, int shift) {
  return (pixel >> shift) & 255;
}

// `target` screen pixels from `source` frame pixels.
std::vector<PresentTap> Taps(int target, int source, int prescale, bool exact) {
  std::vector<PresentTap> taps(static_cast<size_t>(target));
  for (int o = 0; o < target; ++o) {
    if (exact) {
      int i = std::min(source - 1, int((o + 0.5) * source / target));
      taps[size_t(o)] = PresentTap{i, i, 0};
      continue;
    }
    int enlarged = prescale * source;
    // Centres map to centres in the enlarged frame. With target 1200, source 800 and prescale 2, o
    // = 1 gives u = 1.5: enlarged pixels 1 and 2, which are source pixels 0 and 1, half each. For
    // o = 0 both taps fall on source pixel 0, so nothing blends.
    double u = (o + 0.5) * enlarged / target - 0.5;
    int i0 = int(std::floor(u));
    double a = u - i0;
    int first = std::clamp(i0, 0, enlarged - 1), second = std::clamp(i0 + 1, 0, enlarged - 1);
    taps[size_t(o)] = PresentTap{first / prescale, second / prescale, a};
  }
  return taps;
}

}  // namespace

PresentedFrame PlanPresentation(int width, int height, PresentScaling scaling) {
  PresentedFrame plan;
  PresentRect gl = FitCentred(width, height, kScreenWidth, kScreenHeight);
  plan.rect = gl;
  // The fitted y counts from the bottom, while the plan counts rows from the top.
  plan.rect.y = height - gl.y - gl.height;
  double scale = std::max(double(gl.width) / kScreenWidth, double(gl.height) / kScreenHeight);
  // The small subtraction keeps rounding error from lifting a whole factor to the next one:
  // 2.0000000001 still gives 2, not 3.
  int prescale = std::max(1, int(std::ceil(scale - 1e-9)));
  bool exact = (gl.width == prescale * kScreenWidth && gl.height == prescale * kScreenHeight) ||
               (scaling == PresentScaling::kSharpest && scale >= kNearestFromScale);
  plan.x = Taps(gl.width, kScreenWidth, prescale, exact);
  plan.y = Taps(gl.height, kScreenHeight, prescale, exact);
  return plan;
}

uint32_t ExpectedPixel(const PresentedFrame& plan, const std::vector<uint8_t>& frame, int x,
                       int y) {
  const PresentTap& tx = plan.x[size_t(x)];
  const PresentTap& ty = plan.y[size_t(y)];
  uint32_t pixel = 0;
  for (int c = 0; c < 3; ++c) {
    auto at = [&](int sx, int sy) {
      return double(frame[(size_t(sy) * kScreenWidth + sx) * 3 + c]);
    };
    double top = at(tx.first, ty.first) * (1 - tx.weight) + at(tx.second, ty.first) * tx.weight;
    double bottom =
        at(tx.first, ty.second) * (1 - tx.weight) + at(tx.second, ty.second) * tx.weight;
    double value = top * (1 - ty.weight) + bottom * ty.weight;
    pixel = (pixel << 8) | uint32_t(std::lround(value));
  }
  return pixel;
}

int Difference(uint32_t a, uint32_t b) {
  int most = 0;
  for (int shift : {0, 8, 16})
    most = std::max(most, std::abs(int(Channel(a, shift)) - int(Channel(b, shift))));
  return most;
}

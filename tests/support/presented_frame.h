// presented_frame.h -- what the presenter (src/shell/frame_presenter.h) must show of an 800x600
// frame on a screen of another size, computed on the processor from the rule it follows: the
// largest centred 4:3 rectangle; a whole factor, or one of kNearestFromScale or more,
// nearest-neighbour; any other factor s the frame enlarged k = ceil(s) times nearest-neighbour and
// that sampled linearly at each screen pixel's centre.
#pragma once

#include <cstdint>
#include <vector>

#include "shell/frame_presenter.h"

// Where one screen pixel of the rectangle takes its colour from along one axis: two source pixels
// and the weight of the second.
struct PresentTap {
  int first, second;
  double weight;
};

struct PresentedFrame {
  PresentRect rect;  // top-down: y is the rectangle's top row on the screen
  std::vector<PresentTap> x, y;
};

// The plan for a screen of the given size.
PresentedFrame PlanPresentation(int width, int height,
                                PresentScaling scaling = PresentScaling::kSharpest);

// The colour (0xRRGGBB) of the rectangle's pixel (x, y), counted from its top-left corner, for a
// frame given as rgb24 bytes, top row first.
uint32_t ExpectedPixel(const PresentedFrame& plan, const std::vector<uint8_t>& frame, int x, int y);

// The largest difference of the three channels of two 0xRRGGBB colours.
int Difference(uint32_t a, uint32_t b);

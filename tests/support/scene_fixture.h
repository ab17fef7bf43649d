// scene_fixture.h -- a scene made ready to render the way start-up makes it, from test pictures
// the test paints itself, plus ways to look at what was drawn: pixels read back and the
// primitives OpenGL's feedback mode reports.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "shell/intro_app.h"

struct Rgba {
  uint8_t r, g, b, a;
};

// The test pictures. The font's cell k is solid (0, 255, 4k, 255), so a drawn glyph tells its
// cell by its blue; the logo is solid red (24 bits, odd width), the credits solid opaque blue.
constexpr uint32_t kTestFontWidth = 1024, kTestFontHeight = 16;
constexpr uint32_t kTestLogoWidth = 201, kTestLogoHeight = 40;
constexpr uint32_t kTestCreditsWidth = 128, kTestCreditsHeight = 64;

// A zeroed record (like the one in static storage) with the test pictures turned into
// textures, the GL state and projection of start-up, and the scroller at 800. Needs a current
// GL context.
std::unique_ptr<IntroApp> MakeTestScene();

// The fixed GL state of start-up (the intro's own SetFixedState: depth test LEQUAL, point
// smoothing, black clear colour, screen space) and the viewport of an 800x600 client area.
void SetSceneState(IntroApp& intro);

// A picture read back from the framebuffer, top row first.
struct Picture {
  std::vector<uint8_t> rgba;
  int width = 0, height = 0;
  Rgba At(int x, int y) const;
};
Picture ReadPicture();

// One polygon as feedback mode reports it, in window coordinates (y up).
struct FeedbackVertex {
  float x, y;
  float r, g, b, a;
  float s, t;
};
using FeedbackPolygon = std::vector<FeedbackVertex>;

// Runs draw() in feedback mode and returns the polygons it produced. The viewport is widened
// to 16384 pixels with a projection that keeps window x equal to screen x from -8000 to 8384,
// so cells far off the visible screen are reported too; window y is 600 - screen y.
std::vector<FeedbackPolygon> CapturePolygons(void (*draw)(IntroApp&), IntroApp& intro);

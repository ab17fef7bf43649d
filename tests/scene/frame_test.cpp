// Whole frames rendered by Mesa with the test pictures (red logo, blue credits, font cell k
// painted (0, 255, 4k)) and read back: the stacking, the placements, the jitter and the
// scroller's timing.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <tuple>

#include "scene/random.h"
#include "scene/scroll_message.h"
#include "scene/scroll_text.h"
#include "support/gl_context.h"
#include "support/scene_fixture.h"

namespace {

struct Box {
  int left = kScreenWidth, top = kScreenHeight, right = -1, bottom = -1;  // inclusive
  int pixels = 0;
  void Add(int x, int y) {
    left = std::min(left, x), right = std::max(right, x);
    top = std::min(top, y), bottom = std::max(bottom, y);
    ++pixels;
  }
};

template <typename Predicate>
Box Find(const Picture& picture, Predicate match) {
  Box box;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (match(picture.At(x, y))) box.Add(x, y);
    }
  }
  return box;
}

bool IsLogo(Rgba c) {
  return c.r == 255 && c.g == 0 && c.b == 0;
}
bool IsCredits(Rgba c) {
  return c.r == 0 && c.g == 0 && c.b == 255;
}
// Any copy of a glyph: green without the red that stars and the logo bring.
bool IsAnyGlyph(Rgba c) {
  return c.r == 0 && c.g > 0;
}
bool IsFullGlyph(Rgba c) {
  return c.r == 0 && c.g == 255;
}
bool IsWhite(Rgba c) {
  return c.r == 255 && c.g == 255 && c.b == 255;
}
bool IsBlack(Rgba c) {
  return c.r == 0 && c.g == 0 && c.b == 0;
}

class FrameTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gl.ok());
    intro = MakeTestScene();
    randomSequence.randomState = 1;
    intro->InitStars();
  }
  Picture Render() {
    intro->RenderFrame();
    return ReadPicture();
  }

  GlContext gl;
  std::unique_ptr<IntroApp> intro;
};

// From a fresh start the jitter of the first frame is j1..j8 = 2, 3, 1, 1, 1, 3, 0, 3, drawn
// after the 1200 numbers of the seeding and the 1200 of the first respawn. The corners are
// then (669, 479), (801, 482), (797, 544), (675, 545) for the 128x64 test picture.
TEST_F(FrameTest, FirstFrameCreditsLieWhereTheirJitterPutsThem) {
  const Picture picture = Render();
  // The generator's state after those 2408 draws, worked out once outside the program.
  EXPECT_EQ(randomSequence.randomState, 0xD03AE049u);
  const Box credits = Find(picture, IsCredits);
  std::printf("credits drawn in columns %d-%d, rows %d-%d, %d pixels\n", credits.left,
              credits.right, credits.top, credits.bottom, credits.pixels);
  EXPECT_EQ(credits.left, 669);
  EXPECT_EQ(credits.right, 799);  // the right corners lie beyond the screen edge
  EXPECT_EQ(credits.top, 479);
  EXPECT_EQ(credits.bottom, 544);
  // The top edge runs from y = 479 at the left down to y = 482 at the right.
  EXPECT_TRUE(IsCredits(picture.At(670, 479)) || IsWhite(picture.At(670, 479)));
  EXPECT_FALSE(IsCredits(picture.At(795, 480)));
  EXPECT_TRUE(IsCredits(picture.At(795, 482)) || IsWhite(picture.At(795, 482)));
}

TEST_F(FrameTest, CreditsShakeButStayInsideTheirJitterBox) {
  std::set<std::tuple<int, int, int, int>> shapes;
  for (int frame = 0; frame < 60; ++frame) {
    const Box credits = Find(Render(), IsCredits);
    ASSERT_GT(credits.pixels, 5000);
    EXPECT_GE(credits.left, 800 - int(kTestCreditsWidth) - 4);
    EXPECT_GE(credits.top, 545 - int(kTestCreditsHeight) - 4);
    EXPECT_LE(credits.bottom, 548);  // the box ends at y = 549, a pixel edge
    shapes.insert({credits.left, credits.top, credits.right, credits.bottom});
  }
  std::printf("distinct credits bounding boxes over 60 frames: %zu\n", shapes.size());
  EXPECT_GT(shapes.size(), 10u);
}

// The 201-pixel logo is drawn 200 wide (half 100 either side of x = 400) from y = 55, added
// onto the stars (a star under it turns white).
TEST_F(FrameTest, LogoIsCentredAtTheTopAtItsOwnSize) {
  const Picture picture = Render();
  const Box logo = Find(picture, IsLogo);
  std::printf("logo drawn in columns %d-%d, rows %d-%d, %d pixels\n", logo.left, logo.right,
              logo.top, logo.bottom, logo.pixels);
  EXPECT_EQ(logo.left, 300);
  EXPECT_EQ(logo.right, 499);
  EXPECT_EQ(logo.top, 55);
  EXPECT_EQ(logo.bottom, 55 + int(kTestLogoHeight) - 1);
  for (int y = logo.top; y <= logo.bottom; ++y) {
    for (int x = logo.left; x <= logo.right; ++x) {
      ASSERT_TRUE(IsLogo(picture.At(x, y)) || IsWhite(picture.At(x, y))) << x << "," << y;
    }
  }
}

// A 2-pixel line on the edge y = 50 covers the pixel rows either side of it: 49 and 50, and
// 549 and 550 for the rule at y = 550. The bars cover rows 0-49 and 550-599 beneath them.
TEST_F(FrameTest, BlackBarsAndTwoPixelWhiteRulesFrameTheScene) {
  Picture picture;
  for (int frame = 0; frame < 5; ++frame) picture = Render();
  auto rowIs = [&](int y, bool (*colour)(Rgba)) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (!colour(picture.At(x, y))) return false;
    }
    return true;
  };
  for (int y = 0; y < kScreenHeight; ++y) {
    if (y <= 48 || y >= 551) {
      EXPECT_TRUE(rowIs(y, IsBlack)) << "row " << y;
    } else if (y == 49 || y == 50 || y == 549 || y == 550) {
      EXPECT_TRUE(rowIs(y, IsWhite)) << "row " << y;
    } else {
      int white = 0;
      for (int x = 0; x < kScreenWidth; ++x) white += IsWhite(picture.At(x, y));
      EXPECT_LT(white, 100) << "row " << y << " is scene, not a rule";
    }
  }
}

// A frame in the middle of the message: every fully visible non-space cell shows its glyph
// where the wave puts it, and full-strength glyph pixels appear nowhere else.
TEST_F(FrameTest, GlyphsOfAKnownFrameSitOnTheWave) {
  constexpr int32_t kScrollX = -1234;
  intro->scrollX = kScrollX;
  const Picture picture = Render();
  EXPECT_EQ(intro->scrollX, kScrollX - 1);

  std::vector<bool> expectedFull(size_t(kScreenWidth) * kScreenHeight, false);
  int checked = 0;
  for (int i = 0; i < kScrollTextSize - 2; ++i) {
    const int32_t cx = kScrollX + 16 * i;
    if (kScrollText[i] == ' ' || cx + 16 <= 0 || cx >= kScreenWidth) continue;
    const int32_t cy = 300 + WaveOffset(cx);
    for (int y = cy; y < cy + 16; ++y) {
      for (int x = std::max(cx, 0); x < std::min(cx + 16, kScreenWidth); ++x) {
        expectedFull[size_t(y) * kScreenWidth + x] = true;
        const Rgba c = picture.At(x, y);
        ASSERT_TRUE(IsFullGlyph(c) && c.b == 4 * GlyphSlot(kScrollText[i]))
            << "cell " << i << " '" << kScrollText[i] << "' at " << x << "," << y;
      }
    }
    ++checked;
  }
  int stray = 0;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      stray += IsFullGlyph(picture.At(x, y)) && !expectedFull[size_t(y) * kScreenWidth + x];
    }
  }
  std::printf("cells checked on screen: %d, stray full-strength glyph pixels: %d\n", checked,
              stray);
  EXPECT_GE(checked, 40);
  EXPECT_EQ(stray, 0);
}

// The two copies trail the text: at the percent sign (cell 422, left edge at x = 400) column
// 419 is covered by the faint copy only (alpha 0.2 over black), column 417 by the middle copy
// over the faint one (0.5 + 0.5 * 0.2 = 0.6 of the glyph colour).
TEST_F(FrameTest, TrailingCopiesAreDrawnFaintAndHalfStrength) {
  intro->scrollX = 400 - 16 * 422;
  const Picture picture = Render();
  const int row = 304 + WaveOffset(404) + 8;
  const Rgba faint = picture.At(419, row);
  const Rgba both = picture.At(417, row);
  const Rgba full = picture.At(408, 300 + WaveOffset(400) + 8);
  const int blue = 4 * GlyphSlot('%');
  std::printf("faint (%d,%d,%d), middle over faint (%d,%d,%d), full (%d,%d,%d)\n", faint.r, faint.g,
              faint.b, both.r, both.g, both.b, full.r, full.g, full.b);
  EXPECT_EQ(faint.r, 0);
  EXPECT_NEAR(faint.g, 0.2 * 255, 1.5);
  EXPECT_NEAR(faint.b, 0.2 * blue, 1.5);
  EXPECT_EQ(both.r, 0);
  EXPECT_NEAR(both.g, 0.6 * 255, 1.5);
  EXPECT_NEAR(both.b, 0.6 * blue, 1.5);
  EXPECT_TRUE(IsFullGlyph(full) && full.b == blue);
}

// The first frame draws at 800, where nothing shows; the next shows the first column of the
// first glyph at x = 799.
TEST_F(FrameTest, FirstFrameShowsNoTextAndTheNextItsFirstColumn) {
  EXPECT_EQ(Find(Render(), IsAnyGlyph).pixels, 0);
  EXPECT_EQ(intro->scrollX, 799);
  const Picture picture = Render();
  const Box text = Find(picture, IsAnyGlyph);
  EXPECT_EQ(text.pixels, 16);
  EXPECT_EQ(text.left, 799);
  EXPECT_EQ(text.right, 799);
  EXPECT_EQ(text.top, 300 + WaveOffset(799));
  EXPECT_TRUE(IsFullGlyph(picture.At(799, text.top)));
  EXPECT_EQ(picture.At(799, text.top).b, 4 * GlyphSlot('Q'));
}

// Between two passes of the message: from the frame whose faint percent sign still reaches
// column 0 (scrollX = -6771), 43 frames down to 2 - 16 * 426 and the restart frame at 800
// show no glyph, and the one after shows the message entering again.
TEST_F(FrameTest, FortyFourBlankFramesBetweenTwoPassesOfTheMessage) {
  intro->scrollX = -6771;
  const Box last = Find(Render(), IsAnyGlyph);
  EXPECT_EQ(last.left, 0);
  EXPECT_EQ(last.right, 0);
  int blank = 0;
  while (Find(Render(), IsAnyGlyph).pixels == 0 && blank < 100) ++blank;
  EXPECT_EQ(blank, 44);
  EXPECT_EQ(intro->scrollX, 798) << "the message came back on the second frame after restart";
}

// Drawing a frame in feedback mode shows where each text pass starts, also off screen.
std::vector<int> PassStarts(IntroApp& intro, int* cellsPerPass) {
  const std::vector<FeedbackPolygon> polygons =
      CapturePolygons([](IntroApp& app) { app.RenderFrame(); }, intro);
  const float alphas[3] = {0.2f, 0.5f, 1.0f};
  std::vector<int> starts;
  for (float alpha : alphas) {
    std::set<int> lefts;
    for (const FeedbackPolygon& polygon : polygons) {
      float top = 1e9f, bottom = -1e9f, left = 1e9f;
      for (const FeedbackVertex& v : polygon) {
        top = std::min(top, 600 - v.y), bottom = std::max(bottom, 600 - v.y);
        left = std::min(left, v.x);
      }
      // Glyph cells lie between y = 251 and 369; nothing else is drawn there in a quad.
      if (std::fabs(polygon[0].a - alpha) < 0.01f && top >= 250 && bottom <= 370) {
        lefts.insert(int(std::lround(left)));
      }
    }
    cellsPerPass[starts.size()] = int(lefts.size());
    starts.push_back(lefts.empty() ? 0 : *lefts.begin());
  }
  return starts;
}

TEST_F(FrameTest, MessageIsStillDrawnAtItsLastPositionAndRestartsAt800) {
  constexpr int32_t kLast = 2 - 16 * kScrollTextSize;
  intro->scrollX = kLast;
  int cells[3];
  EXPECT_EQ(PassStarts(*intro, cells), (std::vector<int>{kLast + 4, kLast + 2, kLast}));
  EXPECT_EQ(cells[0], 352);
  EXPECT_EQ(cells[1], 352);
  EXPECT_EQ(cells[2], 352);
  EXPECT_EQ(intro->scrollX, kLast - 1);
  EXPECT_EQ(PassStarts(*intro, cells), (std::vector<int>{804, 802, 800}));
  EXPECT_EQ(intro->scrollX, 799);
}

}  // namespace

namespace {

// The frames of the given steps, every step before them drawn or taken without drawing; the
// scroller starts near its end, so the steps cross its wrap. The record's whole state after the
// last step is kept too.
struct SteppedRun {
  std::vector<Picture> pictures;
  std::vector<Star> stars;
  std::vector<ScreenPoint> projected;
  int32_t scrollX = 0;
  uint32_t random = 0;
};

SteppedRun RunSteps(const std::vector<int>& shown, bool drawEveryStep) {
  SteppedRun run;
  std::unique_ptr<IntroApp> intro = MakeTestScene();
  randomSequence.randomState = 1;
  intro->InitStars();
  intro->scrollX = kScrollEndX + 120;
  for (int step = 1; step <= shown.back(); ++step) {
    bool wanted = std::find(shown.begin(), shown.end(), step) != shown.end();
    if (wanted || drawEveryStep)
      intro->RenderFrame();
    else
      intro->StepWithoutDrawing();
    if (wanted) run.pictures.push_back(ReadPicture());
  }
  run.stars.assign(intro->stars, intro->stars + kStarCount);
  run.projected.assign(intro->projected, intro->projected + kStarCount);
  run.scrollX = intro->scrollX;
  run.random = randomSequence.randomState;
  return run;
}

// A step taken without drawing moves every animation exactly as a drawn one: the frames drawn
// after any run of them are the frames of their steps, pixel for pixel.
TEST(StepWithoutDrawingTest, FramesAfterUndrawnStepsAreTheFramesOfTheirSteps) {
  GlContext gl;
  ASSERT_TRUE(gl.ok());
  const std::vector<int> shown = {1, 2, 6, 7, 40, 121, 122, 130, 300};
  SteppedRun drawn = RunSteps(shown, true);
  SteppedRun skipped = RunSteps(shown, false);
  ASSERT_EQ(drawn.pictures.size(), shown.size());
  ASSERT_EQ(skipped.pictures.size(), shown.size());
  for (size_t i = 0; i < shown.size(); ++i)
    EXPECT_TRUE(drawn.pictures[i].rgba == skipped.pictures[i].rgba) << "step " << shown[i];
  EXPECT_EQ(drawn.scrollX, skipped.scrollX);
  EXPECT_EQ(drawn.random, skipped.random);
  for (int k = 0; k < kStarCount; ++k) {
    const Star &a = drawn.stars[size_t(k)], &b = skipped.stars[size_t(k)];
    EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << "star " << k;
    const ScreenPoint &p = drawn.projected[size_t(k)], &q = skipped.projected[size_t(k)];
    EXPECT_TRUE(p.x == q.x && p.y == q.y) << "star " << k;
  }
}

}  // namespace

// The presenter on Mesa, read back: an 800x600 frame of a different colour in every pixel, shown
// on drawables of many sizes, is the frame scaled sharply into the centred 4:3 rectangle with
// black around it; the GL state the scene relies on is as it was.
#include "shell/frame_presenter.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "shell/intro_app.h"
#include "support/gl_context.h"
#include "support/presented_frame.h"

namespace {

// No two neighbours alike, so every edge between source pixels is a hard one.
std::vector<uint8_t> PatternFrame() {
  std::vector<uint8_t> rgb(size_t(kScreenWidth) * kScreenHeight * 3);
  uint32_t state = 12345;
  for (uint8_t& byte : rgb) {
    state = state * 1103515245u + 12345u;
    byte = uint8_t(state >> 24);
  }
  return rgb;
}

// Fills the whole drawable with magenta, so that bars the presenter leaves undrawn show, then
// draws the frame (top row first) where the presenter wants the scene.
void DrawFrame(const FramePresenter& presenter, const std::vector<uint8_t>& topDown) {
  glClearColor(1, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  PresentRect scene = presenter.SceneViewport();
  glViewport(scene.x, scene.y, scene.width, scene.height);
  LoadScreenSpaceProjection();
  glPixelZoom(1, -1);  // rows top first, drawn downwards from the top-left corner
  glRasterPos2i(0, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glDrawPixels(kScreenWidth, kScreenHeight, GL_RGB, GL_UNSIGNED_BYTE, topDown.data());
  glPixelZoom(1, 1);
}

struct SizeCase {
  const char* name;
  int width, height;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.name;
}

class FramePresenterTest : public testing::TestWithParam<SizeCase> {};

TEST_P(FramePresenterTest, ShowsTheFrameScaledSharplyInTheCentredRectangle) {
  const SizeCase& c = GetParam();
  GlContext gl(c.width, c.height);
  ASSERT_TRUE(gl.ok());
  FramePresenter presenter{};
  ASSERT_TRUE(presenter.Start(kScreenWidth, kScreenHeight, c.width, c.height));
  ASSERT_FALSE(presenter.direct);
  std::vector<uint8_t> frame = PatternFrame();
  DrawFrame(presenter, frame);
  glEnable(GL_DEPTH_TEST);
  GLint viewportBefore[4];
  glGetIntegerv(GL_VIEWPORT, viewportBefore);

  presenter.Present();

  // What the scene set is still set.
  GLint viewportAfter[4], mode = 0;
  glGetIntegerv(GL_VIEWPORT, viewportAfter);
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(std::vector<GLint>(viewportBefore, viewportBefore + 4),
            std::vector<GLint>(viewportAfter, viewportAfter + 4));
  EXPECT_EQ(mode, GL_MODELVIEW);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  std::vector<uint8_t> screen = gl.ReadPixels();
  PresentedFrame plan = PlanPresentation(c.width, c.height);
  int off = 0, worst = 0, litOutside = 0;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      const uint8_t* p = &screen[(size_t(y) * c.width + x) * 4];
      uint32_t got = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      int rx = x - plan.rect.x, ry = y - plan.rect.y;
      if (rx < 0 || ry < 0 || rx >= plan.rect.width || ry >= plan.rect.height) {
        litOutside += got != 0;
        continue;
      }
      int gap = Difference(got, ExpectedPixel(plan, frame, rx, ry));
      worst = std::max(worst, gap);
      off += gap > 2;  // the linear filter's weights have 8 bits
    }
  }
  EXPECT_EQ(litOutside, 0) << "the bars are black";
  EXPECT_EQ(off, 0) << "worst difference " << worst;
  // So the screen shows, along each axis, at most one screen pixel at each edge between two
  // source pixels that mixes them; every other one is a source pixel's own colour.
  for (const std::vector<PresentTap>* axis : {&plan.x, &plan.y}) {
    std::vector<int> mixedAtEdge(kScreenWidth, 0);
    for (const PresentTap& tap : *axis)
      if (tap.first != tap.second && tap.weight > 1e-9 && tap.weight < 1 - 1e-9)
        ++mixedAtEdge[size_t(tap.first)];
    EXPECT_LE(*std::max_element(mixedAtEdge.begin(), mixedAtEdge.end()), 1);
  }
  presenter.Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Drawables, FramePresenterTest,
    testing::Values(SizeCase{"Same800x600", 800, 600}, SizeCase{"Twice1600x1200", 1600, 1200},
                    SizeCase{"Thrice2400x1800", 2400, 1800}, SizeCase{"Wide1920x1080", 1920, 1080},
                    SizeCase{"Wide1280x800", 1280, 800}, SizeCase{"Square1024x768", 1024, 768},
                    SizeCase{"Tall1280x1024", 1280, 1024}, SizeCase{"Barely900x650", 900, 650},
                    SizeCase{"Uhd3840x2160", 3840, 2160}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// The one nearest-neighbour pass at a large factor against the two passes on the same frame, read
// back: every screen pixel the two passes show as one source pixel's own colour is the same, and
// every one they mix at an edge is one of the source pixels they mix, so no edge is softer or
// further from its place than the two passes put it; none is mixed at all.
class LargeFactorTest : public testing::TestWithParam<SizeCase> {};

std::vector<uint8_t> PresentedScreen(const GlContext& gl, const SizeCase& c,
                                     const std::vector<uint8_t>& frame, PresentScaling scaling) {
  FramePresenter presenter{};
  if (!presenter.Start(kScreenWidth, kScreenHeight, c.width, c.height, scaling)) return {};
  DrawFrame(presenter, frame);
  presenter.Present();
  presenter.Stop();
  return gl.ReadPixels();
}

uint32_t ScreenPixel(const std::vector<uint8_t>& screen, int width, int x, int y) {
  const uint8_t* p = &screen[(size_t(y) * width + x) * 4];
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

uint32_t FramePixel(const std::vector<uint8_t>& frame, int x, int y) {
  const uint8_t* p = &frame[(size_t(y) * kScreenWidth + x) * 3];
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

bool Mixes(const PresentTap& tap) {
  return tap.first != tap.second && tap.weight > 1e-9 && tap.weight < 1 - 1e-9;
}

TEST_P(LargeFactorTest, OnePassIsAsSharpAsTheTwoPasses) {
  const SizeCase& c = GetParam();
  GlContext gl(c.width, c.height);
  ASSERT_TRUE(gl.ok());
  std::vector<uint8_t> frame = PatternFrame();
  std::vector<uint8_t> twoPasses = PresentedScreen(gl, c, frame, PresentScaling::kTwoPasses);
  std::vector<uint8_t> onePass = PresentedScreen(gl, c, frame, PresentScaling::kSharpest);
  ASSERT_FALSE(twoPasses.empty());
  ASSERT_FALSE(onePass.empty());
  PresentedFrame plan = PlanPresentation(c.width, c.height, PresentScaling::kTwoPasses);
  int sameWhereUnmixed = 0, changedWhereUnmixed = 0, snapped = 0, notASource = 0, mixedNow = 0;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      uint32_t now = ScreenPixel(onePass, c.width, x, y);
      uint32_t before = ScreenPixel(twoPasses, c.width, x, y);
      int rx = x - plan.rect.x, ry = y - plan.rect.y;
      if (rx < 0 || ry < 0 || rx >= plan.rect.width || ry >= plan.rect.height) {
        changedWhereUnmixed += now != before;  // the bars: black in both
        continue;
      }
      const PresentTap& tx = plan.x[size_t(rx)];
      const PresentTap& ty = plan.y[size_t(ry)];
      if (!Mixes(tx) && !Mixes(ty)) {
        bool same = Difference(now, before) <= 2;
        sameWhereUnmixed += same;
        changedWhereUnmixed += !same;
        continue;
      }
      bool source = false;
      for (int sx : {tx.first, tx.second})
        for (int sy : {ty.first, ty.second}) source |= now == FramePixel(frame, sx, sy);
      snapped += source;
      notASource += !source;
    }
  }
  // The one pass mixes nothing: along each axis every screen pixel is one source pixel's.
  PresentedFrame nearest = PlanPresentation(c.width, c.height);
  for (const std::vector<PresentTap>* axis : {&nearest.x, &nearest.y})
    for (const PresentTap& tap : *axis) mixedNow += Mixes(tap);
  std::printf("%s: %d pixels as the two passes show them, %d mixed there shown as a source pixel\n",
              c.name, sameWhereUnmixed, snapped);
  EXPECT_GT(sameWhereUnmixed, plan.rect.width * plan.rect.height / 2);
  EXPECT_EQ(changedWhereUnmixed, 0);
  EXPECT_GT(snapped, 0);
  EXPECT_EQ(notASource, 0);
  EXPECT_EQ(mixedNow, 0);
}

INSTANTIATE_TEST_SUITE_P(Drawables, LargeFactorTest,
                         testing::Values(SizeCase{"Uhd3840x2160", 3840, 2160},
                                         SizeCase{"Tall3840x3072", 3840, 3072},
                                         SizeCase{"Wide3200x2048", 3200, 2048}),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                           return std::string(info.param.name);
                         });

// A drawable smaller than the frame cannot hold it for the copy: the scene is drawn into the
// rectangle itself, and whatever it spills around it is cleared.
TEST(FramePresenterSmallTest, SmallerDrawableHasTheSceneDrawnIntoTheRectangleAndBlackBars) {
  GlContext gl(960, 540);
  ASSERT_TRUE(gl.ok());
  FramePresenter presenter{};
  ASSERT_TRUE(presenter.Start(kScreenWidth, kScreenHeight, 960, 540));
  EXPECT_TRUE(presenter.direct);
  PresentRect scene = presenter.SceneViewport();
  EXPECT_EQ(scene.x, 120);
  EXPECT_EQ(scene.width, 720);
  EXPECT_EQ(scene.height, 540);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);  // a scene that spills everywhere
  presenter.Present();
  std::vector<uint8_t> screen = gl.ReadPixels();
  auto at = [&](int x, int y) { return screen[(size_t(y) * 960 + x) * 4]; };
  EXPECT_EQ(at(119, 270), 0) << "left bar";
  EXPECT_EQ(at(120, 270), 255) << "the rectangle";
  EXPECT_EQ(at(839, 270), 255) << "the rectangle";
  EXPECT_EQ(at(840, 270), 0) << "right bar";
}

// The rectangle for the shapes of today's screens, to the pixel.
TEST(FitCentredTest, LargestCentredRectangleOfTheFramesShape) {
  struct {
    int width, height;
    PresentRect rect;
  } cases[] = {{1920, 1080, {240, 0, 1440, 1080}}, {1280, 800, {106, 0, 1067, 800}},
               {2560, 1080, {560, 0, 1440, 1080}}, {1280, 1024, {0, 32, 1280, 960}},
               {1024, 768, {0, 0, 1024, 768}},     {3440, 1440, {760, 0, 1920, 1440}},
               {800, 600, {0, 0, 800, 600}},       {1, 1, {0, 0, 1, 1}}};
  for (const auto& c : cases) {
    PresentRect r = FitCentred(c.width, c.height, kScreenWidth, kScreenHeight);
    EXPECT_EQ(std::vector<int>({r.x, r.y, r.width, r.height}),
              std::vector<int>({c.rect.x, c.rect.y, c.rect.width, c.rect.height}))
        << c.width << "x" << c.height;
  }
}

}  // namespace

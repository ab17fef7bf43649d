// The viewport follows the client area while the projection stays 800x600 screen space.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "shell/intro_app.h"
#include "support/gl_context.h"
#include "support/param_names.h"

namespace {

// A client size to hand to ResizeScene and the viewport size GL should report afterwards.
struct ResizeCase {
  int width, height;
  int viewWidth, viewHeight;
};

void PrintTo(const ResizeCase& c, std::ostream* os) {
  *os << c.width << "x" << c.height << " -> viewport " << c.viewWidth << "x" << c.viewHeight;
}

class ResizeSceneTest : public testing::TestWithParam<ResizeCase> {};

TEST_P(ResizeSceneTest, ViewportFollowsClientAreaAndProjectionStaysScreenSpace) {
  GlContext gl;
  ASSERT_TRUE(gl.ok());
  // Static, so one object serves the cases run in a process, while each case gets a GL context of
  // its own.
  static IntroApp intro;
  intro.ResizeScene(GetParam().width, GetParam().height);

  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], GetParam().viewWidth);
  EXPECT_EQ(viewport[3], GetParam().viewHeight);

  // The matrix mode is sticky GL state: if the projection were left selected, later matrix calls
  // would change it instead of the modelview.
  GLint mode;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);

  // Screen point (800, 600) must land on the bottom-right corner of clip space.
  GLfloat p[16];
  // GL stores matrices by column, so p[0] and p[5] scale x and y while p[12] and p[13] shift them.
  // For 800x600, x is 800 * 2/800 - 1 = 1 and y is 600 * -2/600 + 1 = -1.
  glGetFloatv(GL_PROJECTION_MATRIX, p);
  EXPECT_FLOAT_EQ(p[0] * 800 + p[12], 1.0f);
  EXPECT_FLOAT_EQ(p[5] * 600 + p[13], -1.0f);
  EXPECT_FLOAT_EQ(p[13], 1.0f);  // y = 0 is the top edge
}

// The last case has no client height and expects a viewport one pixel high.
INSTANTIATE_TEST_SUITE_P(ClientAreas, ResizeSceneTest,
                         testing::Values(ResizeCase{800, 600, 800, 600},
                                         ResizeCase{1024, 768, 1024, 768},
                                         ResizeCase{640, 0, 640, 1}),
                         [](const testing::TestParamInfo<ResizeCase>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

}  // namespace

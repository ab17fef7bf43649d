// The star field: seeding, the survival box, respawning at the star's own depth, the integer
// projection, and the points Mesa actually draws.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "scene/random.h"
#include "support/gl_context.h"
#include "support/param_names.h"
#include "support/scene_fixture.h"

namespace {

// Where the reference generator says star k is spawned when its x draw starts at `state`.
Star ReferenceSpawn(uint32_t state, int k) {
  const uint32_t xState = AdvanceState(state, 1);
  const uint32_t yState = AdvanceState(xState, 1);
  return Star{OutputOf(xState) % 800 - 400, OutputOf(yState) % 600 - 300, k + 1};
}

void ExpectStar(const Star& star, const Star& expected, int k) {
  EXPECT_EQ(star.x, expected.x) << "star " << k;
  EXPECT_EQ(star.y, expected.y) << "star " << k;
  EXPECT_EQ(star.z, expected.z) << "star " << k;
}

TEST(StarFieldTest, SeedingAndFirstRespawnTakeTwoDrawsPerStarInOrder) {
  auto intro = std::make_unique<IntroApp>();
  randomState = 1;
  intro->InitStars();
  for (int k = 0; k < kStarCount; ++k) {
    ExpectStar(intro->stars[k], ReferenceSpawn(AdvanceState(1, 2 * k), k), k);
  }
  ASSERT_EQ(randomState, AdvanceState(1, 1200));

  // Nothing has been drawn yet: every projected point is (0, 0), so all stars respawn.
  intro->UpdateStars();
  for (int k = 0; k < kStarCount; ++k) {
    ExpectStar(intro->stars[k], ReferenceSpawn(AdvanceState(1, 1200 + 2 * k), k), k);
  }
  EXPECT_EQ(randomState, AdvanceState(1, 2400));
}

struct SurvivalCase {
  const char* name;
  ScreenPoint drawn;
  int32_t z;
  bool survives;
};

void PrintTo(const SurvivalCase& c, std::ostream* os) {
  *os << c.name;
}

class StarSurvivalTest : public testing::TestWithParam<SurvivalCase> {};

// Every other star sits safely inside, so only the star under test may respawn.
TEST_P(StarSurvivalTest, OnlyStarsInsideTheBoxAndDepthRangeSurvive) {
  auto intro = std::make_unique<IntroApp>();
  for (int k = 0; k < kStarCount; ++k) {
    intro->stars[k] = Star{10, 20, 300};
    intro->projected[k] = ScreenPoint{400, 300};
  }
  constexpr int kUnderTest = 99;  // respawns at depth 100
  intro->stars[kUnderTest] = Star{-7, 5, GetParam().z};
  intro->projected[kUnderTest] = GetParam().drawn;
  randomState = 1;
  intro->UpdateStars();

  const Star& star = intro->stars[kUnderTest];
  if (GetParam().survives) {
    ExpectStar(star, Star{-7, 5, GetParam().z}, kUnderTest);
    EXPECT_EQ(randomState, 1u) << "no other star may have drawn a number";
  } else {
    ExpectStar(star, ReferenceSpawn(1, kUnderTest), kUnderTest);
    EXPECT_EQ(randomState, AdvanceState(1, 2));
  }
  for (int k = 0; k < kStarCount; ++k) {
    if (k != kUnderTest) ExpectStar(intro->stars[k], Star{10, 20, 300}, k);
  }
}

INSTANTIATE_TEST_SUITE_P(Box, StarSurvivalTest,
                         testing::Values(SurvivalCase{"RightEdge800", {800, 300}, 300, true},
                                         SurvivalCase{"BottomEdge600", {400, 600}, 300, true},
                                         SurvivalCase{"TopLeftCorner2", {2, 2}, 300, true},
                                         SurvivalCase{"BottomRightCorner", {800, 600}, 300, true},
                                         SurvivalCase{"LeftOf2", {1, 300}, 300, false},
                                         SurvivalCase{"Above2", {400, 1}, 300, false},
                                         SurvivalCase{"RightOf800", {801, 300}, 300, false},
                                         SurvivalCase{"Below600", {400, 601}, 300, false},
                                         SurvivalCase{"FarLeft", {-5000, 300}, 300, false},
                                         SurvivalCase{"Depth1", {400, 300}, 1, true},
                                         SurvivalCase{"Depth599", {400, 300}, 599, true},
                                         SurvivalCase{"Depth0", {400, 300}, 0, false},
                                         SurvivalCase{"Depth600", {400, 300}, 600, false},
                                         SurvivalCase{"DepthAbove600", {400, 300}, 700, false}),
                         [](const testing::TestParamInfo<SurvivalCase>& info) {
                           return info.param.name;
                         });

struct ProjectionCase {
  Star star;
  ScreenPoint expected;
};

void PrintTo(const ProjectionCase& c, std::ostream* os) {
  *os << "star (" << c.star.x << ", " << c.star.y << ", " << c.star.z << ") at (" << c.expected.x
      << ", " << c.expected.y << ")";
}

class StarProjectionTest : public testing::TestWithParam<ProjectionCase> {};

// x * 800 / z + 400 and y * 600 / z + 300 with the depth before the move, truncating
// towards zero (-800 / 3 is -266, not -267).
TEST_P(StarProjectionTest, ProjectsWithTruncatingDivisionThenMovesOneStepCloser) {
  GlContext gl;
  ASSERT_TRUE(gl.ok());
  auto intro = std::make_unique<IntroApp>();
  SetSceneState(*intro);
  for (int k = 0; k < kStarCount; ++k) intro->stars[k] = Star{1, 1, 500};
  intro->stars[7] = GetParam().star;
  intro->DrawStars();
  EXPECT_EQ(intro->projected[7].x, GetParam().expected.x);
  EXPECT_EQ(intro->projected[7].y, GetParam().expected.y);
  EXPECT_EQ(intro->stars[7].z, GetParam().star.z - 1);
  EXPECT_EQ(intro->stars[7].x, GetParam().star.x);
  EXPECT_EQ(intro->stars[7].y, GetParam().star.y);
}

INSTANTIATE_TEST_SUITE_P(Projection, StarProjectionTest,
                         testing::Values(ProjectionCase{{-1, -1, 3}, {134, 100}},
                                         ProjectionCase{{1, 1, 3}, {666, 500}},
                                         ProjectionCase{{-400, -300, 600}, {-133, 0}},
                                         ProjectionCase{{399, 299, 600}, {932, 599}},
                                         ProjectionCase{{0, 0, 1}, {400, 300}},
                                         ProjectionCase{{-400, 299, 1}, {-319600, 179700}},
                                         ProjectionCase{{7, -5, 13}, {830, 70}}),
                         [](const testing::TestParamInfo<ProjectionCase>& info) {
                           const Star& s = info.param.star;
                           return "star_" + TestNumber(s.x) + "_" + TestNumber(s.y) + "_" +
                                  TestNumber(s.z);
                         });

// Many frames of the field on its own: a star either keeps its depth from the last move or
// comes back at its own number; nothing survives outside the box; no depth exceeds 600.
TEST(StarFieldTest, StarsComeBackAtTheirOwnDepthAndStayWithin600) {
  GlContext gl;
  ASSERT_TRUE(gl.ok());
  auto intro = std::make_unique<IntroApp>();
  SetSceneState(*intro);
  randomState = 1;
  intro->InitStars();
  int respawns = 0;
  for (int frame = 0; frame < 1500; ++frame) {
    Star before[kStarCount];
    ScreenPoint drawn[kStarCount];
    std::copy_n(intro->stars, kStarCount, before);
    std::copy_n(intro->projected, kStarCount, drawn);
    intro->UpdateStars();
    for (int k = 0; k < kStarCount; ++k) {
      const Star& star = intro->stars[k];
      const bool out = drawn[k].x < 2 || drawn[k].x > 800 || drawn[k].y < 2 || drawn[k].y > 600 ||
                       before[k].z < 1 || before[k].z > 599;
      ASSERT_GE(star.z, 1) << "frame " << frame << " star " << k;
      ASSERT_LE(star.z, 600) << "frame " << frame << " star " << k;
      if (out) {
        ASSERT_EQ(star.z, k + 1) << "frame " << frame << " star " << k;
        ++respawns;
      } else {
        ASSERT_EQ(star.z, before[k].z) << "frame " << frame << " star " << k;
      }
    }
    ASSERT_EQ(intro->stars[0].z, 1) << "star 1 respawns every frame";
    intro->DrawStars();
  }
  std::printf("respawns over 1500 frames: %d\n", respawns);
  EXPECT_GT(respawns, 1500);
}

// Renders one frame of the field alone and looks for each star's white point near where the
// field projected it. A star's point may be repainted black by a later star whose previous
// point lies on it; those are skipped (and counted).
TEST(StarFieldTest, WhitePointsAppearWhereTheFieldProjectsThem) {
  GlContext gl;
  ASSERT_TRUE(gl.ok());
  auto intro = std::make_unique<IntroApp>();
  SetSceneState(*intro);
  randomState = 1;
  intro->InitStars();
  for (int frame = 0; frame < 40; ++frame) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    intro->UpdateStars();
    ScreenPoint previous[kStarCount];
    std::copy_n(intro->projected, kStarCount, previous);
    intro->DrawStars();
    if (frame < 39) continue;

    const Picture picture = ReadPicture();
    auto isWhite = [&](int x, int y) {
      if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return false;
      const Rgba c = picture.At(x, y);
      return c.r == 255 && c.g == 255 && c.b == 255;
    };
    auto nearWhite = [&](ScreenPoint p) {
      for (int dy = -1; dy <= 0; ++dy) {
        for (int dx = -1; dx <= 0; ++dx) {
          if (isWhite(p.x + dx, p.y + dy)) return true;
        }
      }
      return false;
    };
    int visible = 0, found = 0, erased = 0;
    for (int k = 0; k < kStarCount; ++k) {
      const ScreenPoint p = intro->projected[k];
      if (p.x < 1 || p.y < 1 || p.x > 799 || p.y > 599) continue;
      ++visible;
      bool repainted = false;
      for (int later = k + 1; later < kStarCount; ++later) {
        repainted |=
            std::abs(previous[later].x - p.x) <= 1 && std::abs(previous[later].y - p.y) <= 1;
      }
      if (repainted) {
        ++erased;
        continue;
      }
      EXPECT_TRUE(nearWhite(p)) << "star " << k << " at " << p.x << "," << p.y;
      found += nearWhite(p);
    }
    // And no white pixel appears where no star was projected.
    int stray = 0;
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        if (!isWhite(x, y)) continue;
        bool explained = false;
        for (int k = 0; k < kStarCount && !explained; ++k) {
          const ScreenPoint p = intro->projected[k];
          explained = (x == p.x || x == p.x - 1) && (y == p.y || y == p.y - 1);
        }
        stray += !explained;
      }
    }
    EXPECT_EQ(stray, 0);
    std::printf("visible stars %d, white point found for %d, repainted by a later star %d\n",
                visible, found, erased);
    EXPECT_GT(visible, 100);
  }
}

}  // namespace

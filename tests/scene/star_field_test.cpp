// The star field: seeding, the survival box, respawning at the star's own depth, the integer
// projection, and the points Mesa actually draws.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "scene/random.h"
#include "support/gl_context.h"
#include "support/param_names.h"
#include "support/scene_fixture.h"

namespace {

void ExpectStar(const Star& star, const Star& expected, int k) {
  EXPECT_EQ(star.x, expected.x) << "star " << k;
  EXPECT_EQ(star.y, expected.y) << "star " << k;
  EXPECT_EQ(star.z, expected.z) << "star " << k;
}

// A star given a fresh place lies in the centred 800x600 plane at its own number as depth.
bool IsFreshAt(const Star& star, int k) {
  return star.x >= -400 && star.x < 400 && star.y >= -300 && star.y < 300 && star.z == k + 1;
}

// The generator's state from a fresh start after this many draws, worked out once outside the
// program (state x 214013 + 2531011 modulo 2^32).
constexpr uint32_t kStateAfter2 = 0xC823F683u;
constexpr uint32_t kStateAfter1200 = 0xBECA8BF1u;
constexpr uint32_t kStateAfter2400 = 0xF7961BE1u;

// Golden places from a fresh start, x drawn before y: seeding takes draws 1-1200, two a star
// in order, and the first update (nothing drawn yet, every projected point (0, 0), so every
// star respawns) draws 1201-2400.
TEST(StarFieldTest, SeedingAndFirstRespawnTakeTwoDrawsPerStarInOrder) {
  auto intro = std::make_unique<IntroApp>();
  randomSequence.randomState = 1;
  intro->InitStars();
  ExpectStar(intro->stars[0], Star{-359, 167, 1}, 0);
  ExpectStar(intro->stars[1], Star{334, -200, 2}, 1);
  ExpectStar(intro->stars[2], Star{369, -176, 3}, 2);
  ExpectStar(intro->stars[599], Star{-307, 174, 600}, 599);
  int lowX = 0, highX = 0, lowY = 0, highY = 0;
  for (int k = 0; k < kStarCount; ++k) {
    const Star& star = intro->stars[k];
    EXPECT_TRUE(IsFreshAt(star, k))
        << "star " << k << " at " << star.x << "," << star.y << "," << star.z;
    lowX = std::min(lowX, star.x), highX = std::max(highX, star.x);
    lowY = std::min(lowY, star.y), highY = std::max(highY, star.y);
  }
  // The places cover the plane, not a corner of it.
  EXPECT_EQ(lowX, -399);
  EXPECT_EQ(highX, 396);
  EXPECT_EQ(lowY, -300);
  EXPECT_EQ(highY, 298);
  ASSERT_EQ(randomSequence.randomState, kStateAfter1200);

  intro->UpdateStars();
  ExpectStar(intro->stars[0], Star{309, 0, 1}, 0);
  ExpectStar(intro->stars[1], Star{95, 273, 2}, 1);
  ExpectStar(intro->stars[599], Star{-319, -286, 600}, 599);
  for (int k = 0; k < kStarCount; ++k) EXPECT_TRUE(IsFreshAt(intro->stars[k], k)) << "star " << k;
  EXPECT_EQ(randomSequence.randomState, kStateAfter2400);
}

// Where the box 2..800 x 2..600 of drawn points and the depth range 1..599 end. Every other
// star sits safely inside, so only the star under test may respawn; from a fresh start it then
// takes the first two draws, 41 and 18467, to (-359, 167) at its own depth.
TEST(StarFieldTest, OnlyStarsInsideTheBoxAndDepthRangeSurvive) {
  struct Case {
    const char* name;
    ScreenPoint drawn;
    int32_t z;
    bool survives;
  };
  const Case cases[] = {
      {"RightEdge800", {800, 300}, 300, true}, {"BottomEdge600", {400, 600}, 300, true},
      {"TopLeftCorner2", {2, 2}, 300, true},   {"BottomRightCorner", {800, 600}, 300, true},
      {"LeftOf2", {1, 300}, 300, false},       {"Above2", {400, 1}, 300, false},
      {"RightOf800", {801, 300}, 300, false},  {"Below600", {400, 601}, 300, false},
      {"FarLeft", {-5000, 300}, 300, false},   {"Depth1", {400, 300}, 1, true},
      {"Depth599", {400, 300}, 599, true},     {"Depth0", {400, 300}, 0, false},
      {"Depth600", {400, 300}, 600, false},    {"DepthAbove600", {400, 300}, 700, false},
  };
  constexpr int kUnderTest = 99;  // respawns at depth 100
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto intro = std::make_unique<IntroApp>();
    for (int k = 0; k < kStarCount; ++k) {
      intro->stars[k] = Star{10, 20, 300};
      intro->projected[k] = ScreenPoint{400, 300};
    }
    intro->stars[kUnderTest] = Star{-7, 5, c.z};
    intro->projected[kUnderTest] = c.drawn;
    randomSequence.randomState = 1;
    intro->UpdateStars();

    if (c.survives) {
      ExpectStar(intro->stars[kUnderTest], Star{-7, 5, c.z}, kUnderTest);
      EXPECT_EQ(randomSequence.randomState, 1u) << "no other star may have drawn a number";
    } else {
      ExpectStar(intro->stars[kUnderTest], Star{-359, 167, kUnderTest + 1}, kUnderTest);
      EXPECT_EQ(randomSequence.randomState, kStateAfter2);
    }
    for (int k = 0; k < kStarCount; ++k) {
      if (k != kUnderTest) ExpectStar(intro->stars[k], Star{10, 20, 300}, k);
    }
  }
}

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

// The field seeded from a fresh start in a GL context of its own, as start-up leaves it.
class SeededFieldTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gl.ok());
    intro = std::make_unique<IntroApp>();
    SetSceneState(*intro);
    randomSequence.randomState = 1;
    intro->InitStars();
  }

  GlContext gl;
  std::unique_ptr<IntroApp> intro;
};

// Many frames of the field on its own, judged by what it must keep: every star either flies on
// (its place and its depth from the last move kept) or comes back at a fresh place at its own
// depth; one drawn off the screen or at depth 0 never flies on, one drawn well inside the screen
// at a depth well inside the range never comes back; and each that comes back takes two draws
// of the generator, nothing else any.
TEST_F(SeededFieldTest, StarsFlyOnOrComeBackFreshAtTheirOwnDepth) {
  int respawns = 0;
  for (int frame = 0; frame < 1500; ++frame) {
    Star before[kStarCount];
    ScreenPoint drawn[kStarCount];
    std::copy_n(intro->stars, kStarCount, before);
    std::copy_n(intro->projected, kStarCount, drawn);
    const uint32_t stateBefore = randomSequence.randomState;
    intro->UpdateStars();
    int cameBack = 0;
    for (int k = 0; k < kStarCount; ++k) {
      const Star& star = intro->stars[k];
      const ScreenPoint p = drawn[k];
      const bool flewOn = star.x == before[k].x && star.y == before[k].y && star.z == before[k].z;
      const bool offScreen =
          p.x < 0 || p.x > kScreenWidth || p.y < 0 || p.y > kScreenHeight || before[k].z <= 0;
      const bool wellInside = p.x >= 10 && p.x <= kScreenWidth - 10 && p.y >= 10 &&
                              p.y <= kScreenHeight - 10 && before[k].z >= 10 && before[k].z <= 590;
      ASSERT_TRUE(flewOn || IsFreshAt(star, k)) << "frame " << frame << " star " << k << " at "
                                                << star.x << "," << star.y << "," << star.z;
      ASSERT_TRUE(!offScreen || IsFreshAt(star, k))
          << "off the screen, frame " << frame << " star " << k;
      ASSERT_TRUE(!wellInside || flewOn) << "well inside, frame " << frame << " star " << k;
      ASSERT_GE(star.z, 1) << "frame " << frame << " star " << k;
      ASSERT_LE(star.z, kStarCount) << "frame " << frame << " star " << k;
      cameBack += !flewOn;
    }
    ASSERT_EQ(intro->stars[0].z, 1) << "star 1 respawns every frame";
    uint32_t expectedState = stateBefore;
    std::swap(randomSequence.randomState, expectedState);
    for (int i = 0; i < 2 * cameBack; ++i) NextRandom();
    std::swap(randomSequence.randomState, expectedState);
    ASSERT_EQ(randomSequence.randomState, expectedState)
        << "frame " << frame << ": " << cameBack << " came back";
    respawns += cameBack;
    intro->DrawStars();
  }
  std::printf("respawns over 1500 frames: %d\n", respawns);
  EXPECT_GT(respawns, 1500);
}

// Renders one frame of the field alone and looks for each star's white point near where the
// field projected it. A star's point may be repainted black by a later star whose previous
// point lies on it; those are skipped (and counted).
TEST_F(SeededFieldTest, WhitePointsAppearWhereTheFieldProjectsThem) {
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

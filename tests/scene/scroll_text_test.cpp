// The scroll-text drawer: glyph cells, the wave, which cells get a quad, and the glyphs Mesa
// draws from the test font (cell k painted (0, 255, 4k)).
#include "scene/scroll_text.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "scene/scroll_message.h"
#include "support/gl_context.h"
#include "support/scene_fixture.h"

namespace {

struct SlotCase {
  char c;
  int slot;
};

std::vector<SlotCase> SupportedSlots() {
  std::vector<SlotCase> cases;
  for (char c = 'A'; c <= 'Z'; ++c) cases.push_back({c, c - 'A' + 1});
  for (char c = '0'; c <= '9'; ++c) cases.push_back({c, c - '0' + 27});
  const std::string symbols = "=.:!%&*?/@\"'+";
  for (size_t i = 0; i < symbols.size(); ++i) cases.push_back({symbols[i], int(37 + i)});
  cases.push_back({'#', 51});
  return cases;
}

TEST(GlyphSlotTest, EverySupportedCharacter) {
  std::set<int> used;
  for (const SlotCase& expected : SupportedSlots()) {
    EXPECT_EQ(GlyphSlot(expected.c), expected.slot) << "'" << expected.c << "'";
    used.insert(GlyphSlot(expected.c));
  }
  EXPECT_EQ(used.size(), 50u) << "every supported character has a cell of its own";
  EXPECT_EQ(used.count(50), 0u) << "cell 50 is never used";
}

TEST(GlyphSlotTest, UnsupportedCharactersFallThroughOnSigned8Bits) {
  const SlotCase cases[] = {
      {'$', -28},        {'a', 33},        {'z', 58},        {'[', 27}, {'`', 32},
      {' ', -32},        {'\0', 52},       {'-', -19},       {'~', 62}, {char(0xC0), -128},
      {char(0xFF), -65}, {char(0x80), 64}, {char(0xBF), 127}};
  for (const SlotCase& expected : cases) {
    EXPECT_EQ(GlyphSlot(expected.c), expected.slot) << "code " << int(uint8_t(expected.c));
  }
}

TEST(WaveOffsetTest, OffsetsAtKnownCellEdges) {
  const int32_t x[] = {0, 30, 90, 150, 180, 210, 270, 330, 360, 32, -90, 450};
  const int32_t offset[] = {0, 25, 49, 24, 0, -25, -49, -24, 0, 26, -49, 49};
  for (size_t i = 0; i < std::size(x); ++i) EXPECT_EQ(WaveOffset(x[i]), offset[i]) << x[i];
}

// The frame uses cell edges from 2 - 16 * 426 (the last full-strength start) up to the faint
// copy's last cell at 804 + 16 * 423. The crests reach 49 but never 50.
TEST(WaveOffsetTest, StaysWithin49OverTheWholeRangeTheFrameUses) {
  int32_t low = 0, high = 0;
  for (int32_t x = 2 - 16 * 426; x <= 804 + 16 * 423; ++x) {
    low = std::min(low, WaveOffset(x));
    high = std::max(high, WaveOffset(x));
  }
  EXPECT_EQ(low, -49);
  EXPECT_EQ(high, 49);
}

// Captured at the widened viewport, so cells far off the visible screen are reported as well.
struct DrawCall {
  const char* text;
  int32_t size, x, y;
};
DrawCall drawCall;

void DrawCaptured(IntroApp& intro) {
  glColor4f(1, 1, 1, 1);
  intro.DrawScrollText(drawCall.text, drawCall.size, drawCall.x, drawCall.y);
}

// Polygons grouped by their left edge: Mesa may report a quad as two triangles.
struct CapturedCell {
  float left, top, right, bottom, s0, s1, t1;
};

std::vector<CapturedCell> CaptureCells(IntroApp& intro, DrawCall call) {
  drawCall = call;
  std::vector<CapturedCell> cells;
  for (const FeedbackPolygon& polygon : CapturePolygons(DrawCaptured, intro)) {
    CapturedCell cell{1e9f, -1e9f, -1e9f, 1e9f, 1e9f, -1e9f, -1e9f};
    for (const FeedbackVertex& v : polygon) {
      cell.left = std::min(cell.left, v.x);
      cell.right = std::max(cell.right, v.x);
      cell.top = std::max(cell.top, v.y);  // window y grows upwards
      cell.bottom = std::min(cell.bottom, v.y);
      cell.s0 = std::min(cell.s0, v.s);
      cell.s1 = std::max(cell.s1, v.s);
      cell.t1 = std::max(cell.t1, v.t);
    }
    if (!cells.empty() && cells.back().left == cell.left) continue;
    cells.push_back(cell);
  }
  return cells;
}

TEST(DrawScrollTextTest, TheMessageLays424CellsOfWhich352GetAQuad) {
  GlContext gl;
  ASSERT_TRUE(gl.ok());
  auto intro = MakeTestScene();
  constexpr int32_t kX = -6000, kY = 300;
  const std::vector<CapturedCell> cells =
      CaptureCells(*intro, {kScrollText, kScrollTextSize, kX, kY});
  ASSERT_EQ(cells.size(), 352u);

  size_t next = 0;
  for (int i = 0; i < kScrollTextSize - 2; ++i) {
    if (kScrollText[i] == ' ') continue;
    ASSERT_LT(next, cells.size());
    const CapturedCell& cell = cells[next++];
    const int32_t cx = kX + 16 * i;
    const int32_t cy = kY + WaveOffset(cx);
    EXPECT_EQ(std::lround(cell.left), cx) << "cell " << i;
    EXPECT_EQ(std::lround(cell.right), cx + 16) << "cell " << i;
    EXPECT_EQ(std::lround(600 - cell.top), cy) << "cell " << i;
    EXPECT_EQ(std::lround(600 - cell.bottom), cy + 16) << "cell " << i;
    const int k = GlyphSlot(kScrollText[i]);
    EXPECT_FLOAT_EQ(cell.s0, 16.0f * k / kTestFontWidth) << "cell " << i;
    EXPECT_FLOAT_EQ(cell.s1, 16.0f * (k + 1) / kTestFontWidth) << "cell " << i;
    EXPECT_FLOAT_EQ(cell.t1, 16.0f / kTestFontHeight) << "cell " << i;
  }
  // The last laid-out character is the percent sign in cell 422; cell 424 is never laid out.
  EXPECT_EQ(std::lround(cells.back().left), kX + 16 * 422);
}

TEST(DrawScrollTextTest, SizesOfTwoOrLessLayOutNothing) {
  GlContext gl;
  ASSERT_TRUE(gl.ok());
  auto intro = MakeTestScene();
  for (int32_t size : {2, 1, 0, -3}) {
    EXPECT_TRUE(CaptureCells(*intro, {"AB", size, 100, 300}).empty()) << "size " << size;
  }
  EXPECT_EQ(CaptureCells(*intro, {"AB", 3, 100, 300}).size(), 1u);
}

bool IsGlyph(Rgba c, int slot) {
  return c.r == 0 && c.g == 255 && c.b == 4 * slot;
}

Picture RenderText(IntroApp& intro, const char* text, int32_t size, int32_t x, int32_t y) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glColor4f(1, 1, 1, 1);
  intro.DrawScrollText(text, size, x, y);
  return ReadPicture();
}

// "A B." with size 5 at x = 0: A at 0-15 unmoved, nothing at 16-31, B at 32-47 moved down by
// the offset at x = 32 (26), and the full stop is not laid out.
TEST(DrawScrollTextTest, LaysOutEveryCharacterButTheLastOnTheWave) {
  GlContext gl;
  ASSERT_TRUE(gl.ok());
  auto intro = MakeTestScene();
  constexpr int kY = 200;
  const Picture picture = RenderText(*intro, "A B.", 5, 0, kY);
  int glyphPixels = 0;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const Rgba c = picture.At(x, y);
      const bool inA = x < 16 && y >= kY && y < kY + 16;
      const bool inB = x >= 32 && x < 48 && y >= kY + 26 && y < kY + 42;
      const bool expected = inA ? IsGlyph(c, 1) : inB ? IsGlyph(c, 2) : c.g == 0;
      EXPECT_TRUE(expected) << x << "," << y;
      glyphPixels += c.g != 0;
    }
  }
  EXPECT_EQ(glyphPixels, 2 * 16 * 16);
}

// Cells outside the supported set come from their raw cell, wrapping across the picture: with
// the 64-cell test font, '$' (cell -28) shows cell 36, code 200 (cell -120) shows cell 8.
TEST(DrawScrollTextTest, UnsupportedCharactersWrapAcrossTheFontPicture) {
  GlContext gl;
  ASSERT_TRUE(gl.ok());
  auto intro = MakeTestScene();
  const struct {
    char c;
    int shownCell;
  } cases[] = {{'$', 36}, {'a', 33}, {char(200), 8}, {'#', 51}, {'+', 49}, {'[', 27}};
  for (const auto& expected : cases) {
    const char text[3] = {expected.c, 'X', '\0'};
    const Picture picture = RenderText(*intro, text, 3, 180, 300);  // offset 0 at x = 180
    for (int y = 300; y < 316; ++y) {
      for (int x = 180; x < 196; ++x) {
        ASSERT_TRUE(IsGlyph(picture.At(x, y), expected.shownCell))
            << "code " << int(uint8_t(expected.c)) << " at " << x << "," << y << " blue "
            << int(picture.At(x, y).b);
      }
    }
  }
}

}  // namespace

// font_glyphs.cpp -- glyph table and font picture. The 6x7 designs are doubled with the Scale2x
// rule (which rounds the steps of diagonals instead of leaving 2x2 stairs), giving 12x14 ink
// pixels; a one-pixel dark outline around them fills the 16x16 cell.
#include "font_glyphs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct Glyph {
  char c;
  const char* rows[kGlyphRows];
};

// clang-format off
constexpr Glyph kGlyphs[] = {
  {'A', {" #### ", "##  ##", "##  ##", "######", "##  ##", "##  ##", "##  ##"}},
  {'B', {"##### ", "##  ##", "##  ##", "##### ", "##  ##", "##  ##", "##### "}},
  {'C', {" #### ", "##  ##", "##    ", "##    ", "##    ", "##  ##", " #### "}},
  {'D', {"####  ", "## ## ", "##  ##", "##  ##", "##  ##", "## ## ", "####  "}},
  {'E', {"######", "##    ", "##    ", "##### ", "##    ", "##    ", "######"}},
  {'F', {"######", "##    ", "##    ", "##### ", "##    ", "##    ", "##    "}},
  {'G', {" #### ", "##  ##", "##    ", "## ###", "##  ##", "##  ##", " #####"}},
  {'H', {"##  ##", "##  ##", "##  ##", "######", "##  ##", "##  ##", "##  ##"}},
  {'I', {"######", "  ##  ", "  ##  ", "  ##  ", "  ##  ", "  ##  ", "######"}},
  {'J', {"  ####", "    ##", "    ##", "    ##", "##  ##", "##  ##", " #### "}},
  {'K', {"##  ##", "## ## ", "####  ", "###   ", "####  ", "## ## ", "##  ##"}},
  {'L', {"##    ", "##    ", "##    ", "##    ", "##    ", "##    ", "######"}},
  {'M', {"##   ##", "### ###", "#######", "## # ##", "##   ##", "##   ##", "##   ##"}},
  {'N', {"##   ##", "###  ##", "#### ##", "## ####", "##  ###", "##   ##", "##   ##"}},
  {'O', {" #### ", "##  ##", "##  ##", "##  ##", "##  ##", "##  ##", " #### "}},
  {'P', {"##### ", "##  ##", "##  ##", "##### ", "##    ", "##    ", "##    "}},
  {'Q', {" #### ", "##  ##", "##  ##", "##  ##", "## ###", "##  # ", " ## ##"}},
  {'R', {"##### ", "##  ##", "##  ##", "##### ", "## ## ", "##  ##", "##  ##"}},
  {'S', {" #### ", "##  ##", "##    ", " #### ", "    ##", "##  ##", " #### "}},
  {'T', {"######", "  ##  ", "  ##  ", "  ##  ", "  ##  ", "  ##  ", "  ##  "}},
  {'U', {"##  ##", "##  ##", "##  ##", "##  ##", "##  ##", "##  ##", " #### "}},
  {'V', {"##   ##", "##   ##", "##   ##", " ## ## ", " ## ## ", "  ###  ", "   #   "}},
  {'W', {"##   ##", "##   ##", "##   ##", "## # ##", "#######", "### ###", "##   ##"}},
  {'X', {"##  ##", "##  ##", " #### ", "  ##  ", " #### ", "##  ##", "##  ##"}},
  {'Y', {"##  ##", "##  ##", "##  ##", " #### ", "  ##  ", "  ##  ", "  ##  "}},
  {'Z', {"######", "    ##", "   ## ", "  ##  ", " ##   ", "##    ", "######"}},
  {'0', {" #### ", "##  ##", "## ###", "######", "### ##", "##  ##", " #### "}},
  {'1', {"  ##  ", " ###  ", "####  ", "  ##  ", "  ##  ", "  ##  ", "######"}},
  {'2', {" #### ", "##  ##", "    ##", "  ### ", " ##   ", "##    ", "######"}},
  {'3', {" #### ", "##  ##", "    ##", "  ### ", "    ##", "##  ##", " #### "}},
  {'4', {"   ## ", "  ### ", " #### ", "## ## ", "######", "   ## ", "   ## "}},
  {'5', {"######", "##    ", "##### ", "    ##", "    ##", "##  ##", " #### "}},
  {'6', {" #### ", "##    ", "##    ", "##### ", "##  ##", "##  ##", " #### "}},
  {'7', {"######", "    ##", "   ## ", "  ##  ", "  ##  ", "  ##  ", "  ##  "}},
  {'8', {" #### ", "##  ##", "##  ##", " #### ", "##  ##", "##  ##", " #### "}},
  {'9', {" #### ", "##  ##", "##  ##", " #####", "    ##", "    ##", " #### "}},
  {'=', {"      ", "      ", "######", "      ", "######", "      ", "      "}},
  {'.', {"      ", "      ", "      ", "      ", "      ", " ##   ", " ##   "}},
  {':', {"      ", " ##   ", " ##   ", "      ", "      ", " ##   ", " ##   "}},
  {'!', {"  ##  ", "  ##  ", "  ##  ", "  ##  ", "  ##  ", "      ", "  ##  "}},
  {'%', {"##   #", "##  ##", "   ## ", "  ##  ", " ##   ", "##  ##", "#   ##"}},
  {'&', {" ###  ", "## ## ", " ###  ", "### ##", "## ## ", "##  ##", " ### #"}},
  {'*', {"      ", "# ## #", " #### ", "######", " #### ", "# ## #", "      "}},
  {'?', {" #### ", "##  ##", "    ##", "   ## ", "  ##  ", "      ", "  ##  "}},
  {'/', {"     #", "    ##", "   ## ", "  ##  ", " ##   ", "##    ", "#     "}},
  {'@', {" #### ", "##  ##", "## ###", "## # #", "## ###", "##    ", " #### "}},
  {'"', {"## ## ", "## ## ", "## ## ", "      ", "      ", "      ", "      "}},
  {'\'', {"  ##  ", "  ##  ", " ##   ", "      ", "      ", "      ", "      "}},
  {'+', {"      ", "  ##  ", "  ##  ", "######", "  ##  ", "  ##  ", "      "}},
  {'#', {" #  # ", "######", " #  # ", " #  # ", "######", " #  # ", "      "}},
};
// clang-format on

bool Ink(const char* const* rows, int x, int y) {
  if (x < 0 || y < 0 || x >= GlyphWidth(rows) || y >= kGlyphRows) return false;
  return rows[y][x] == '#';
}

// Scale2x: each design pixel becomes four; a corner takes its two outer neighbours' value when
// they agree and the other two neighbours differ, which turns 2x2 stairs into smooth steps.
void DoubleGlyph(const char* const* rows, bool out[kGlyphRows * 2][kGlyphMaxColumns * 2]) {
  for (int y = 0; y < kGlyphRows; ++y) {
    for (int x = 0; x < GlyphWidth(rows); ++x) {
      bool e = Ink(rows, x, y);
      bool a = Ink(rows, x, y - 1), b = Ink(rows, x + 1, y);
      bool c = Ink(rows, x - 1, y), d = Ink(rows, x, y + 1);
      bool twoBy2[4] = {e, e, e, e};
      if (c == a && c != d && a != b) twoBy2[0] = a;
      if (a == b && a != c && b != d) twoBy2[1] = b;
      if (d == c && d != b && c != a) twoBy2[2] = c;
      if (b == d && b != a && d != c) twoBy2[3] = d;
      out[2 * y][2 * x] = twoBy2[0];
      out[2 * y][2 * x + 1] = twoBy2[1];
      out[2 * y + 1][2 * x] = twoBy2[2];
      out[2 * y + 1][2 * x + 1] = twoBy2[3];
    }
  }
}

// Gold at the top through orange to a deep red at the bottom, lighter on the upper edge of
// each stroke so the letters look bevelled.
void InkColour(int y, bool upperEdge, uint8_t* p) {
  double t = double(y - 1) / (kFontCell - 3);
  double r = 255;
  double g = 250 - 190 * t;
  double b = 150 - 130 * t;
  if (t > 0.6) r = 255 - 140 * (t - 0.6);
  if (upperEdge) {
    r = std::min(255.0, r + 40);
    g = std::min(255.0, g + 60);
    b = std::min(255.0, b + 80);
  }
  p[0] = uint8_t(r);
  p[1] = uint8_t(g);
  p[2] = uint8_t(b);
  p[3] = 255;
}

void PaintGlyph(Picture& font, int slot, const char* const* rows) {
  bool ink[kGlyphRows * 2][kGlyphMaxColumns * 2] = {};
  DoubleGlyph(rows, ink);
  // The ink is centred: a 6-column design covers x 2..13 of the cell, a 7-column one x 1..14;
  // rows 1..14 either way, so the outline stays inside the cell.
  const int inkWidth = GlyphWidth(rows) * 2, left = (kFontCell - inkWidth) / 2;
  auto inkAt = [&](int x, int y) {
    x -= left, y -= 1;
    return x >= 0 && y >= 0 && x < inkWidth && y < kGlyphRows * 2 && ink[y][x];
  };
  for (int y = 0; y < kFontCell; ++y) {
    for (int x = 0; x < kFontCell; ++x) {
      uint8_t* p = font.At(slot * kFontCell + x, y);
      if (inkAt(x, y)) {
        InkColour(y, !inkAt(x, y - 1), p);
        continue;
      }
      bool side = inkAt(x - 1, y) || inkAt(x + 1, y) || inkAt(x, y - 1) || inkAt(x, y + 1);
      bool corner =
          inkAt(x - 1, y - 1) || inkAt(x + 1, y - 1) || inkAt(x - 1, y + 1) || inkAt(x + 1, y + 1);
      // The outline: dark plum, full where it touches a stroke, half on diagonal corners.
      if (side || corner) {
        p[0] = 40, p[1] = 8, p[2] = 30;
        p[3] = side ? 255 : 140;
      }
    }
  }
}

}  // namespace

int GlyphWidth(const char* const* rows) {
  return int(std::strlen(rows[0]));
}

const char* const* GlyphDesign(char c) {
  for (const Glyph& g : kGlyphs) {
    if (g.c == c) return g.rows;
  }
  return nullptr;
}

Picture MakeFontPicture() {
  Picture font(kFontCell * kFontCells, kFontCell);
  for (const Glyph& g : kGlyphs) PaintGlyph(font, GlyphSlot(g.c), g.rows);
  return font;
}

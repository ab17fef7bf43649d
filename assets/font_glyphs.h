// font_glyphs.h -- the intro's bitmap font: glyph designs on a 6x7 grid (7x7 for the widest), and
// the 1024x16 font picture painted from them (cell k holds the glyph of slot k).
#pragma once

#include "scene/font_layout.h"
#include "tga_writer.h"

constexpr int kGlyphColumns = 6;     // most designs
constexpr int kGlyphMaxColumns = 7;  // M, N, V, W
constexpr int kGlyphRows = 7;
constexpr int kFontCell = kGlyphSize;
constexpr int kFontCells = 64;

// The design of one character: kGlyphRows strings of kGlyphColumns, '#' for ink. Null for a
// character without a design.
const char* const* GlyphDesign(char c);

// Columns of a design: kGlyphColumns or kGlyphMaxColumns.
int GlyphWidth(const char* const* rows);

// Bold, doubled glyphs with a vertical gold-to-red gradient and a dark outline; alpha is
// coverage, empty cells are fully transparent.
Picture MakeFontPicture();

// font_layout.h -- where each character sits in the font picture: the one table that the
// scroll-text drawer reads the font by and the asset generator paints it by.
#pragma once

#include <cstdint>

// Glyph size in pixels, on screen and in the font picture (one row of cells along its top).
constexpr int32_t kGlyphSize = 16;

// The font cell a character is drawn from. Letters are cells 1 to 26; digits and symbols are
// remapped through a table. Unsupported characters fall through as their code minus 64 on
// signed 8-bit values, so some give negative cells (the texture repeats across the picture).
int8_t GlyphSlot(char c);

// scroll_text.h -- the glyph lookup and the wave that the scroll-text drawer lays cells out on.
#pragma once

#include <cstdint>

// Glyph size in pixels, on screen and in the font picture (one row of cells along its top).
constexpr int32_t kGlyphSize = 16;

// The font cell a character is drawn from. Letters are cells 1 to 26; digits and symbols are
// remapped through a table. Unsupported characters fall through as their code minus 64 on
// signed 8-bit values, so some give negative cells (the texture repeats across the picture).
int8_t GlyphSlot(char c);

// How far a cell whose left edge is at screen x is moved down (negative: up), -49 to 49.
int32_t WaveOffset(int32_t x);

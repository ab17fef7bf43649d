// scroll_text.h -- the wave that the scroll-text drawer lays the font's cells out on.
#pragma once

#include <cstdint>

#include "scene/font_layout.h"

// How far a cell whose left edge is at screen x is moved down (negative: up), -49 to 49.
int32_t WaveOffset(int32_t x);

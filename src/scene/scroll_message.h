// scroll_message.h -- the built-in scroll message, one line of upper-case text.
#pragma once

#include <cstdint>

#include "scene/font_layout.h"
#include "scene/screen_space.h"

// Only characters the font has, and spaces. The last character before the terminator is never
// laid out (the drawer lays out size - 2 cells); the message ends with a percent sign and two
// spaces so that nothing visible is lost. The text is the design's own, word for word:
// "CHARARACTER" and "ASTERISC" are spelt as it spells them, so leave them as they are.
inline constexpr char kScrollText[] =
    "QUORVEL CRACKTRO... ANOTHER QUORVEL PRODUCTION... RESOLUTION 800X600 * SUPPORTED"
    " CHARACTERS ARE: ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789=.:!%&*?/@\"'+#   ...  "
    " ACTUALLY THE PERCENT CHARARACTER IS THE % ... THE AND CHARACTER IS THE & ..."
    " AND THE ASTERISC IS THE * ... ENJOY ANOTHER RELEASE OF QUORVEL ... MANY THANKS"
    " TO YEXO AND PRUL ... GREETINGS TO DPQ * VUMSO * TRELM 5084 * QUINDRAZE  * "
    " ZIBLOT * KWY ... GOODBYE ......... %  ";

// Storage size including the terminator: the size the text passes hand to the drawer and the
// length of the scroller's run.
constexpr int32_t kScrollTextSize = 426;

static_assert(sizeof(kScrollText) == kScrollTextSize, "425 characters and the terminator");

// The scroller's run: it starts at the screen's right edge, is drawn one pixel further left each
// frame down to kScrollEndX (all of it off screen by then, both ends included), and the frame
// after that starts it at the right edge again: kScrollPassFrames frames a pass.
constexpr int32_t kScrollStartX = kScreenWidth;
constexpr int32_t kScrollEndX = 2 - kGlyphSize * kScrollTextSize;
constexpr int32_t kScrollPassFrames = kScrollStartX - kScrollEndX + 1;

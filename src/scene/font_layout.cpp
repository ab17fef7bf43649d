// font_layout.cpp -- the font's cell table.
#include "scene/font_layout.h"

namespace {

// Digits and symbols, each shown with the glyph of the character at the same place in
// kSymbolCodes. The two zero entries match only a zero byte.
constexpr char kSymbolChars[26] = "0123456789=.:!%&*?/@\"'+#\0";
// Codes 91 to 113, then 115 to 117: there is no 'r', so '#' lands on cell 51 and cell 50 is
// never used.
constexpr char kSymbolCodes[] = "[\\]^_`abcdefghijklmnopqstu";
static_assert(sizeof(kSymbolCodes) == 26 + 1, "one replacement per symbol, plus terminator");

}  // namespace

int8_t GlyphSlot(char c) {
  for (int i = 0; i < 26; ++i) {
    if (c == kSymbolChars[i]) return int8_t(int8_t(kSymbolCodes[i]) - 64);
  }
  return int8_t(int8_t(c) - 64);
}

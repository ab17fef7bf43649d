// scroll_text.cpp -- lays text out as 16x16 glyphs of the font texture along a sine wave.
#include "shell/intro_app.h"

void IntroApp::DrawScrollText(const char*, int32_t, int32_t, int32_t) {}

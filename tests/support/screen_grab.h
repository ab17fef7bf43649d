// screen_grab.h -- the picture an X screen shows (for a nested compositor, its outputs), and
// what the intro's scene looks like in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ScreenGrab {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, rows top first

  uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
  // The longest run of white pixels in any one row, and how many rows have a run that long
  // (within two pixels).
  int LongestWhiteRun(int* rows = nullptr, int* firstRow = nullptr, int* firstX = nullptr) const;
};

// False when the display cannot be read.
bool GrabScreen(const std::string& display, ScreenGrab* grab);
// What one window shows (0: the root window); false when it cannot be read or has gone.
bool GrabWindow(const std::string& display, unsigned long window, ScreenGrab* grab);

// Writes the grab as a PPM picture, for looking at a failure.
void SaveGrab(const ScreenGrab& grab, const std::string& path);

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

// Where the intro's frame must be in a drawable of another size: the largest centred 4:3
// rectangle of it.
struct Placement {
  int width, height;  // the drawable
  int x, y, rectWidth, rectHeight;
};

// The rules of the scene's bars are its only lines that span the whole frame: white from one
// side of the frame to the other (within a pixel), and nothing left or right of it is lit.
// *seen says what the grab shows.
bool ShowsFrameAt(const ScreenGrab& grab, const Placement& place, std::string* seen);

// Waits until the window (0: the root) has the placement's size and shows the frame in its
// place; a failing last look is saved in /tmp for a person to see.
bool WaitForFrame(const std::string& display, unsigned long window, const Placement& place,
                  double timeoutSeconds, std::string* seen);

// fullscreen_choice.cpp -- KELDROVAN_FULLSCREEN and KELDROVAN_DISPLAY, read before anything is
// opened.
#include "shell/fullscreen_choice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scene/screen_space.h"

namespace {

constexpr const char* kVariable = "KELDROVAN_FULLSCREEN";
constexpr const char* kDisplayVariable = "KELDROVAN_DISPLAY";
// More monitors than any desktop has; a longer number would not fit an int.
constexpr int kMostDisplays = 1000;

}  // namespace

// The result is set to kAutomatic before the value is looked at, so a refusal leaves it there too.
// The match is exact: "Desktop" or a trailing space is refused.
bool ReadFullscreenChoice(FullscreenChoice* choice) {
  const char* value = std::getenv(kVariable);
  *choice = FullscreenChoice::kAutomatic;
  if (!value || !*value) return true;
  if (std::strcmp(value, "desktop") == 0) {
    *choice = FullscreenChoice::kDesktop;
    return true;
  }
  if (std::strcmp(value, "mode") == 0) {
    *choice = FullscreenChoice::kMode;
    return true;
  }
  std::fprintf(stderr,
               "keldrovan: %s=%s is not understood: set it to \"desktop\" (the desktop's own "
               "resolution, the picture in the centred 4:3 rectangle) or \"mode\" (the display "
               "switched to %dx%d), or leave it unset to let the display decide\n",
               kVariable, value, kScreenWidth, kScreenHeight);
  return false;
}

// A refusal also leaves -1 behind. No user can write -1 itself, since a minus sign is not a digit.
bool ReadDisplayChoice(int* display) {
  const char* value = std::getenv(kDisplayVariable);
  *display = -1;
  if (!value || !*value) return true;
  int number = 0;
  const char* digit = value;
  // The limit is tested before each digit is added, so number is at most 999 when multiplied and
  // ends at 9999 at most: "12345" stops at 1234.
  for (; *digit >= '0' && *digit <= '9' && number < kMostDisplays; ++digit)
    number = number * 10 + (*digit - '0');
  // Both tests are needed: "2x" stops at the x, while "1000" is read to its end but reaches the
  // limit. "007" passes as 7.
  if (!*digit && number < kMostDisplays) {
    *display = number;
    return true;
  }
  std::fprintf(stderr,
               "keldrovan: %s=%s is not understood: set it to the number of a display, 0 for the "
               "primary one (a number that names none lists them), or leave it unset\n",
               kDisplayVariable, value);
  return false;
}

// fullscreen_choice.cpp -- KELDROVAN_FULLSCREEN, read before anything is opened.
#include "shell/fullscreen_choice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scene/screen_space.h"

namespace {

constexpr const char* kVariable = "KELDROVAN_FULLSCREEN";

}  // namespace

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

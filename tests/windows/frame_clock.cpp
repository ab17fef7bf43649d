// frame_clock [RATEFILE] -- the intro as a user runs it (the real loop, window and pacing),
// writing one line to standard output for every frame it draws, as soon as it is drawn, so that a
// test outside can time the frames by its own clock without any debugging output of the system. A
// frame is seen from the idle pass after it: the scroller has moved (one step per frame; the
// scroller's start at every opening of the window adds a line too).
//
// With RATEFILE: when a file of that name appears, holding a refresh rate in Hz, the display is
// set to 800x600 at that rate through the system while the intro runs, as the display settings
// do, and the file is removed once the system has taken the mode (a line "rate HZ: RESULT" goes
// to standard error). The change is made from inside the intro's process because Wine tells other
// processes of a mode change (WM_DISPLAYCHANGE) but goes on reporting the old mode to them.
#include <windows.h>

#include <cstdio>

#include "shell/intro_app.h"

namespace {

int32_t lastScrollX = 0;
const char* rateFile = nullptr;

void SetRateAsked() {
  if (!rateFile || GetFileAttributesA(rateFile) == INVALID_FILE_ATTRIBUTES) return;
  FILE* file = std::fopen(rateFile, "r");
  int hz = 0;
  if (!file || std::fscanf(file, "%d", &hz) != 1) hz = 0;
  if (file) std::fclose(file);
  if (hz <= 0) return;  // not written in full yet
  DEVMODEA mode{};
  mode.dmSize = sizeof mode;
  mode.dmPelsWidth = 800;
  mode.dmPelsHeight = 600;
  mode.dmDisplayFrequency = DWORD(hz);
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  LONG result = ChangeDisplaySettingsExA(nullptr, &mode, nullptr, 0, nullptr);
  std::fprintf(stderr, "rate %d: %ld\n", hz, result);
  DeleteFileA(rateFile);
}

void NoteFrame(void*) {
  SetRateAsked();
  if (app.scrollX == lastScrollX) return;
  lastScrollX = app.scrollX;
  std::fputs("frame\n", stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) rateFile = argv[1];
  PlatformSetIdleHook(NoteFrame, nullptr);
  int status = app.WinMain();
  PlatformShutdown();
  return status;
}

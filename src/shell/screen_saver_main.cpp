// screen_saver_main.cpp -- keldrovan.scr, the Windows screen saver: the same program as
// keldrovan.exe with the command line Windows gives a screen saver. Silent unless the user has
// turned the music on in its settings.
#include <cstdio>

#include "platform/screen_saver.h"
#include "shell/intro_app.h"
#include "shell/screen_saver_command.h"

int main(int argc, char** argv) {
  SaverCommand command;
  if (!ReadSaverCommand(argc, argv, &command)) {
    std::fprintf(stderr, "keldrovan.scr: use /s, /p HWND or /c\n");
    return 1;
  }
  if (command.request == SaverRequest::kVersion) {
    std::puts("keldrovan.scr " KELDROVAN_VERSION);
    return 0;
  }
  if (command.request == SaverRequest::kSettings) {
    PlatformShowSaverSettings(command.window);
    return 0;
  }
  if (!PlatformReadFailStep()) return 1;
  PlatformEnterProgramFolder();
  if (!PlatformSaverSoundOn()) PlatformUseSilentSound();
  app.fallBackToSilence = PlatformUseSilentSound;  // a screen saver never stops for its sound
  if (command.request == SaverRequest::kPreview) {
    PlatformPreviewIn(command.window);
    if (PlatformPreviewHostGone()) return 0;  // the settings dialog closed before we came
  }
  int code = app.RunScreenSaver();
  PlatformShutdown();
  // A host that went during the start made it fail, quietly: nothing was wrong.
  return PlatformPreviewHostGone() ? 0 : code;
}

// desktop_mode_keeper_plain.cpp -- systems where the desktop's mode needs no keeper: a browser
// page has no display mode, and other systems drop the intro's mode with the program.
#include "platform/sdl/desktop_mode_keeper.h"

void StartDesktopModeKeeper() {}

void TellKeeperModeChanged() {}

void StopDesktopModeKeeper() {}

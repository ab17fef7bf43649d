// desktop_mode_keeper.h -- the intro's side of keldrovan-keeper, the process that gives an X
// desktop its display mode back when the intro dies in fullscreen (a crash, SIGKILL, an abort).
// Implemented once per system: desktop_mode_keeper_linux.cpp (starts the keeper, talks to it over
// a socket) and desktop_mode_keeper_plain.cpp (nothing to keep), chosen by the build.
#pragma once

// Called before the intro changes the display mode: starts a keeper unless one runs, and returns
// once it has read the desktop's configuration. Without a keeper (missing, no RandR) the intro
// simply goes on.
void StartDesktopModeKeeper();

// Called once the intro's own mode is on the screen: the keeper notes it, so that it later puts
// back only a mode that is still the intro's.
void TellKeeperModeChanged();

// Called once the intro has given the desktop its mode back itself: the keeper leaves without
// touching anything, and is gone when this returns.
void StopDesktopModeKeeper();

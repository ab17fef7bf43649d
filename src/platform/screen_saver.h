// screen_saver.h -- what the Windows screen saver (keldrovan.scr) needs of its port beyond
// platform.h: a preview inside another program's window, the user's one setting, and the
// folder it was started from. The Win32 port implements it (screen_saver_win32.cpp).
#pragma once

#include <cstdint>

// The next fullscreen window is made a child of the given window instead, at the size of its
// client area, and closes (kMsgClose) when that window goes. The cursor is the owner's: the
// saver's show and hide calls leave it alone.
void PlatformPreviewIn(uintptr_t parentWindow);

// True when a preview was asked for and its parent is no window (any more): the host has gone,
// before the preview began or during its start. Such a preview ends quietly, with status 0 and
// no box.
bool PlatformPreviewHostGone();

// Whether the user asked for the music (kept per user); off when never set.
bool PlatformSaverSoundOn();

// The settings box, modal, owned by the given window (0: none): the music on or off. Keeps what
// the user confirms.
void PlatformShowSaverSettings(uintptr_t ownerWindow);

// Enters the folder the program file is in, where its data files are: Windows starts a screen
// saver in a folder of its own choosing.
void PlatformEnterProgramFolder();

// fullscreen_choice.h -- where and how the intro goes fullscreen: by changing the display to the
// frame's own mode (the screen space's size), or at the desktop's own resolution with the frame
// scaled into the centred 4:3 rectangle. KELDROVAN_FULLSCREEN decides; unset or empty lets the
// display decide: where a mode change is only emulated (Wayland, Xwayland) and the compositor
// would stretch the picture over the whole output, the desktop's resolution is taken.
#pragma once

enum class FullscreenChoice {
  kAutomatic,  // unset or empty
  kDesktop,    // "desktop"
  kMode,       // "mode"
};

// Reads KELDROVAN_FULLSCREEN. Any other value is refused: false, with the reason written to
// standard error.
bool ReadFullscreenChoice(FullscreenChoice* choice);

// Reads KELDROVAN_DISPLAY, the number of the monitor to start on: -1 when unset or empty. Anything
// but a number is refused: false, with the reason written to standard error. Whether a display of
// that number exists the platform says (PlatformStartOnDisplay).
bool ReadDisplayChoice(int* display);

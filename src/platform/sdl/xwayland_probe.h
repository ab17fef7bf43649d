// xwayland_probe.h -- whether the X server SDL's x11 driver talks to is Xwayland, where a mode
// change is only emulated: Xwayland scales the fullscreen window over the whole Wayland output,
// whatever its shape. Implemented once per system: xwayland_probe_linux.cpp (asks the X server)
// and xwayland_probe_plain.cpp (no X server), chosen by the build.
#pragma once

// True when the X server named by DISPLAY is Xwayland.
bool ServedByXwayland();

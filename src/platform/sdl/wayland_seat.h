// wayland_seat.h -- whether the Wayland compositor SDL would show the intro on has a seat (a
// keyboard or a pointer). SDL 2.26's Wayland driver takes one for granted and crashes in its
// start-up without it (its mouse set-up writes through the missing seat), as on a kiosk or
// signage compositor with no input devices. Implemented in wayland_seat_linux.cpp (asks the
// compositor) and wayland_seat_plain.cpp (no Wayland).
#pragma once

// True when a Wayland compositor answers and announces no seat. False when it has one, when
// none answers, and where a socket handed down (WAYLAND_SOCKET) must be left to SDL.
bool WaylandCompositorLacksSeat();

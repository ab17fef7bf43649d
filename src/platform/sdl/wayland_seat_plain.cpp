// wayland_seat_plain.cpp -- systems without Wayland: there is no compositor to lack a seat.
#include "platform/sdl/wayland_seat.h"

bool WaylandCompositorLacksSeat() {
  return false;
}

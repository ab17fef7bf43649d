// wayland_seat_linux.cpp -- asks the compositor for its globals, once, on a connection of its own
// that is closed again before SDL makes its own.
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>

#include "platform/sdl/wayland_seat.h"

namespace {

void NoteGlobal(void* seats, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::strcmp(interface, wl_seat_interface.name) == 0) ++*static_cast<int*>(seats);
}

void IgnoreRemoval(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener kListener = {NoteGlobal, IgnoreRemoval};

}  // namespace

bool WaylandCompositorLacksSeat() {
  if (std::getenv("WAYLAND_SOCKET")) return false;  // one connection only, and it is SDL's
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return false;
  int seats = 0;
  wl_registry* registry = wl_display_get_registry(display);
  bool answered = registry && wl_registry_add_listener(registry, &kListener, &seats) == 0 &&
                  wl_display_roundtrip(display) >= 0;
  if (registry) wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return answered && seats == 0;
}

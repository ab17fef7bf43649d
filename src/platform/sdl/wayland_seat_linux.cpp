// wayland_seat_linux.cpp -- asks the compositor for its globals, once, on a connection of its own
// that is closed again before SDL makes its own.
#include <unistd.h>
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sdl/wayland_seat.h"

namespace {

void NoteGlobal(void* seats, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::strcmp(interface, wl_seat_interface.name) == 0) ++*static_cast<int*>(seats);
}

void IgnoreRemoval(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener kListener = {NoteGlobal, IgnoreRemoval};

// The compositor's socket, where libwayland looks for it: WAYLAND_DISPLAY (wayland-0 unless set)
// in XDG_RUNTIME_DIR, or WAYLAND_DISPLAY itself when it is a path. Looked at first: without a
// runtime folder libwayland complains on standard error, on an X11 desktop too.
bool SocketThere() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name) name = "wayland-0";
  if (name[0] == '/') return access(name, F_OK) == 0;
  const char* folder = std::getenv("XDG_RUNTIME_DIR");
  return folder && *folder && access((std::string(folder) + "/" + name).c_str(), F_OK) == 0;
}

}  // namespace

bool WaylandCompositorLacksSeat() {
  if (std::getenv("WAYLAND_SOCKET")) return false;  // one connection only, and it is SDL's
  if (!SocketThere()) return false;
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

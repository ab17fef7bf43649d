// xwayland_probe_plain.cpp -- systems without an X server of their own (a browser page).
#include "platform/sdl/xwayland_probe.h"

bool ServedByXwayland() {
  return false;
}

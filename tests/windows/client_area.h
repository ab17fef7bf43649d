// client_area.h -- where a window's client area is on the screen, as the X server sees it.
#pragma once

#include <string>

struct ClientArea {
  int x = -1, y = -1, width = 0, height = 0;
};

ClientArea Locate(const std::string& display, unsigned long id);

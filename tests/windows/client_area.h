// client_area.h -- where a window's client area is on the screen, as the X server sees it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ClientArea {
  int x = -1, y = -1, width = 0, height = 0;
};

ClientArea Locate(const std::string& display, unsigned long id);

// One picture of a window's _NET_WM_ICON: what taskbars and Alt+Tab show for it.
struct WindowIcon {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;  // rows top first, alpha in the top byte, not premultiplied
};

// Every picture of the window's _NET_WM_ICON, as the program's window system set them.
std::vector<WindowIcon> ReadWindowIcons(const std::string& display, unsigned long id);

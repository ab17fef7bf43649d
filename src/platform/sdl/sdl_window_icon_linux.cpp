// sdl_window_icon_linux.cpp -- the generator's icon on the intro's windows; SDL's X11 driver
// hands it to the window manager as _NET_WM_ICON.
#include <SDL.h>

#include "platform/sdl/sdl_window_icon.h"
#include "window_icon.h"

void GiveWindowIcon(SDL_Window* window) {
  // SDL only reads the pixels, and copies them before the surface is freed.
  void* pixels = const_cast<uint32_t*>(kWindowIconPixels);
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
      pixels, kWindowIconSize, kWindowIconSize, 32, kWindowIconSize * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!icon) return;  // a window without an icon is still the intro's window
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

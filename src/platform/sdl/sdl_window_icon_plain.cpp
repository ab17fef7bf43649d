// sdl_window_icon_plain.cpp -- systems whose windows carry no icon of the program's (a page).
#include "platform/sdl/sdl_window_icon.h"

void GiveWindowIcon(SDL_Window*) {}

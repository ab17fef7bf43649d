// sdl_window_icon.h -- the program's icon on its windows, for the title bar and the task
// switcher of a window manager. Implemented once per system: sdl_window_icon_linux.cpp (the
// generator's icon, built in) and sdl_window_icon_plain.cpp (a page, whose icon is the site's),
// chosen by the build.
#pragma once

struct SDL_Window;

void GiveWindowIcon(SDL_Window* window);

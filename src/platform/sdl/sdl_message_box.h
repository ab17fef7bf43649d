// sdl_message_box.h -- shows an SDL message box in a way that a termination request can end.
// Implemented once per system: sdl_message_box_linux.cpp (signals, box processes) and
// sdl_message_box_plain.cpp (SDL's box as it is), chosen by the build.
#pragma once

#include <SDL.h>

// Shows the box and stores the pressed button's id. False when no box could be shown or a
// termination request (SIGTERM, SIGINT) ended it; the caller then takes the box's default answer.
// After such a request, whenever it came, no further box is shown and the program is asked to
// quit.
bool ShowSdlMessageBox(const SDL_MessageBoxData& box, int* pressed);

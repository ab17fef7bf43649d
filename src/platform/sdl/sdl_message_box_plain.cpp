// sdl_message_box_plain.cpp -- SDL's own message box, for systems without termination signals
// to look after.
#include "platform/sdl/sdl_message_box.h"

bool ShowSdlMessageBox(const SDL_MessageBoxData& box, int* pressed) {
  return SDL_ShowMessageBox(&box, pressed) == 0;
}

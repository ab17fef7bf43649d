// termination_plain.cpp -- systems without termination signals to look after: a page is closed
// by its browser.
#include "platform/sdl/termination.h"

void CatchTermination() {}

void NoteTermination() {}

bool TerminationRequested() {
  return false;
}

// termination_linux.cpp -- SIGTERM and SIGINT noted by a handler of our own, in place from the
// first platform call of the start-up, so that none is lost while a file is opened or read,
// before any window, box or event queue exists.
#include <signal.h>
#include <stdlib.h>

#include "platform/sdl/termination.h"

namespace {

volatile sig_atomic_t requested = 0;

void OnTermination(int) {
  NoteTermination();
}

}  // namespace

void CatchTermination() {
  static bool caught = false;
  if (caught || getenv("SDL_NO_SIGNAL_HANDLERS")) return;
  caught = true;
  struct sigaction action {};
  action.sa_handler = OnTermination;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting call returns at once with EINTR
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

void NoteTermination() {
  requested = 1;
}

bool TerminationRequested() {
  return requested != 0;
}

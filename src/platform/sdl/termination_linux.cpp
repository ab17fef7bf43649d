// termination_linux.cpp -- SIGTERM and SIGINT noted by a handler of our own, in place from the
// first platform call of the start-up, so that none is lost while a file is opened or read,
// before any window, box or event queue exists.
//
// The request is kept twice: in a flag of this process, and in an eventfd that every process
// forked from it shares. A box process forked a moment before the request has only a copy of the
// flag as it was; the eventfd tells it the request all the same (sdl_message_box_linux.cpp).
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/sdl/termination.h"

namespace {

volatile sig_atomic_t requested = 0;
// Readable once a request has come; never read, so it stays so. Made before main, for the box's
// handler too where the program keeps the signals for itself.
const int requestEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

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
  if (requestEvent < 0) return;
  uint64_t one = 1;
  // Fails only when the count is full, and then it is readable already.
  if (write(requestEvent, &one, sizeof one) != ssize_t(sizeof one)) return;
}

bool TerminationRequested() {
  if (requested) return true;
  if (requestEvent < 0) return false;
  pollfd event{requestEvent, POLLIN, 0};
  return poll(&event, 1, 0) == 1;
}

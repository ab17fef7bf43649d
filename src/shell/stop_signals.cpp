// stop_signals.cpp -- the handler only sets the flag: the program looks at it between its steps.
#include "shell/stop_signals.h"

#include <signal.h>

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

namespace {

void OnStop(int) {
  stopRequested = true;
}

}  // namespace

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
}

// stop_signals.h -- SIGTERM, SIGINT and SIGHUP as a request to stop, for the programs beside the
// intro (the capture, the hack): each ends through its own clean-up, never in the middle of it.
#pragma once

#include <atomic>

// Set by any of the three once CatchStopSignals has run. Lock-free, so the handler may set it
// while a blocked wait looks at it.
extern std::atomic<bool> stopRequested;

void CatchStopSignals();

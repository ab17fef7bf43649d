// termination.h -- a termination request (SIGTERM from a kill or the session's end, SIGINT from
// Ctrl+C) is the intro's close request, from the first moment of its start-up on. Implemented
// once per system: termination_linux.cpp (the signals) and termination_plain.cpp (none),
// chosen by the build.
#pragma once

// Catches SIGTERM and SIGINT for good, once; not where the program has asked to handle them
// itself (PlatformLeaveSignalsToProgram). The handler only notes the request, and leaves system
// calls it interrupts to fail rather than resume: a start-up that waits in one goes on at once
// to its end. SDL keeps to a handler it finds in place and installs none of its own.
void CatchTermination();

// Notes a request, as the handler does; safe in a signal handler.
void NoteTermination();

// True once a request has come: the start-up fails without showing a box (the box's default
// answer stands), and the loop gets a close request.
bool TerminationRequested();

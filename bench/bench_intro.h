// bench_intro.h -- the intro opened as its own start-up opens it (fullscreen 800x600 at 16 bits,
// InitGL with the files of the current folder, InitStars) on a private X server, for benchmarks
// that need a real window and real buffer swaps.
#pragma once

#include <string>

// Starts a private Xvfb of 800x600x16 that lives until the program ends, and points SDL at it.
// Empty when no server could be started.
std::string StartPrivateDisplay();

// OpenIntroWindow + InitStars on the instance `app`, then the messages of the new window.
bool StartIntroWindow();

// Dispatches every waiting message to the window procedure, as the loop does between frames.
void DrainMessages();

void StopIntroWindow();

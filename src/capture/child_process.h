// child_process.h -- the chores every process the capture starts (ffmpeg, the renderers) needs:
// finding its program, closing its pipe ends once, and collecting it when it has ended.
#pragma once

#include <sys/types.h>

#include <string>

// How long a wait on a child's pipe lasts at most before it looks whether the capture has been
// interrupted.
constexpr int kInterruptCheckMs = 100;

// The full path of an executable `name` in a PATH directory; empty when there is none.
std::string FindOnPath(const char* name);

// Closes *fd unless it is closed already (-1), and marks it closed.
void CloseFd(int* fd);

// Waits until the child has ended, through any signal that interrupts the wait; returns its wait
// status (0 when it cannot be had, e.g. for a child collected already).
int AwaitChild(pid_t pid);

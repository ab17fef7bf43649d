// child_process.h -- the two chores every process the capture starts (ffmpeg, the renderers)
// needs: closing its pipe ends once, and collecting it when it has ended.
#pragma once

#include <sys/types.h>

// Closes *fd unless it is closed already (-1), and marks it closed.
void CloseFd(int* fd);

// Waits until the child has ended, through any signal that interrupts the wait; returns its wait
// status (0 when it cannot be had, e.g. for a child collected already).
int AwaitChild(pid_t pid);

// child_process.cpp -- pipe ends and ended children of the capture's processes.
#include "capture/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

int AwaitChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

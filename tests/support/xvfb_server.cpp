// xvfb_server.cpp -- Xvfb tells the display number it took through -displayfd.
#include "support/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "support/x11_window.h"

std::string StartXServer(std::vector<std::string> argv, RunningProcess* server) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  // Goes right after the program's name, so argv must hold at least that. The server inherits the
  // pipe's write end under the same number.
  argv.insert(argv.begin() + 1, {"-displayfd", std::to_string(fds[1])});
  ProcessOptions options;
  options.argv = argv;
  options.captureStderr = true;
  *server = StartProcess(options);
  // With our copy of the write end closed, a server that exits early ends the pipe, and read
  // returns 0 instead of the loop waiting out its timeout.
  close(fds[1]);
  std::string number;
  pollfd poller{fds[0], POLLIN, 0};
  // The ten seconds count anew for each byte; the newline after the number ends the loop.
  while (poll(&poller, 1, 10000) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  return number.empty() ? std::string() : ":" + number;
}

bool StartWindowManager(const std::string& display, RunningProcess* windowManager) {
  ProcessOptions wm;
  wm.argv = {"openbox"};
  wm.env = {"DISPLAY=" + display};
  *windowManager = StartProcess(wm);
  return WaitForWindowManager(display, 15);
}

void StopProcess(RunningProcess& process) {
  // To kill, a pid of 0 or below means a group of processes, not one.
  if (process.pid <= 0) return;
  kill(process.pid, SIGTERM);
  WaitProcess(process, 5);
}

XvfbServer::XvfbServer(const std::string& screen, bool windowManager) {
  display_ =
      StartXServer({"Xvfb", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, &process_);
  if (!display_.empty() && windowManager && !StartWindowManager(display_, &windowManager_))
    display_.clear();
}

XvfbServer::~XvfbServer() {
  StopProcess(windowManager_);
  StopProcess(process_);
}

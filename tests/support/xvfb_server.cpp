// xvfb_server.cpp -- Xvfb tells the display number it took through -displayfd.
#include "support/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "support/x11_window.h"

XvfbServer::XvfbServer(const std::string& screen, bool windowManager) {
  int fds[2];
  if (pipe(fds) != 0) return;
  ProcessOptions options;
  options.argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten",
                  "tcp",  "-noreset"};
  options.captureStderr = true;
  process_ = StartProcess(options);
  close(fds[1]);
  std::string number;
  pollfd poller{fds[0], POLLIN, 0};
  while (poll(&poller, 1, 10000) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) return;
  display_ = ":" + number;
  if (!windowManager) return;
  ProcessOptions wm;
  wm.argv = {"openbox"};
  wm.env = {envEntry()};
  windowManager_ = StartProcess(wm);
  if (!WaitForWindowManager(display_, 15)) display_.clear();
}

XvfbServer::~XvfbServer() {
  if (windowManager_.pid > 0) {
    kill(windowManager_.pid, SIGTERM);
    WaitProcess(windowManager_, 5);
  }
  if (process_.pid > 0) {
    kill(process_.pid, SIGTERM);
    WaitProcess(process_, 5);
  }
}

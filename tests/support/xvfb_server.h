// xvfb_server.h -- a private X server for one test: started on a free display number and
// stopped when the object goes, whatever the test did.
#pragma once

#include <string>
#include <vector>

#include "support/process.h"

// Starts an X server (argv without -displayfd, which is added) and waits for the display number
// it took: ":N", or empty when it did not start within ten seconds.
std::string StartXServer(std::vector<std::string> argv, RunningProcess* server);

// openbox on the display, waited for until it has announced itself.
bool StartWindowManager(const std::string& display, RunningProcess* windowManager);

// SIGTERM, then up to five seconds for it to go (killed after that).
void StopProcess(RunningProcess& process);

class XvfbServer {
 public:
  // screen: "WIDTHxHEIGHTxDEPTH", for example "800x600x16". With a window manager (openbox)
  // windows get frames, fullscreen states and Alt+F4 as on a desktop.
  explicit XvfbServer(const std::string& screen = "800x600x16", bool windowManager = false);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }  // ":N"
  std::string envEntry() const { return "DISPLAY=" + display_; }

 private:
  RunningProcess process_;
  RunningProcess windowManager_;
  std::string display_;
};

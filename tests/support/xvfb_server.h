// xvfb_server.h -- a private X server for one test: started on a free display number and
// stopped when the object goes, whatever the test did.
#pragma once

#include <string>

#include "support/process.h"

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

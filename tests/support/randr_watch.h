// randr_watch.h -- counts the display-mode changes of an X screen as RandR announces them, from
// the moment the watch starts; and sets a mode as a user does with xrandr.
#pragma once

#include <map>
#include <string>

struct _XDisplay;

class RandrWatch {
 public:
  explicit RandrWatch(const std::string& display);
  ~RandrWatch();
  RandrWatch(const RandrWatch&) = delete;
  RandrWatch& operator=(const RandrWatch&) = delete;

  bool ok() const { return display_ != nullptr; }
  // How often a CRTC has been given another mode since the watch started: every change the
  // server has made up to now, whoever asked for it. Switching a CRTC off on the way to its
  // next mode does not count.
  int modeChanges();

 private:
  _XDisplay* display_ = nullptr;
  int eventBase_ = 0;
  int changes_ = 0;
  std::map<unsigned long, unsigned long> modes_;  // CRTC -> the last mode it showed
};

// Sets the first active CRTC to a mode of the given size ("640x480"), growing the screen when it
// is too small, as `xrandr --output ... --mode` does.
bool SetScreenMode(const std::string& display, int width, int height);

// weston_server.h -- a real Wayland compositor for one test: weston with its X11 backend in a
// private Xvfb (which gives it a seat: keys typed on the Xvfb reach the focused client), its
// own runtime folder and socket, and Xwayland for X11 clients. Stopped when the object goes.
// Or weston's headless back end: no screen to look at and no seat at all (no keyboard, no
// pointer), as a kiosk or signage compositor without input devices is.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

enum class WestonBackend { kX11, kHeadless };

class WestonServer {
 public:
  // One output of width x height pixels, in an outer Xvfb of that size unless the compositor is
  // headless (no seat: no keyboard or pointer). At a scale of 2 clients see an output of half that
  // size in logical units, as on a HiDPI screen, drawn with two pixels to the unit.
  WestonServer(int width, int height, int scale = 1, WestonBackend backend = WestonBackend::kX11);
  ~WestonServer();
  WestonServer(const WestonServer&) = delete;
  WestonServer& operator=(const WestonServer&) = delete;

  // Empty when all went well, else what failed (and weston's log).
  const std::string& failure() const { return failure_; }
  const std::string& outerDisplay() const { return outer_->display(); }  // X11 back end only
  const std::string& xwaylandDisplay() const { return xwayland_; }

  // The environment a client runs in: Xwayland through DISPLAY (what SDL picks first), or
  // native Wayland through SDL_VIDEODRIVER=wayland.
  std::vector<std::string> ClientEnv(bool nativeWayland) const;
  // The variables a client must not inherit from the test's own environment.
  static std::vector<std::string> UnsetEnv();

  // Types on the outer Xvfb into weston's window (which has the focus there from the start),
  // where the focused client gets it: a tap, press and release at once.
  bool Tap(const std::string& key) const;
  // Moves the pointer by a few pixels, as a hand on the mouse does: the client under it gets the
  // pointer (and hides the cursor if it wants to).
  bool NudgePointer() const;

  std::string Log() const;

 private:
  bool FocusWeston() const;
  void ReapOrphans();

  std::optional<XvfbServer> outer_;
  TempDir dir_;
  RunningProcess weston_;
  std::string xwayland_;
  std::string failure_;
  std::vector<pid_t> orphans_;
};

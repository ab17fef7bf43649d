// xorg_server.h -- a private Xorg server with the dummy video driver for one test: unlike Xvfb it
// has RandR modes at real refresh rates, which a program can switch between and whose vertical
// blank paces buffer swaps. Started on a free display number with a configuration of the test's
// own; stopped when the object goes. Xorg takes a configuration file from an arbitrary path only
// when run as root, so without root ok() is false and failure() says why.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

struct XorgOptions {
  // The mode the screen starts in, "WxH@HZ" (a modeline from gtf, named "WxH_HZ").
  std::string desktop = "1024x768@60";
  // Further modes, "WxH@HZ", each a gtf modeline of its own.
  std::vector<std::string> modes;
  // The monitor's vertical refresh range in Hz. The driver offers its own standard modes (56 to
  // 85 Hz at most sizes) besides the ones above, but only those inside this range: narrow it to
  // leave them out.
  double minHz = 50, maxHz = 250;
  // The largest screen the outputs may span together, "W H"; empty: the desktop mode's size.
  std::string virtualSize = "";
  // A second monitor, "WxH@HZ" (one of the modes above): the driver's output DUMMY1 switched on
  // at that mode right of DUMMY0 and made the primary one, before anything else starts, as a
  // user sets a second monitor up with xrandr. Empty: DUMMY0 alone.
  std::string primaryOnTheRight = "";
  bool windowManager = false;  // openbox, for frames, focus and fullscreen states
};

// Why a server with a configuration of our own cannot be started here (Xorg takes one only from
// root), or null when it can: a test skips with this reason.
const char* XorgUnavailableReason();

// A server whose only 800x600 mode runs at hz: the monitor's range narrowed around it, so the
// driver's standard modes are left out.
XorgOptions OnlyModeAt(double hz);

struct ScreenMode {
  int width = 0, height = 0;
  double hz = 0;  // from the mode's pixel clock and totals
  bool operator==(const ScreenMode&) const = default;
};

class XorgServer {
 public:
  explicit XorgServer(const XorgOptions& options);
  ~XorgServer();
  XorgServer(const XorgServer&) = delete;
  XorgServer& operator=(const XorgServer&) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }  // ":N"
  std::string envEntry() const { return "DISPLAY=" + display_; }
  // Why the server is not there: the reason, and the end of Xorg's log when it ran.
  const std::string& failure() const { return failure_; }

 private:
  TempDir folder_;
  RunningProcess process_;
  RunningProcess windowManager_;
  std::string display_;
  std::string failure_;
};

// The mode the display's first active CRTC shows now, read with RandR; false when none.
bool CurrentScreenMode(const std::string& display, ScreenMode* mode);

// One RandR output as the screen shows it now: where its CRTC is, at which mode; off: no CRTC.
struct OutputState {
  bool on = false;
  bool primary = false;
  int x = 0, y = 0;
  ScreenMode mode;
  bool operator==(const OutputState&) const = default;
};

// Every connected output by name ("DUMMY0"); empty when the display cannot be read.
std::map<std::string, OutputState> CurrentOutputs(const std::string& display);

// "DUMMY0 1920x1080@60.00 at (0, 0), DUMMY1 ..." for messages.
std::string DescribeOutputs(const std::map<std::string, OutputState>& outputs);

// True when every output is as before except `output`, which shows a mode of width x height (at
// any rate) in its own place.
bool OnlyOutputChanged(const std::map<std::string, OutputState>& now,
                       const std::map<std::string, OutputState>& before, const std::string& output,
                       int width, int height);

// Two monitors as a user has them: DUMMY0 1920x1080 at 60 Hz on the left, DUMMY1 1280x1024 on its
// right and the primary one, an 800x600 mode for each, and a window manager.
XorgOptions TwoMonitorsPrimaryOnTheRight();

// "800x600@120" for messages.
std::string DescribeMode(const ScreenMode& mode);

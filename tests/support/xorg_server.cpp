// xorg_server.cpp -- writes an xorg.conf for the dummy driver with gtf's modelines, starts Xorg
// with it and no input devices, and reads modes back with libXrandr.
#include "support/xorg_server.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/read_file.h"
#include "support/xvfb_server.h"

namespace {

// "800x600@120" -> gtf's modeline line, renamed "800x600_120"; empty when gtf gave none.
std::string Modeline(const std::string& mode) {
  // All three numbers must parse: "1024x768" without a rate gives an empty string, and the
  // configuration then gets no Modeline for it.
  int width = 0, height = 0;
  double hz = 0;
  if (std::sscanf(mode.c_str(), "%dx%d@%lf", &width, &height, &hz) != 3) return {};
  std::string gtf =
      CommandOutput({"gtf", std::to_string(width), std::to_string(height), std::to_string(hz)});
  size_t start = gtf.find("Modeline");
  if (start == std::string::npos) return {};
  // When no newline follows, the count computed from npos is huge and substr simply runs to the
  // end of the text.
  std::string line = gtf.substr(start, gtf.find('\n', start) - start);
  // Finds the second quote, the one closing gtf's own name; everything after it is the timing,
  // kept untouched.
  size_t nameEnd = line.find('"', line.find('"') + 1);
  std::string name = mode;
  name[name.find('@')] = '_';
  return "  Modeline \"" + name + "\"" + line.substr(nameEnd + 1) + "\n";
}

// Must give the same name as Modeline does, because Xorg matches the Modes entries to the
// modelines by name. The mode has to contain an '@': 1280x1024@60 becomes "1280x1024_60", quotes
// included.
std::string ModeName(std::string mode) {
  mode[mode.find('@')] = '_';
  return "\"" + mode + "\"";
}

std::string Configuration(const XorgOptions& options) {
  std::ostringstream conf;
  // VideoRam is in kilobytes: 3840x2160 at 4 bytes a pixel takes 32400 of the 65536. HorizSync is
  // left wide, so minHz and maxHz are what sift the modes by rate.
  conf << "Section \"ServerFlags\"\n"
          "  Option \"AutoAddDevices\" \"false\"\n"
          "  Option \"AutoEnableDevices\" \"false\"\n"
          "  Option \"DontVTSwitch\" \"true\"\n"
          "EndSection\n"
          // The driver refuses modes of a pixel clock above 300 MHz unless told its DAC's speed:
          // gtf's 3840x2160 at 60 Hz needs 712 MHz.
          "Section \"Device\"\n  Identifier \"card\"\n  Driver \"dummy\"\n"
          "  VideoRam 65536\n  DacSpeed 1000\nEndSection\n"
          "Section \"Monitor\"\n  Identifier \"monitor\"\n  HorizSync 5.0 - 1000.0\n"
       << "  VertRefresh " << options.minHz << " - " << options.maxHz << "\n"
       << Modeline(options.desktop);
  for (const std::string& mode : options.modes) conf << Modeline(mode);
  conf << "EndSection\n"
          "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"card\"\n"
          "  Monitor \"monitor\"\n  DefaultDepth 24\n  SubSection \"Display\"\n    Depth 24\n"
       << "    Modes " << ModeName(options.desktop);
  // The desktop mode stands before these because Xorg starts in the first usable mode of the list.
  for (const std::string& mode : options.modes) conf << " " << ModeName(mode);
  conf << "\n";
  // With a second monitor the screen must hold both side by side: 1920 + 1280 = 3200 pixels fit
  // into a width of 3840.
  if (!options.virtualSize.empty()) conf << "    Virtual " << options.virtualSize << "\n";
  conf << "  EndSubSection\nEndSection\n";
  return conf.str();
}

// Keeps the last 2000 bytes, where Xorg reports what stopped it; the cut may fall inside a line.
std::string LogTail(const std::string& path) {
  std::string text = ReadFileText(path);
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

// Switches a second output of the dummy driver on as a user places a monitor with xrandr.
bool AddOutputRightOf(const std::string& display, const std::string& output,
                      const std::string& mode, const std::string& leftOf, bool primary) {
  std::string name = mode;
  name[name.find('@')] = '_';
  ProcessOptions add;
  add.argv = {"xrandr", "--addmode", output, name};
  add.env = {"DISPLAY=" + display};
  // The copy carries the DISPLAY entry over, so both commands talk to the same server.
  ProcessOptions place = add;
  place.argv = {"xrandr", "--output", output, "--mode", name, "--right-of", leftOf};
  if (primary) place.argv.push_back("--primary");
  // The order matters: xrandr sets only a mode the output already lists, so --addmode must succeed
  // before the output is placed.
  return RunProcess(add, 20).exitCode == 0 && RunProcess(place, 20).exitCode == 0;
}

}  // namespace

// Each failing step fills failure_ and leaves display_ empty, as ok() looks at display_ alone.
XorgServer::XorgServer(const XorgOptions& options) {
  if (geteuid() != 0) {
    failure_ = "Xorg reads a configuration of a test's own only when run as root";
    return;
  }
  std::string conf = folder_ / "xorg.conf", log = folder_ / "Xorg.log";
  // The temporary stream closes at the end of this statement, so the file is complete before Xorg
  // reads it.
  std::ofstream(conf) << Configuration(options);
  std::filesystem::create_directory(folder_ / "xorg.conf.d");
  // An empty configuration folder of our own keeps the system's input snippets out.
  display_ =
      StartXServer({"Xorg", "-config", conf, "-configdir", folder_ / "xorg.conf.d", "-logfile", log,
                    "-noreset", "-nolisten", "tcp", "-novtswitch", "-sharevts"},
                   &process_);
  if (display_.empty()) {
    failure_ = "Xorg did not start:\n" + LogTail(log);
    return;
  }
  // The xrandr calls may be the server's only clients, and -noreset keeps it from resetting when
  // they disconnect. The layout is settled before the window manager starts.
  if (!options.primaryOnTheRight.empty() &&
      !AddOutputRightOf(display_, "DUMMY1", options.primaryOnTheRight, "DUMMY0", true)) {
    failure_ = "xrandr could not switch DUMMY1 on at " + options.primaryOnTheRight;
    display_.clear();
    return;
  }
  if (options.windowManager && !StartWindowManager(display_, &windowManager_)) {
    // The message needs the display's name, so it is built before display_ is cleared. The server
    // itself runs on until the destructor stops it.
    failure_ = "openbox did not start on " + display_;
    display_.clear();
  }
}

XorgServer::~XorgServer() {
  // The window manager is a client of the server and goes first. folder_, with the configuration
  // and log, is destroyed only after this body.
  StopProcess(windowManager_);
  StopProcess(process_);
}

const char* XorgUnavailableReason() {
  return geteuid() == 0 ? nullptr : "Xorg with a configuration of our own needs root";
}

XorgOptions OnlyModeAt(double hz) {
  XorgOptions options;
  char mode[32];
  // %g writes 120 as "120", without trailing zeros, so the mode is named 800x600_120.
  std::snprintf(mode, sizeof mode, "800x600@%g", hz);
  options.desktop = mode;
  // One percent of room either way, since gtf's timings meet a rate only nearly: 120 Hz allows
  // 118.8 to 121.2.
  options.minHz = hz * 0.99;
  options.maxHz = hz * 1.01;
  return options;
}

bool CurrentScreenMode(const std::string& display, ScreenMode* mode) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return false;
  bool found = false;
  // The Current call returns what the server already knows without polling the outputs, which
  // suits callers that ask repeatedly.
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
  for (int c = 0; resources && c < resources->ncrtc && !found; ++c) {
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(x, resources, resources->crtcs[c]);
    // A CRTC that is off has mode None and is passed over. The CRTC holds only the mode's id; size
    // and timing come from the resources' list.
    for (int m = 0; crtc && crtc->mode != None && m < resources->nmode; ++m) {
      const XRRModeInfo& info = resources->modes[m];
      if (info.id != crtc->mode) continue;
      mode->width = int(info.width);
      mode->height = int(info.height);
      // Pixels per second over pixels per frame, blanking included: 65 MHz over 1344 x 806 gives
      // about 60.004 Hz.
      mode->hz = double(info.dotClock) / (double(info.hTotal) * double(info.vTotal));
      found = true;
    }
    if (crtc) XRRFreeCrtcInfo(crtc);
  }
  if (resources) XRRFreeScreenResources(resources);
  XCloseDisplay(x);
  return found;
}

namespace {

// An id that is not in the list gives a mode of all zeros.
ScreenMode ModeOf(const XRRScreenResources& resources, RRMode id) {
  ScreenMode mode;
  for (int m = 0; m < resources.nmode; ++m) {
    const XRRModeInfo& info = resources.modes[m];
    if (info.id != id) continue;
    mode.width = int(info.width);
    mode.height = int(info.height);
    mode.hz = double(info.dotClock) / (double(info.hTotal) * double(info.vTotal));
  }
  return mode;
}

}  // namespace

std::map<std::string, OutputState> CurrentOutputs(const std::string& display) {
  std::map<std::string, OutputState> outputs;
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return outputs;
  Window root = DefaultRootWindow(x);
  // Asked with a poll of the outputs: an output of the dummy driver counts as connected only
  // once someone has polled since it was switched on.
  XRRScreenResources* resources = XRRGetScreenResources(x, root);
  // None when no output is primary; every state then keeps primary false.
  RROutput primary = XRRGetOutputPrimary(x, root);
  for (int o = 0; resources && o < resources->noutput; ++o) {
    XRROutputInfo* output = XRRGetOutputInfo(x, resources, resources->outputs[o]);
    if (!output) continue;
    if (output->connection == RR_Connected) {
      OutputState& state = outputs[output->name];
      state.primary = resources->outputs[o] == primary;
      XRRCrtcInfo* crtc = output->crtc ? XRRGetCrtcInfo(x, resources, output->crtc) : nullptr;
      // A connected output without a running CRTC stays in the map with on false and zeros
      // elsewhere, so two such states compare equal.
      if (crtc && crtc->mode != None) {
        state.on = true;
        state.x = crtc->x;
        state.y = crtc->y;
        state.mode = ModeOf(*resources, crtc->mode);
      }
      if (crtc) XRRFreeCrtcInfo(crtc);
    }
    XRRFreeOutputInfo(output);
  }
  if (resources) XRRFreeScreenResources(resources);
  XCloseDisplay(x);
  return outputs;
}

std::string DescribeOutputs(const std::map<std::string, OutputState>& outputs) {
  std::string text;
  for (const auto& [name, state] : outputs) {
    if (!text.empty()) text += ", ";
    // An output that is off reads "DUMMY1 off", or "DUMMY1 (primary) off".
    text += name + (state.primary ? " (primary) " : " ");
    text += state.on ? DescribeMode(state.mode) + " at (" + std::to_string(state.x) + ", " +
                           std::to_string(state.y) + ")"
                     : "off";
  }
  return text.empty() ? "no outputs" : text;
}

bool OnlyOutputChanged(const std::map<std::string, OutputState>& now,
                       const std::map<std::string, OutputState>& before, const std::string& output,
                       int width, int height) {
  auto shown = now.find(output);
  if (shown == now.end() || shown->second.mode.width != width ||
      shown->second.mode.height != height)
    return false;
  std::map<std::string, OutputState> expected = before;
  // Only the mode is taken over from now, so any rate passes, while a moved output, another
  // primary or an added or lost output makes the maps differ. If before lacks this output, the
  // entry made here has on false and cannot match a lit one.
  expected[output].mode = shown->second.mode;
  return now == expected;
}

// The right monitor's mode must also be among modes, because xrandr can add only a mode that the
// configuration defined.
XorgOptions TwoMonitorsPrimaryOnTheRight() {
  return XorgOptions{.desktop = "1920x1080@60",
                     .modes = {"1280x1024@60", "800x600@60"},
                     .virtualSize = "3840 2160",
                     .primaryOnTheRight = "1280x1024@60",
                     .windowManager = true};
}

std::string DescribeMode(const ScreenMode& mode) {
  char text[64];
  // The rate is rounded for reading only: 60.004 prints as 60.00, while comparisons use the full
  // value.
  std::snprintf(text, sizeof text, "%dx%d@%.2f", mode.width, mode.height, mode.hz);
  return text;
}

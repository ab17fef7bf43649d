// keeper_main.cpp -- keldrovan-keeper: gives an X desktop its display mode back when the intro
// dies in fullscreen. The intro starts it before its mode change, with a socket as fd 3
// (desktop_mode_keeper_linux.cpp). It reads the RandR configuration (the screen's size; every
// CRTC's mode, position, rotation and outputs), says "ready\n", and waits. "changed\n" from the
// intro: the configuration now on the screen is the intro's. "restored\n": the intro put the
// desktop's back itself, nothing to do. The socket closing without "restored": the intro is gone,
// and every CRTC that still shows the intro's configuration gets the desktop's again. A CRTC the
// user has set since is left as it is.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "platform/sdl/keeper_words.h"

namespace {

constexpr int kIntroFd = kKeeperFd;

struct CrtcConfig {
  RRCrtc crtc;
  RRMode mode;
  int x, y;
  Rotation rotation;
  std::vector<RROutput> outputs;

  bool operator==(const CrtcConfig&) const = default;
};

// The screen's size goes with the CRTCs: a desktop mode larger than the intro's fits only once
// the screen has grown back.
struct Configuration {
  unsigned width, height;
  std::vector<CrtcConfig> crtcs;
};

// The intro's end of the socket and the standard streams are all it needs; the intro's own
// descriptors (its X connection among them) would otherwise stay open as long as the keeper.
void CloseInherited() {
  close_range(kIntroFd + 1, ~0U, 0);
}

// A Ctrl+C in a terminal or a termination request reaches the intro, which restores the mode
// itself and tells us; a hang-up or SIGQUIT may kill it, and then we are the one to restore.
void IgnoreTerminationSignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) std::signal(signal, SIG_IGN);
}

// The X server went away: nothing is left to restore, and the keeper never outlives it.
int OnDisplayLost(Display*) {
  _exit(0);
}

// A request the server refused (a mode gone since): the keeper goes on with the rest.
int OnRequestRefused(Display*, XErrorEvent*) {
  return 0;
}

bool ReadConfiguration(Display* display, Configuration* configuration) {
  Window root = DefaultRootWindow(display), rootAgain = 0;
  int x = 0, y = 0;
  unsigned border = 0, depth = 0;
  if (!XGetGeometry(display, root, &rootAgain, &x, &y, &configuration->width,
                    &configuration->height, &border, &depth))
    return false;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  if (!resources) return false;
  configuration->crtcs.clear();
  for (int i = 0; i < resources->ncrtc; ++i) {
    XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
    if (!info) continue;
    configuration->crtcs.push_back(CrtcConfig{resources->crtcs[i],
                                              info->mode,
                                              info->x,
                                              info->y,
                                              info->rotation,
                                              {info->outputs, info->outputs + info->noutput}});
    XRRFreeCrtcInfo(info);
  }
  XRRFreeScreenResources(resources);
  return true;
}

const CrtcConfig* Find(const Configuration& configuration, RRCrtc crtc) {
  for (const CrtcConfig& config : configuration.crtcs)
    if (config.crtc == crtc) return &config;
  return nullptr;
}

// The desktop's CRTCs that still show what the intro set; one the user has set since is not
// among them.
std::vector<CrtcConfig> StillTheIntros(const Configuration& now, const Configuration& desktop,
                                       const Configuration& intro) {
  std::vector<CrtcConfig> wanted;
  for (const CrtcConfig& config : desktop.crtcs) {
    const CrtcConfig* current = Find(now, config.crtc);
    const CrtcConfig* ours = Find(intro, config.crtc);
    if (current && ours && *current == *ours && !(*current == config)) wanted.push_back(config);
  }
  return wanted;
}

void SetCrtcs(Display* display, const std::vector<CrtcConfig>& crtcs) {
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
  if (!resources) return;
  for (const CrtcConfig& config : crtcs) {
    std::vector<RROutput> outputs = config.outputs;
    XRRSetCrtcConfig(display, resources, config.crtc, CurrentTime, config.x, config.y, config.mode,
                     config.rotation, outputs.data(), int(outputs.size()));
  }
  XRRFreeScreenResources(resources);
}

// Under a server grab, so that nobody changes a CRTC between our look and our change. The
// screen is made large enough for both sizes while the CRTCs change, then the desktop's size;
// a screen whose size is no longer the intro's keeps it.
void RestoreWhereStillTheIntros(Display* display, const Configuration& desktop,
                                const Configuration& intro, int mmWidth, int mmHeight) {
  XGrabServer(display);
  Configuration now{};
  std::vector<CrtcConfig> wanted;
  if (ReadConfiguration(display, &now)) wanted = StillTheIntros(now, desktop, intro);
  bool resize = !wanted.empty() && now.width == intro.width && now.height == intro.height &&
                (now.width != desktop.width || now.height != desktop.height);
  Window root = DefaultRootWindow(display);
  unsigned width = std::max(now.width, desktop.width),
           height = std::max(now.height, desktop.height);
  if (resize && (width != now.width || height != now.height))
    XRRSetScreenSize(display, root, int(width), int(height), mmWidth, mmHeight);
  SetCrtcs(display, wanted);
  if (resize && (width != desktop.width || height != desktop.height))
    XRRSetScreenSize(display, root, int(desktop.width), int(desktop.height), mmWidth, mmHeight);
  XUngrabServer(display);
  XSync(display, False);
}

bool SayReady() {
  const std::string line = std::string(kKeeperReady) + "\n";
  return write(kIntroFd, line.data(), line.size()) == ssize_t(line.size());
}

enum class Word { kChanged, kRestored, kGone };

// Waits for the intro's next word (a line), or for the X server to go (OnDisplayLost ends us
// then). Words it does not know are passed over.
Word NextWord(Display* display, std::string* pending) {
  pollfd pollers[2] = {{kIntroFd, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
  for (;;) {
    size_t end = pending->find('\n');
    if (end != std::string::npos) {
      std::string word = pending->substr(0, end);
      pending->erase(0, end + 1);
      if (word == kKeeperChanged) return Word::kChanged;
      if (word == kKeeperRestored) return Word::kRestored;
      continue;
    }
    if (poll(pollers, 2, -1) < 0) continue;
    // Nothing is asked for, but reading is how Xlib learns that the server has gone.
    if (pollers[1].revents) {
      while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
      }
    }
    if (pollers[0].revents) {
      char buffer[64];
      ssize_t got = read(kIntroFd, buffer, sizeof buffer);
      if (got <= 0) return Word::kGone;
      pending->append(buffer, size_t(got));
    }
  }
}

}  // namespace

int main() {
  IgnoreTerminationSignals();
  CloseInherited();
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(display, &eventBase, &errorBase) ||
      !XRRQueryVersion(display, &major, &minor) || major * 100 + minor < 103) {
    XCloseDisplay(display);
    return 1;
  }
  XSetIOErrorHandler(OnDisplayLost);
  XSetErrorHandler(OnRequestRefused);

  // The connection is new: the sizes it was told are the desktop's.
  int mmWidth = DisplayWidthMM(display, DefaultScreen(display));
  int mmHeight = DisplayHeightMM(display, DefaultScreen(display));
  Configuration desktop{}, intro{};
  if (!ReadConfiguration(display, &desktop) || !SayReady()) {
    XCloseDisplay(display);
    return 1;
  }
  bool changed = false;
  std::string pending;
  for (;;) {
    Word word = NextWord(display, &pending);
    if (word == Word::kChanged) changed = ReadConfiguration(display, &intro);
    if (word == Word::kRestored) break;
    if (word == Word::kGone) {
      if (changed) RestoreWhereStillTheIntros(display, desktop, intro, mmWidth, mmHeight);
      break;
    }
  }
  XCloseDisplay(display);
  return 0;
}

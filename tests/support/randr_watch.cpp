// randr_watch.cpp -- RandR's CRTC change events, read on a connection of the watch's own.
#include "support/randr_watch.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

// Counts mode switches on an X server's CRTCs and can switch a mode itself. The constructor
// subscribes to CRTC events and records each CRTC's current mode; modeChanges later reads the
// queued events against that record and returns the running total, or -1 if the watch could not be
// set up. SetScreenMode works on a separate, short-lived connection, so it needs no watch.
RandrWatch::RandrWatch(const std::string& name) {
  Display* display = XOpenDisplay(name.c_str());
  int errorBase = 0;
  if (!display || !XRRQueryExtension(display, &eventBase_, &errorBase)) {
    if (display) XCloseDisplay(display);
    return;
  }
  Window root = DefaultRootWindow(display);
  // Subscribing comes before reading the modes, so a switch in between is not missed; if it shows
  // up in both, the event matches the recorded mode and is not counted.
  XRRSelectInput(display, root, RRCrtcChangeNotifyMask);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  for (int i = 0; resources && i < resources->ncrtc; ++i) {
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
    if (!crtc) continue;
    modes_[resources->crtcs[i]] = crtc->mode;
    XRRFreeCrtcInfo(crtc);
  }
  if (resources) XRRFreeScreenResources(resources);
  // Set only once everything above has worked; a null display_ marks a watch that failed.
  display_ = display;
}

RandrWatch::~RandrWatch() {
  if (display_) XCloseDisplay(display_);
}

int RandrWatch::modeChanges() {
  if (!display_) return -1;
  XSync(display_, False);  // every event the server has sent so far is in the queue after this
  while (XPending(display_)) {
    XEvent event;
    XNextEvent(display_, &event);
    // Extension event numbers are assigned by the server, so RandR's are recognised by their
    // offset from the base it reported.
    if (event.type != eventBase_ + RRNotify) continue;
    const auto& notify = reinterpret_cast<const XRRNotifyEvent&>(event);
    if (notify.subtype != RRNotify_CrtcChange) continue;
    const auto& change = reinterpret_cast<const XRRCrtcChangeNotifyEvent&>(event);
    // A CRTC switched off on the way to a mode (to shrink the screen first) is no change of its
    // own.
    if (change.mode == None) continue;
    unsigned long& mode = modes_[change.crtc];
    // Compared with the last mode that was on: mode A, off, mode B counts one, while A, off, A
    // counts none.
    if (change.mode != mode) ++changes_;
    mode = change.mode;
  }
  return changes_;
}

namespace {

RRMode FindMode(const XRRScreenResources& resources, const XRROutputInfo& output, int width,
                int height) {
  // The output's own list is the outer loop, so where several modes share a size, such as at
  // different rates, the first in that list wins.
  for (int o = 0; o < output.nmode; ++o)
    for (int m = 0; m < resources.nmode; ++m)
      if (resources.modes[m].id == output.modes[o] && int(resources.modes[m].width) == width &&
          int(resources.modes[m].height) == height)
        return output.modes[o];
  return None;
}

bool SetCrtcMode(Display* display, XRRScreenResources* resources, RRCrtc crtcId, int width,
                 int height) {
  XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, crtcId);
  // A CRTC that is off or drives no output is passed over, and SetScreenMode tries the next one.
  if (!crtc || crtc->mode == None || crtc->noutput < 1) {
    if (crtc) XRRFreeCrtcInfo(crtc);
    return false;
  }
  bool done = false;
  XRROutputInfo* output = XRRGetOutputInfo(display, resources, crtc->outputs[0]);
  RRMode mode = output ? FindMode(*resources, *output, width, height) : None;
  if (mode != None) {
    Window root = DefaultRootWindow(display);
    int screen = DefaultScreen(display);
    XWindowAttributes rootAttributes;
    XGetWindowAttributes(display, root, &rootAttributes);
    // The server refuses a CRTC that reaches outside the screen, so the screen grows first: an
    // 800x600 screen becomes 1024x768 for that mode at 0,0. It is never shrunk here.
    int screenWidth = std::max(rootAttributes.width, crtc->x + width);
    int screenHeight = std::max(rootAttributes.height, crtc->y + height);
    if (screenWidth != rootAttributes.width || screenHeight != rootAttributes.height)
      XRRSetScreenSize(display, root, screenWidth, screenHeight, DisplayWidthMM(display, screen),
                       DisplayHeightMM(display, screen));
    // Position, rotation and outputs are passed back as they were, so the mode is all that
    // changes.
    done = XRRSetCrtcConfig(display, resources, crtcId, CurrentTime, crtc->x, crtc->y, mode,
                            crtc->rotation, crtc->outputs, crtc->noutput) == RRSetConfigSuccess;
  }
  if (output) XRRFreeOutputInfo(output);
  XRRFreeCrtcInfo(crtc);
  return done;
}

}  // namespace

bool SetScreenMode(const std::string& name, int width, int height) {
  Display* display = XOpenDisplay(name.c_str());
  if (!display) return false;
  bool done = false;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
  // Ends at the first CRTC that takes the mode; any others keep theirs.
  for (int i = 0; resources && i < resources->ncrtc && !done; ++i)
    done = SetCrtcMode(display, resources, resources->crtcs[i], width, height);
  if (resources) XRRFreeScreenResources(resources);
  XCloseDisplay(display);
  return done;
}

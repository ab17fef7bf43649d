// x11_window.cpp -- plain Xlib for reading window state; xdotool for input, as a user types.
#include "support/x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "support/process.h"

namespace {

// Windows come and go while we look at them; Xlib's default answer to a window that vanished
// between two requests is to end the process.
int IgnoreErrors(Display*, XErrorEvent*) {
  return 0;
}

struct Connection {
  Display* display;
  explicit Connection(const std::string& name) : display(XOpenDisplay(name.c_str())) {
    XSetErrorHandler(IgnoreErrors);
  }
  ~Connection() {
    if (display) XCloseDisplay(display);
  }
};

// A window property of 8-bit items (text) or 32-bit items (atoms, windows, numbers: Xlib gives
// those as longs); false when the window or the property is not there.
template <typename Item>
bool ReadProperty(Display* display, Window window, const char* name, Atom type, long maxItems,
                  std::vector<Item>* items) {
  Atom property = XInternAtom(display, name, True);
  if (property == None) return false;
  Atom actualType;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, maxItems, False, type, &actualType, &format,
                         &count, &after, &data) != Success ||
      !data)
    return false;
  const Item* first = reinterpret_cast<const Item*>(data);
  items->assign(first, first + count);
  XFree(data);
  return true;
}

// SDL names its windows in UTF-8 (_NET_WM_NAME); older programs in WM_NAME.
bool TitleOf(Display* display, Window window, std::string* title) {
  std::vector<char> text;
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  if (ReadProperty(display, window, "_NET_WM_NAME", utf8, 256, &text)) {
    title->assign(text.begin(), text.end());
    return true;
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    *title = name;
    XFree(name);
    return true;
  }
  return false;
}

bool HasState(Display* display, Window window, const char* atomName) {
  Atom wanted = XInternAtom(display, atomName, True);
  std::vector<Atom> states;
  return wanted != None && ReadProperty(display, window, "_NET_WM_STATE", XA_ATOM, 64, &states) &&
         std::find(states.begin(), states.end(), wanted) != states.end();
}

// Where a window manager runs, its own keys (Alt+F4) act on the window it holds active, which
// it records on the root window once it has seen the focus arrive.
bool WaitUntilActive(const std::string& displayName, unsigned long id) {
  Connection c(displayName);
  if (!c.display) return false;
  if (XInternAtom(c.display, "_NET_ACTIVE_WINDOW", True) == None) return true;  // no manager
  for (int tries = 0; tries < 200; ++tries) {
    std::vector<Window> active;
    if (ReadProperty(c.display, DefaultRootWindow(c.display), "_NET_ACTIVE_WINDOW", XA_WINDOW, 1,
                     &active) &&
        active.size() == 1 && active[0] == id)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

bool Xdotool(const std::string& display, std::vector<std::string> args) {
  ProcessOptions options;
  options.argv = {"xdotool"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = {"DISPLAY=" + display};
  return RunProcess(options, 10).exitCode == 0;
}

// The window manager tells the size of the frame it drew around a window: left, right, top,
// bottom.
int FrameTop(Display* display, Window window) {
  std::vector<long> extents;
  if (!ReadProperty(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4, &extents) ||
      extents.size() != 4)
    return 0;
  return int(extents[2]);
}

// A window manager puts each program window inside a frame window of its own, so the search
// walks the whole tree.
void CollectWindows(Display* display, Window window, const std::string& title,
                    std::vector<unsigned long>* found) {
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    std::string name;
    XWindowAttributes attributes;
    if (TitleOf(display, children[i], &name) && name == title &&
        XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable)
      found->push_back(children[i]);
    CollectWindows(display, children[i], title, found);
  }
  if (children) XFree(children);
}

}  // namespace

std::vector<unsigned long> FindWindows(const std::string& displayName, const std::string& title) {
  std::vector<unsigned long> found;
  Connection c(displayName);
  if (c.display) CollectWindows(c.display, DefaultRootWindow(c.display), title, &found);
  return found;
}

unsigned long WaitForWindow(const std::string& display, const std::string& title,
                            double timeoutSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    std::vector<unsigned long> windows = FindWindows(display, title);
    if (!windows.empty()) return windows.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

std::vector<uint32_t> WindowIconProperty(const std::string& displayName, unsigned long id) {
  Connection c(displayName);
  if (!c.display) return {};
  Atom name = XInternAtom(c.display, "_NET_WM_ICON", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<uint32_t> values;
  if (XGetWindowProperty(c.display, id, name, 0, 1 << 20, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      type == XA_CARDINAL && format == 32) {
    // Xlib hands 32-bit values over in longs.
    const unsigned long* longs = reinterpret_cast<const unsigned long*>(data);
    values.assign(longs, longs + count);
  }
  if (data) XFree(data);
  return values;
}

bool DescribeWindow(const std::string& displayName, unsigned long id, X11WindowInfo* info) {
  Connection c(displayName);
  if (!c.display) return false;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(c.display, id, &attributes)) return false;
  info->id = id;
  info->width = attributes.width;
  info->height = attributes.height;
  info->viewable = attributes.map_state == IsViewable;
  info->fullscreen = HasState(c.display, id, "_NET_WM_STATE_FULLSCREEN");
  info->frameTop = FrameTop(c.display, id);
  XClassHint hint{};
  if (XGetClassHint(c.display, id, &hint)) {
    info->wmClass = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  return true;
}

bool PressKey(const std::string& display, unsigned long id, const std::string& keysym) {
  std::string window = std::to_string(id);
  // A person holds a key for a quarter of a second or so (less than the X server's auto-repeat
  // delay): across several frames, not within one
  // drain of the event queue, which would see the press and the release together.
  bool pressed = Xdotool(display, {"windowfocus", "--sync", window}) &&
                 WaitUntilActive(display, id) && Xdotool(display, {"keydown", keysym});
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  return Xdotool(display, {"keyup", keysym}) && pressed;
}

bool SendCloseRequest(const std::string& displayName, unsigned long id) {
  Connection c(displayName);
  if (!c.display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = id;
  event.xclient.message_type = XInternAtom(c.display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(c.display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  bool sent = XSendEvent(c.display, id, False, NoEventMask, &event) != 0;
  XSync(c.display, False);
  return sent;
}

bool MovePointer(const std::string& display, int x, int y) {
  return Xdotool(display, {"mousemove", std::to_string(x), std::to_string(y)});
}

bool PressButton(const std::string& display, int button) {
  return Xdotool(display, {"click", std::to_string(button)});
}

bool ClickAt(const std::string& display, unsigned long id, int x, int y) {
  return Xdotool(display, {"mousemove", "--window", std::to_string(id), std::to_string(x),
                           std::to_string(y), "click", "1"});
}

namespace {

bool HasWindowManagerCheck(Display* display) {
  std::vector<Window> check;
  return ReadProperty(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1,
                      &check) &&
         check.size() == 1;
}

// A window manager announces itself before it handles map requests: a window mapped in between
// is lost. It is ready once it has put a frame around a probe window of our own; a probe that
// fell into the gap is replaced by a new one.
bool ProbeGetsFramed(Display* display) {
  Window root = DefaultRootWindow(display);
  Window probe = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
  XMapWindow(display, probe);
  XFlush(display);
  bool framed = false;
  for (int tries = 0; tries < 20 && !framed; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    Window probeRoot, parent, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, probe, &probeRoot, &parent, &children, &count)) framed = parent != root;
    if (children) XFree(children);
  }
  XDestroyWindow(display, probe);
  XSync(display, False);
  return framed;
}

bool ManagesNewWindows(Display* display, std::chrono::steady_clock::time_point deadline) {
  while (std::chrono::steady_clock::now() < deadline)
    if (ProbeGetsFramed(display)) return true;
  return false;
}

}  // namespace

bool WaitForWindowManager(const std::string& displayName, double timeoutSeconds) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(timeoutSeconds));
  Connection c(displayName);
  if (!c.display) return false;
  while (!HasWindowManagerCheck(c.display)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return ManagesNewWindows(c.display, deadline);
}

HostWindow::HostWindow(const std::string& name, int width, int height, bool inputOnly)
    : display_(XOpenDisplay(name.c_str())) {
  if (!display_) return;
  XSetErrorHandler(IgnoreErrors);
  int screen = DefaultScreen(display_);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(display_, screen);
  attributes.override_redirect = True;  // placed at (0, 0) whatever a window manager thinks
  // An InputOnly window has no background; its depth is 0.
  unsigned long mask = inputOnly ? CWOverrideRedirect : CWBackPixel | CWOverrideRedirect;
  id_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, unsigned(width),
                      unsigned(height), 0, inputOnly ? 0 : CopyFromParent,
                      inputOnly ? InputOnly : InputOutput, CopyFromParent, mask, &attributes);
  XMapRaised(display_, id_);
  XSync(display_, False);
}

HostWindow::~HostWindow() {
  Destroy();
  if (display_) XCloseDisplay(display_);
}

std::string HostWindow::hexId() const {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", id_);
  return text;
}

bool HostWindow::Resize(int width, int height) {
  if (!id_) return false;
  XResizeWindow(display_, id_, unsigned(width), unsigned(height));
  XSync(display_, False);
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display_, id_, &attributes) && attributes.width == width &&
         attributes.height == height;
}

void HostWindow::Destroy() {
  if (!id_) return;
  XDestroyWindow(display_, id_);
  XSync(display_, False);
  id_ = 0;
}

std::vector<unsigned long> TopLevelWindows(const std::string& displayName) {
  Connection connection(displayName);
  std::vector<unsigned long> windows;
  if (!connection.display) return windows;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(connection.display, DefaultRootWindow(connection.display), &root, &parent,
                 &children, &count)) {
    windows.assign(children, children + count);
    if (children) XFree(children);
  }
  std::sort(windows.begin(), windows.end());
  return windows;
}

namespace {

void CollectInnerWindows(Display* display, Window window, bool topLevel, int width, int height,
                         std::vector<unsigned long>* found) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!topLevel && XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable && attributes.width == width &&
        attributes.height == height)
      found->push_back(children[i]);
    CollectInnerWindows(display, children[i], false, width, height, found);
  }
  if (children) XFree(children);
}

}  // namespace

std::vector<unsigned long> InnerWindowsOfSize(const std::string& displayName, int width,
                                              int height) {
  Connection connection(displayName);
  std::vector<unsigned long> windows;
  if (!connection.display) return windows;
  CollectInnerWindows(connection.display, DefaultRootWindow(connection.display), true, width,
                      height, &windows);
  std::sort(windows.begin(), windows.end());
  return windows;
}

bool CanGrabInput(const std::string& displayName) {
  Connection connection(displayName);
  if (!connection.display) return false;
  Display* display = connection.display;
  Window root = DefaultRootWindow(display);
  bool keyboard =
      XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
  bool pointer = XGrabPointer(display, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                              None, None, CurrentTime) == GrabSuccess;
  XUngrabKeyboard(display, CurrentTime);
  XUngrabPointer(display, CurrentTime);
  XSync(display, False);
  return keyboard && pointer;
}

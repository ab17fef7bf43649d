// saver_window_x11.cpp -- the screensaver's drawable over Xlib and GLX directly. The host has
// chosen the window and its visual (xscreensaver picks a GL visual for a GL hack), so the
// context is made for exactly that visual; the hack only listens to the window's structure
// events on a connection of its own, which never takes input away from the host.
#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <cstdio>
#include <cstring>

#include "platform/platform_common.h"
#include "platform/saver_window.h"

namespace {

constexpr int kOwnWidth = 800, kOwnHeight = 600;
constexpr const char* kOwnTitle = "KELDROVAN";
constexpr const char* kOwnClass = "TOLV";

Display* display = nullptr;
Window window = 0;
bool ownWindow = false;
Colormap ownColormap = 0;
GLXContext context = nullptr;
bool doubleBuffered = false;
Atom deleteWindow = 0;
bool gone = false;
int shownWidth = 0, shownHeight = 0;
FramePacer pacer{};

// The host may destroy its window at any moment, between two of our requests: an error about it
// means it has gone. Xlib's default answer to any error would end the process.
int NoteError(Display*, XErrorEvent* event) {
  if (event->resourceid == window) gone = true;
  return 0;
}

// The refresh rate RandR reports for the screen; 0 when it does not say (the policy assumes 60).
double ScreenRefreshHz() {
  int eventBase = 0, errorBase = 0;
  if (!XRRQueryExtension(display, &eventBase, &errorBase)) return 0;
  XRRScreenConfiguration* config = XRRGetScreenInfo(display, DefaultRootWindow(display));
  if (!config) return 0;
  double hz = XRRConfigCurrentRate(config);
  XRRFreeScreenConfigInfo(config);
  return hz;
}

// GLX_EXT_swap_control, else GLX_MESA_swap_control; false when neither is offered.
bool SetSwapInterval(int interval) {
  const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
  if (!extensions) return false;
  if (std::strstr(extensions, "GLX_EXT_swap_control")) {
    auto set = reinterpret_cast<void (*)(Display*, GLXDrawable, int)>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")));
    if (!set) return false;
    set(display, window, interval);
    return true;
  }
  if (std::strstr(extensions, "GLX_MESA_swap_control")) {
    auto set = reinterpret_cast<int (*)(unsigned)>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA")));
    return set && set(unsigned(interval)) == 0;
  }
  return false;
}

// A window for trying the hack: decorated by the window manager, closable, titled and classed
// as the intro's window.
Window MakeOwnWindow() {
  int attributes[] = {
      GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 5,   GLX_GREEN_SIZE, 5, GLX_BLUE_SIZE,
      5,        GLX_DEPTH_SIZE,   16,           None};
  XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
  if (!visual) return 0;
  Window root = RootWindow(display, visual->screen);
  ownColormap = XCreateColormap(display, root, visual->visual, AllocNone);
  XSetWindowAttributes set{};
  set.colormap = ownColormap;
  set.background_pixel = BlackPixel(display, visual->screen);
  set.border_pixel = 0;
  Window made =
      XCreateWindow(display, root, 0, 0, kOwnWidth, kOwnHeight, 0, visual->depth, InputOutput,
                    visual->visual, CWColormap | CWBackPixel | CWBorderPixel, &set);
  XFree(visual);
  XStoreName(display, made, kOwnTitle);
  XClassHint hint{const_cast<char*>("keldrovan-screensaver"), const_cast<char*>(kOwnClass)};
  XSetClassHint(display, made, &hint);
  deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, made, &deleteWindow, 1);
  XMapWindow(display, made);
  ownWindow = true;
  return made;
}

// A context for the window's own visual, as the host made it.
bool MakeContext(const XWindowAttributes& attributes, std::string* error) {
  XVisualInfo wanted{};
  wanted.visualid = XVisualIDFromVisual(attributes.visual);
  int count = 0;
  XVisualInfo* visual = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
  int usesGl = 0, doubles = 0;
  if (visual && glXGetConfig(display, visual, GLX_USE_GL, &usesGl) == 0 && usesGl) {
    glXGetConfig(display, visual, GLX_DOUBLEBUFFER, &doubles);
    context = glXCreateContext(display, visual, nullptr, True);
  }
  if (visual) XFree(visual);
  doubleBuffered = doubles != 0;
  if (!context) {
    char text[96];
    std::snprintf(text, sizeof text, "the visual 0x%lx of window 0x%lx has no OpenGL",
                  wanted.visualid, window);
    *error = text;
    return false;
  }
  if (!glXMakeCurrent(display, window, context)) {
    *error = "the OpenGL context cannot be made current on the window";
    return false;
  }
  return true;
}

}  // namespace

bool SaverOpenWindow(SaverPlace place, unsigned long hostWindow, int* width, int* height,
                     std::string* error) {
  display = XOpenDisplay(nullptr);
  if (!display) {
    *error = std::string("cannot open display '") + XDisplayName(nullptr) + "'";
    return false;
  }
  XSetErrorHandler(NoteError);
  gone = false;
  if (place == SaverPlace::kHostWindow) window = hostWindow;
  if (place == SaverPlace::kRoot) window = DefaultRootWindow(display);
  if (place == SaverPlace::kOwnWindow) window = MakeOwnWindow();
  XWindowAttributes attributes{};
  if (!window || !XGetWindowAttributes(display, window, &attributes) || gone) {
    char text[64];
    std::snprintf(text, sizeof text, "no window 0x%lx on the display", hostWindow);
    *error = place == SaverPlace::kHostWindow ? text : "cannot make a window with OpenGL";
    return false;
  }
  // An InputOnly window takes events but shows nothing: the hack would draw into the void.
  if (attributes.c_class == InputOnly) {
    char text[96];
    std::snprintf(text, sizeof text, "window 0x%lx is InputOnly: nothing drawn in it can show",
                  window);
    *error = text;
    return false;
  }
  if (!MakeContext(attributes, error)) return false;
  XSelectInput(display, window, StructureNotifyMask);
  shownWidth = *width = attributes.width;
  shownHeight = *height = attributes.height;

  int interval = pacer.Plan(ScreenRefreshHz());
  bool accepted = SetSwapInterval(interval);
  pacer.Start(accepted, PacingClockNow());
  return true;
}

bool SaverWatchWindow(int* width, int* height) {
  while (!gone && XPending(display)) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == ConfigureNotify && event.xconfigure.window == window) {
      shownWidth = event.xconfigure.width;
      shownHeight = event.xconfigure.height;
    } else if (event.type == DestroyNotify && event.xdestroywindow.window == window) {
      gone = true;
    } else if (event.type == ClientMessage && ownWindow &&
               Atom(event.xclient.data.l[0]) == deleteWindow) {
      gone = true;
    }
  }
  *width = shownWidth;
  *height = shownHeight;
  return !gone;
}

void SaverSwapBuffers() {
  if (pacer.WaitsForClock()) SleepUntil(pacer.SwapDeadline());
  if (doubleBuffered)
    glXSwapBuffers(display, window);
  else
    glFlush();
  pacer.Swapped(PacingClockNow());
}

void SaverCloseWindow() {
  if (!display) return;
  if (context) {
    glXMakeCurrent(display, None, nullptr);
    glXDestroyContext(display, context);
    context = nullptr;
  }
  if (ownWindow && !gone) XDestroyWindow(display, window);
  if (ownColormap) XFreeColormap(display, ownColormap);
  ownWindow = false;
  ownColormap = 0;
  XCloseDisplay(display);
  display = nullptr;
  window = 0;
}

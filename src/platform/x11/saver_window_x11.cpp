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
#include <vector>

#include "platform/platform_common.h"
#include "platform/saver_window.h"
#include "scene/screen_space.h"
#include "shell/window_names.h"
#include "window_icon.h"

namespace {

// Everything the hack's drawable keeps between calls, in one record.
struct SaverWindowState {
  Display* display = nullptr;
  Window window = 0;
  bool ownWindow = false;  // made by the hack (-window), not the host's
  Colormap ownColormap = 0;
  GLXContext context = nullptr;
  bool doubleBuffered = false;
  Atom deleteWindow = 0;
  bool gone = false;  // the window has been destroyed or closed
  int shownWidth = 0, shownHeight = 0;
  FramePacer pacer{};
};
SaverWindowState saver;

// The host may destroy its window at any moment, between two of our requests: an error about it
// means it has gone. Xlib's default answer to any error would end the process.
int NoteError(Display*, XErrorEvent* event) {
  if (event->resourceid == saver.window) saver.gone = true;
  return 0;
}

// The refresh rate RandR reports for the screen; 0 when it does not say (the policy assumes 60).
double ScreenRefreshHz() {
  int eventBase = 0, errorBase = 0;
  if (!XRRQueryExtension(saver.display, &eventBase, &errorBase)) return 0;
  XRRScreenConfiguration* config =
      XRRGetScreenInfo(saver.display, DefaultRootWindow(saver.display));
  if (!config) return 0;
  double hz = XRRConfigCurrentRate(config);
  XRRFreeScreenConfigInfo(config);
  return hz;
}

// GLX_EXT_swap_control, else GLX_MESA_swap_control; false when neither is offered.
bool SetSwapInterval(int interval) {
  const char* extensions = glXQueryExtensionsString(saver.display, DefaultScreen(saver.display));
  if (!extensions) return false;
  if (std::strstr(extensions, "GLX_EXT_swap_control")) {
    auto set = reinterpret_cast<void (*)(Display*, GLXDrawable, int)>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")));
    if (!set) return false;
    set(saver.display, saver.window, interval);
    return true;
  }
  if (std::strstr(extensions, "GLX_MESA_swap_control")) {
    auto set = reinterpret_cast<int (*)(unsigned)>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA")));
    return set && set(unsigned(interval)) == 0;
  }
  return false;
}

// The generator's icon as _NET_WM_ICON: its width, its height, then each pixel as 0xAARRGGBB,
// every value in a long, as Xlib passes 32-bit properties.
void GiveIcon(Window made) {
  std::vector<unsigned long> icon = {kWindowIconSize, kWindowIconSize};
  icon.insert(icon.end(), std::begin(kWindowIconPixels), std::end(kWindowIconPixels));
  Atom name = XInternAtom(saver.display, "_NET_WM_ICON", False);
  XChangeProperty(saver.display, made, name, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(icon.data()), int(icon.size()));
}

// A window for trying the hack: decorated by the window manager, closable, titled and classed
// as the intro's window.
Window MakeOwnWindow() {
  int attributes[] = {
      GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 5,   GLX_GREEN_SIZE, 5, GLX_BLUE_SIZE,
      5,        GLX_DEPTH_SIZE,   16,           None};
  XVisualInfo* visual = glXChooseVisual(saver.display, DefaultScreen(saver.display), attributes);
  if (!visual) return 0;
  Window root = RootWindow(saver.display, visual->screen);
  saver.ownColormap = XCreateColormap(saver.display, root, visual->visual, AllocNone);
  XSetWindowAttributes set{};
  set.colormap = saver.ownColormap;
  set.background_pixel = BlackPixel(saver.display, visual->screen);
  set.border_pixel = 0;
  Window made =
      XCreateWindow(saver.display, root, 0, 0, kScreenWidth, kScreenHeight, 0, visual->depth,
                    InputOutput, visual->visual, CWColormap | CWBackPixel | CWBorderPixel, &set);
  XFree(visual);
  XStoreName(saver.display, made, kWindowTitle);
  XClassHint hint{const_cast<char*>("keldrovan-screensaver"), const_cast<char*>(kWindowClassName)};
  XSetClassHint(saver.display, made, &hint);
  GiveIcon(made);
  saver.deleteWindow = XInternAtom(saver.display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(saver.display, made, &saver.deleteWindow, 1);
  XMapWindow(saver.display, made);
  saver.ownWindow = true;
  return made;
}

// A context for the window's own visual, as the host made it.
bool MakeContext(const XWindowAttributes& attributes, std::string* error) {
  XVisualInfo wanted{};
  wanted.visualid = XVisualIDFromVisual(attributes.visual);
  int count = 0;
  XVisualInfo* visual = XGetVisualInfo(saver.display, VisualIDMask, &wanted, &count);
  int usesGl = 0, doubles = 0;
  if (visual && glXGetConfig(saver.display, visual, GLX_USE_GL, &usesGl) == 0 && usesGl) {
    glXGetConfig(saver.display, visual, GLX_DOUBLEBUFFER, &doubles);
    saver.context = glXCreateContext(saver.display, visual, nullptr, True);
  }
  if (visual) XFree(visual);
  saver.doubleBuffered = doubles != 0;
  if (!saver.context) {
    char text[96];
    std::snprintf(text, sizeof text, "the visual 0x%lx of window 0x%lx has no OpenGL",
                  wanted.visualid, saver.window);
    *error = text;
    return false;
  }
  if (!glXMakeCurrent(saver.display, saver.window, saver.context)) {
    *error = "the OpenGL context cannot be made current on the window";
    return false;
  }
  return true;
}

}  // namespace

bool SaverOpenWindow(SaverPlace place, unsigned long hostWindow, int* width, int* height,
                     std::string* error) {
  saver.display = XOpenDisplay(nullptr);
  if (!saver.display) {
    *error = std::string("cannot open display '") + XDisplayName(nullptr) + "'";
    return false;
  }
  XSetErrorHandler(NoteError);
  saver.gone = false;
  if (place == SaverPlace::kHostWindow) saver.window = hostWindow;
  if (place == SaverPlace::kRoot) saver.window = DefaultRootWindow(saver.display);
  if (place == SaverPlace::kOwnWindow) saver.window = MakeOwnWindow();
  XWindowAttributes attributes{};
  if (!saver.window || !XGetWindowAttributes(saver.display, saver.window, &attributes) ||
      saver.gone) {
    char text[64];
    std::snprintf(text, sizeof text, "no window 0x%lx on the display", hostWindow);
    *error = place == SaverPlace::kHostWindow ? text : "cannot make a window with OpenGL";
    return false;
  }
  // An InputOnly window takes events but shows nothing: the hack would draw into the void.
  if (attributes.c_class == InputOnly) {
    char text[96];
    std::snprintf(text, sizeof text, "window 0x%lx is InputOnly: nothing drawn in it can show",
                  saver.window);
    *error = text;
    return false;
  }
  if (!MakeContext(attributes, error)) return false;
  XSelectInput(saver.display, saver.window, StructureNotifyMask);
  saver.shownWidth = *width = attributes.width;
  saver.shownHeight = *height = attributes.height;

  int interval = saver.pacer.Plan(ScreenRefreshHz());
  bool accepted = SetSwapInterval(interval);
  saver.pacer.Start(accepted, PacingClockNow());
  return true;
}

bool SaverWatchWindow(int* width, int* height) {
  while (!saver.gone && XPending(saver.display)) {
    XEvent event;
    XNextEvent(saver.display, &event);
    if (event.type == ConfigureNotify && event.xconfigure.window == saver.window) {
      saver.shownWidth = event.xconfigure.width;
      saver.shownHeight = event.xconfigure.height;
    } else if (event.type == DestroyNotify && event.xdestroywindow.window == saver.window) {
      saver.gone = true;
    } else if (event.type == ClientMessage && saver.ownWindow &&
               Atom(event.xclient.data.l[0]) == saver.deleteWindow) {
      saver.gone = true;
    }
  }
  *width = saver.shownWidth;
  *height = saver.shownHeight;
  return !saver.gone;
}

void SaverSwapBuffers() {
  if (saver.pacer.WaitsForClock()) SleepUntil(saver.pacer.SwapDeadline());
  if (saver.doubleBuffered)
    glXSwapBuffers(saver.display, saver.window);
  else
    glFlush();
  saver.pacer.Swapped(PacingClockNow());
}

void SaverCloseWindow() {
  if (!saver.display) return;
  if (saver.context) {
    glXMakeCurrent(saver.display, None, nullptr);
    glXDestroyContext(saver.display, saver.context);
    saver.context = nullptr;
  }
  if (saver.ownWindow && !saver.gone) XDestroyWindow(saver.display, saver.window);
  if (saver.ownColormap) XFreeColormap(saver.display, saver.ownColormap);
  saver.ownWindow = false;
  saver.ownColormap = 0;
  XCloseDisplay(saver.display);
  saver.display = nullptr;
  saver.window = 0;
}

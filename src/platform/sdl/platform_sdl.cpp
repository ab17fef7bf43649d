// platform_sdl.cpp -- the system services of platform.h on SDL2 (Linux and the web): one window
// at a time, its GL context, the event queue turned into window messages, message boxes and paced
// buffer swaps.
#include <SDL.h>
#ifndef __EMSCRIPTEN__
#include <dlfcn.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/platform_common.h"
#include "platform/sdl/desktop_mode_keeper.h"
#include "platform/sdl/sdl_message_box.h"
#include "platform/sdl/sdl_window_icon.h"
#include "platform/sdl/termination.h"
#include "platform/sdl/wayland_seat.h"
#include "platform/sdl/x11_display.h"
#include "platform/sdl/xwayland_probe.h"

struct PlatformInstance {
  int unused;
};

namespace {

// What desktops show for the program besides its title: in mixers, and the Wayland app id, the
// id of its menu entry, by which compositors find the entry's name and icon for the window.
constexpr const char* kProgramName = "Keldrovan";
constexpr const char* kAppId = KELDROVAN_APP_ID;

// Everything the port keeps between calls, in one record.
struct SdlPortState {
  PlatformInstance instance;
  WindowProc windowProc = nullptr;
  bool classRegistered = false;
  // The video system, once started, stays up until the process ends: starting it again on every
  // mode switch would open a new display connection and load the GL driver anew each time, and
  // the system libraries do not give all of that memory back.
  bool videoStarted = false;
  // The display drivers SDL may try, as ChooseDisplayDrivers picked them.
  char displayDrivers[256] = "";

  // The mode of the screen space's size found by PlatformChangeDisplayMode, used by the next
  // fullscreen window.
  SDL_DisplayMode fullscreenMode{};
  bool haveFullscreenMode = false;

  // The display the next window goes to (SDL's index): at the start the one asked for
  // (KELDROVAN_DISPLAY) or SDL's first, which is the primary monitor where the system names one
  // (RandR's primary output on X11); after a window, the one that held most of it.
  int display = 0;

  // The one window, and whether the application has been told it is minimised.
  SDL_Window* currentWindow = nullptr;
  bool minimised = false;

  bool quitPosted = false;
  int quitCode = 0;
  // A termination request goes to the loop once, as a close request.
  bool terminationPassedOn = false;

  int cursorCount = 0;

  // The pace of the frames: 60 steps a second on any display, the refresh rate followed (a
  // window moved to another monitor, or a page whose display's rate is measured).
  PacedSwaps pacing{};
  // On an X server of its own (not Xwayland) the rate is RandR's, read again when RandR
  // announces a change of a monitor's mode, for a new window, or when the window is on another
  // display: SDL keeps the rates it read at its start.
  bool ratesFromRandr = false;
  bool rateToReadAgain = true;
  int rateDisplay = -1;
  double monitorHz = 0;
};

SdlPortState port;

// For the tests of the real program: a library preloaded into it that defines KeldrovanFrameStep
// hears, before each swap, which step of the animation the frame shows (counted from the start,
// the steps taken without drawing included). Looked up once; the page has no such library.
void TellFrameStep(unsigned long long step) {
#ifndef __EMSCRIPTEN__
  using Listener = void (*)(unsigned long long);
  static Listener listener = reinterpret_cast<Listener>(dlsym(RTLD_DEFAULT, "KeldrovanFrameStep"));
  if (listener) listener(step);
#else
  (void)step;
#endif
}

SDL_Window* AsSdl(PlatformWindow* window) {
  return reinterpret_cast<SDL_Window*>(window);
}
SDL_Window* AsSdl(PlatformDC* dc) {
  return reinterpret_cast<SDL_Window*>(dc);
}
PlatformWindow* AsPlatform(SDL_Window* window) {
  return reinterpret_cast<PlatformWindow*>(window);
}

// The window procedure's code of a key the intro reads (platform.h); -1 for every other key,
// which is not posted at all.
int PlatformKeyOf(SDL_Keycode key) {
  switch (key) {
    case SDLK_ESCAPE:
      return kKeyEscape;
    case SDLK_F1:
      return kKeyF1;
  }
  return -1;
}

uintptr_t ActivationParam(bool active) {
  return (uintptr_t(port.minimised ? 1 : 0) << 16) | (active ? 1 : 0);
}

// Fills a message from one SDL event; false for events the intro has no message for.
bool Translate(const SDL_Event& event, PlatformMessage* msg) {
  *msg = PlatformMessage{AsPlatform(port.currentWindow), 0, 0, 0};
  switch (event.type) {
    case SDL_QUIT:  // SDL's own quit request (its signal handlers, where ours are not in place)
      msg->message = kMsgClose;
      return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      int key = PlatformKeyOf(event.key.keysym.sym);
      if (key < 0) return false;
      msg->message = event.type == SDL_KEYDOWN ? kMsgKeyDown : kMsgKeyUp;
      msg->wParam = uintptr_t(key);
      return true;
    }
    case SDL_WINDOWEVENT:
      break;
    default:
      return false;
  }
  // Events still queued for a window that has gone since (a mode switch) mean nothing now.
  if (!port.currentWindow || event.window.windowID != SDL_GetWindowID(port.currentWindow))
    return false;
  switch (event.window.event) {
    case SDL_WINDOWEVENT_MINIMIZED:
      port.minimised = true;
      msg->message = kMsgActivate;
      msg->wParam = ActivationParam(false);
      return true;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
      port.minimised = false;
      msg->message = kMsgActivate;
      msg->wParam = ActivationParam(true);
      return true;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
      msg->message = kMsgActivate;
      msg->wParam = ActivationParam(event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED);
      return true;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      int width = 0, height = 0;
      SDL_GL_GetDrawableSize(port.currentWindow, &width, &height);
      msg->message = kMsgSize;
      msg->lParam = intptr_t((width & 0xFFFF) | ((height & 0xFFFF) << 16));
      return true;
    }
    case SDL_WINDOWEVENT_CLOSE:
      msg->message = kMsgClose;
      return true;
  }
  return false;
}

// The refresh rate SDL read for the window's display: the fullscreen mode's, or the desktop's
// for a window and for a fullscreen window at the desktop's resolution. 0 when SDL does not know.
int SdlRefreshRate(SDL_Window* window, int display) {
  SDL_DisplayMode mode{};
  Uint32 flags = SDL_GetWindowFlags(window);
  bool fullscreen = (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN;
  int got = fullscreen ? SDL_GetWindowDisplayMode(window, &mode)
                       : SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &mode);
  return got == 0 ? mode.refresh_rate : 0;
}

// The refresh rate the window's frames are shown at now; 0 when nobody knows.
double WindowRefreshRate(SDL_Window* window) {
  int display = SDL_GetWindowDisplayIndex(window);
  bool announced = port.ratesFromRandr && MonitorModesChanged();
  if (port.ratesFromRandr && (announced || port.rateToReadAgain || display != port.rateDisplay)) {
    SDL_Rect bounds{};
    SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds);
    port.monitorHz = MonitorRefreshRateAt(bounds.x, bounds.y);
    port.rateToReadAgain = false;
    port.rateDisplay = display;
  }
  if (port.ratesFromRandr && port.monitorHz > 0) return port.monitorHz;
  return SdlRefreshRate(window, display);
}

// The display that holds the largest part of the window, its frame included.
int DisplayHoldingMostOf(SDL_Window* window) {
  int x = 0, y = 0, width = 0, height = 0, top = 0, left = 0, bottom = 0, right = 0;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &width, &height);
  SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right);
  SDL_Rect frame{x - left, y - top, width + left + right, height + top + bottom};
  int best = SDL_GetWindowDisplayIndex(window);
  long long bestArea = 0;
  for (int display = 0; display < SDL_GetNumVideoDisplays(); ++display) {
    SDL_Rect bounds{}, overlap{};
    if (SDL_GetDisplayBounds(display, &bounds) != 0 ||
        !SDL_IntersectRect(&frame, &bounds, &overlap))
      continue;
    long long area = (long long)overlap.w * overlap.h;
    if (area > bestArea) {
      bestArea = area;
      best = display;
    }
  }
  return best < 0 ? 0 : best;
}

// The display the next window goes to, while it is there (a monitor may have gone since).
int TargetDisplay() {
  return port.display < SDL_GetNumVideoDisplays() ? port.display : 0;
}

bool RequestSwapInterval(int interval) {
  return SDL_GL_SetSwapInterval(interval) == 0;
}

// The window class name is what X11 window managers group and match windows by (WM_CLASS);
// mixers and Wayland compositors show the program's own name.
void NameTheProgram(const char* className) {
  SDL_SetHint(SDL_HINT_APP_NAME, kProgramName);
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, kProgramName);
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, kProgramName);
  setenv("SDL_VIDEO_X11_WMCLASS", className, 0);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", kAppId, 0);  // the Wayland app id
}

// With nothing to show on, SDL would fall back to a driver that draws into memory and the intro
// would run unseen. Unless a driver was asked for, only drivers that show something are tried,
// so that a start without a display fails, with SDL's reason. Fills `drivers` with the list.
void ListDisplayDrivers(char* drivers, size_t room) {
  drivers[0] = '\0';
  if (const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER)) {
    SDL_strlcpy(drivers, asked, room);
    return;
  }
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* name = SDL_GetVideoDriver(i);
    if (!name || !std::strcmp(name, "offscreen") || !std::strcmp(name, "dummy") ||
        !std::strcmp(name, "evdev"))
      continue;
    if (drivers[0]) SDL_strlcat(drivers, ",", room);
    SDL_strlcat(drivers, name, room);
  }
}

// Takes "wayland" out of a comma-separated driver list.
void DropWayland(char* drivers, size_t room) {
  char kept[256] = "";
  char* rest = drivers;
  while (char* name = SDL_strtokr(rest, ",", &rest)) {
    if (!SDL_strcasecmp(name, "wayland")) continue;
    if (kept[0]) SDL_strlcat(kept, ",", sizeof kept);
    SDL_strlcat(kept, name, sizeof kept);
  }
  SDL_strlcpy(drivers, kept, room);
}

// Picks the drivers SDL may try. SDL's Wayland driver crashes on a compositor without a seat,
// so there it is left out: another driver (X11 through Xwayland) may still show the intro, and
// when none is left the start fails with the reason. False when no driver is left.
bool ChooseDisplayDrivers() {
  char* drivers = port.displayDrivers;
  ListDisplayDrivers(drivers, sizeof port.displayDrivers);
  if (!SDL_strcasestr(drivers, "wayland") || !WaylandCompositorLacksSeat()) {
    if (drivers[0]) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers);
    return true;
  }
  DropWayland(drivers, sizeof port.displayDrivers);
  std::fprintf(stderr,
               "video: the Wayland compositor has no seat (no keyboard or pointer), which SDL's "
               "Wayland driver cannot start without\n");
  if (!drivers[0]) return false;
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers, SDL_HINT_OVERRIDE);
  return true;
}

}  // namespace

// SDL reads its drivers and its signal handling from the environment when it starts them.
void PlatformUseOffscreenDisplay() {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
}

void PlatformUseSilentSound() {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

void PlatformLeaveSignalsToProgram() {
  setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1);
}

// The first call of every start-up: from here on no termination request is lost.
PlatformInstance* PlatformStartInstance() {
  CatchTermination();
  return &port.instance;
}

namespace {

// Starts the video system once, with the hints SDL reads as it starts.
bool StartVideo() {
  if (port.videoStarted) return true;
  // Only a close request of our own ends the loop, never SDL's own idea of the last window.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
  // Client-side decorations crash when a GL window is destroyed and a second one made, which
  // every mode switch does. Without them a compositor that draws none shows the window bare: it
  // still takes F1 and Escape, and moves with the compositor's own binding (Super+drag).
  SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
  // SDL puts the pointer back after a fullscreen change; on Wayland, with the cursor hidden, it
  // would lock the pointer into the window for good to fake that move. The intro never needs it.
  SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_EMULATE_MOUSE_WARP, "0");
  if (!ChooseDisplayDrivers()) return false;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "video: %s\n", SDL_GetError());
    return false;
  }
  port.videoStarted = true;
  const char* driver = SDL_GetCurrentVideoDriver();
  port.ratesFromRandr =
      driver && !std::strcmp(driver, "x11") && !ServedByXwayland() && WatchMonitorModes();
  return true;
}

// "  1: DUMMY0, 1920x1080 at (0, 0)" for each display, on standard error.
void ListDisplays() {
  for (int display = 0; display < SDL_GetNumVideoDisplays(); ++display) {
    SDL_Rect bounds{};
    SDL_GetDisplayBounds(display, &bounds);
    const char* name = SDL_GetDisplayName(display);
    std::fprintf(stderr, "  %d: %s, %dx%d at (%d, %d)\n", display, name ? name : "(no name)",
                 bounds.w, bounds.h, bounds.x, bounds.y);
  }
}

}  // namespace

bool PlatformStartOnDisplay(int display) {
  if (!StartVideo()) return false;
  if (display >= 0 && display < SDL_GetNumVideoDisplays()) {
    port.display = display;
    return true;
  }
  std::fprintf(stderr, "keldrovan: KELDROVAN_DISPLAY=%d names no display; the displays are:\n",
               display);
  ListDisplays();
  return false;
}

bool PlatformRegisterClass(PlatformInstance*, const char* className, WindowProc proc) {
  if (StepFails(kStepRegisterClass)) return false;
  NameTheProgram(className);
  if (!StartVideo()) return false;
  port.classRegistered = true;
  port.windowProc = proc;
  return true;
}

void PlatformShutdown() {
  StopDesktopModeKeeper();
  StopWatchingMonitorModes();
  if (!port.videoStarted) return;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  port.videoStarted = false;
}

bool PlatformUnregisterClass(PlatformInstance*, const char*) {
  if (!port.classRegistered) return false;
  port.classRegistered = false;
  port.windowProc = nullptr;
  return true;
}

namespace {

// Of the display's modes of the given size, those of the wanted colour depth if there are any,
// else all of them: current displays rarely offer 16-bit modes. Returns how many were found.
int ModesOfSize(int width, int height, int bits, SDL_DisplayMode* modes, int room) {
  int found = 0;
  bool wantedDepth = false;
  int display = TargetDisplay();
  for (int i = 0; i < SDL_GetNumDisplayModes(display) && found < room; ++i) {
    SDL_DisplayMode mode{};
    if (SDL_GetDisplayMode(display, i, &mode) != 0 || mode.w != width || mode.h != height) continue;
    bool depth = int(SDL_BITSPERPIXEL(mode.format)) == bits;
    if (depth && !wantedDepth) found = 0;  // the first of the wanted depth drops the others
    wantedDepth = wantedDepth || depth;
    if (depth == wantedDepth) modes[found++] = mode;
  }
  return found;
}

}  // namespace

// Wayland compositors, Xwayland included, give a client no real mode: they scale its surface.
bool PlatformModeChangeIsEmulated() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) return false;
  if (!std::strcmp(driver, "wayland")) return true;
  return !std::strcmp(driver, "x11") && ServedByXwayland();
}

bool PlatformChangeDisplayMode(int width, int height, int bits) {
  constexpr int kRoom = 64;
  SDL_DisplayMode modes[kRoom];
  double rates[kRoom];
  int count = ModesOfSize(width, height, bits, modes, kRoom);
  for (int i = 0; i < count; ++i) rates[i] = modes[i].refresh_rate;
  SDL_DisplayMode desktop{};
  double desktopHz =
      SDL_GetDesktopDisplayMode(TargetDisplay(), &desktop) == 0 ? desktop.refresh_rate : 0;
  int chosen = ChooseRefreshRate(rates, count, desktopHz);
  port.haveFullscreenMode = chosen >= 0;
  if (port.haveFullscreenMode) port.fullscreenMode = modes[chosen];
  // On X11 nothing gives the desktop its mode back if the intro dies in fullscreen: a keeper
  // of our own does. Wayland compositors drop the mode with the window.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (port.haveFullscreenMode && driver && !std::strcmp(driver, "x11")) StartDesktopModeKeeper();
  return port.haveFullscreenMode;
}

// SDL gives the desktop mode back when the fullscreen window goes (PlatformDestroyWindow tells
// the keeper then); with no window made, the mode was never changed.
void PlatformRestoreDisplayMode() {
  port.haveFullscreenMode = false;
  if (!port.currentWindow) StopDesktopModeKeeper();
}

bool PlatformChoosePixelFormat(const PixelFormat& format) {
  if (StepFails(kStepChoosePixelFormat)) return false;
  bool deep = format.colorBits != 16;
  return SDL_GL_SetAttribute(SDL_GL_RED_SIZE, deep ? 8 : 5) == 0 &&
         SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, deep ? 8 : 6) == 0 &&
         SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, deep ? 8 : 5) == 0 &&
         SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, format.alphaBits) == 0 &&
         SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, format.depthBits) == 0 &&
         SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0) == 0 &&
         SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, format.doubleBuffer ? 1 : 0) == 0;
}

PlatformWindow* PlatformCreateWindow(PlatformInstance*, const char*, const char* title, int width,
                                     int height, bool fullscreen) {
  if (StepFails(kStepCreateWindow)) return nullptr;
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
  // At the desktop's resolution the drawable has the output's real pixels, also where the
  // desktop is scaled (a Wayland output of scale 2), so that the frame is scaled only once.
  Uint32 desktop = SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_ALLOW_HIGHDPI;
  if (fullscreen) flags |= port.haveFullscreenMode ? Uint32(SDL_WINDOW_FULLSCREEN) : desktop;
  if (!fullscreen) flags |= SDL_WINDOW_RESIZABLE;
  // Fullscreen covers the target display; a window starts at its top-left corner.
  int display = TargetDisplay();
  SDL_Rect bounds{};
  SDL_GetDisplayBounds(display, &bounds);
  int x = fullscreen ? int(SDL_WINDOWPOS_UNDEFINED_DISPLAY(display)) : bounds.x;
  int y = fullscreen ? int(SDL_WINDOWPOS_UNDEFINED_DISPLAY(display)) : bounds.y;
  SDL_Window* window = SDL_CreateWindow(title, x, y, width, height, flags);
  if (!window) {
    std::fprintf(stderr, "window: %s\n", SDL_GetError());
    return nullptr;
  }
  if (fullscreen && port.haveFullscreenMode) SDL_SetWindowDisplayMode(window, &port.fullscreenMode);
  GiveWindowIcon(window);
  port.currentWindow = window;
  port.minimised = false;
  return AsPlatform(window);
}

bool PlatformDestroyWindow(PlatformWindow* window) {
  if (!window) return false;
  if (AsSdl(window) == port.currentWindow) port.currentWindow = nullptr;
  // The next fullscreen goes where the user has put the window.
  if (!(SDL_GetWindowFlags(AsSdl(window)) & SDL_WINDOW_FULLSCREEN))
    port.display = DisplayHoldingMostOf(AsSdl(window));
  SDL_DestroyWindow(AsSdl(window));
  StopDesktopModeKeeper();  // the desktop has its mode back
  return true;
}

// A fullscreen window at a chosen mode changes the mode as it is shown. SDL takes a fullscreen
// window to have the display's size at once; without a window manager it is given it here.
void PlatformShowWindow(PlatformWindow* window) {
  SDL_ShowWindow(AsSdl(window));
  SDL_RaiseWindow(AsSdl(window));
  SDL_SetWindowInputFocus(AsSdl(window));  // no window manager may be there to give it focus
  Uint32 flags = SDL_GetWindowFlags(AsSdl(window));
  if ((flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN) TellKeeperModeChanged();
  SDL_Rect bounds{};
  if ((flags & SDL_WINDOW_FULLSCREEN) &&
      SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(AsSdl(window)), &bounds) == 0)
    CoverDisplayWithoutWindowManager(AsSdl(window), bounds);
}

// An SDL window is its own drawable.
PlatformDC* PlatformGetDC(PlatformWindow* window) {
  if (StepFails(kStepGetDC)) return nullptr;
  return reinterpret_cast<PlatformDC*>(window);
}

void PlatformGetDrawableSize(PlatformDC* dc, int* width, int* height) {
  SDL_GL_GetDrawableSize(AsSdl(dc), width, height);
}

bool PlatformReleaseDC(PlatformWindow* window, PlatformDC* dc) {
  return window && reinterpret_cast<PlatformWindow*>(dc) == window;
}

PlatformContext* PlatformCreateContext(PlatformDC* dc) {
  if (StepFails(kStepCreateContext)) return nullptr;
  SDL_GLContext context = SDL_GL_CreateContext(AsSdl(dc));
  if (!context) std::fprintf(stderr, "context: %s\n", SDL_GetError());
  return static_cast<PlatformContext*>(context);
}

bool PlatformMakeCurrent(PlatformDC* dc, PlatformContext* context) {
  if (context && StepFails(kStepMakeCurrent)) return false;
  if (SDL_GL_MakeCurrent(AsSdl(dc), static_cast<SDL_GLContext>(context)) != 0) return false;
  if (context) {
    port.rateToReadAgain = true;  // another window, perhaps on another monitor
    port.pacing.Start(WindowRefreshRate(AsSdl(dc)), RequestSwapInterval);
  }
  return true;
}

bool PlatformDeleteContext(PlatformContext* context) {
  if (!context) return false;
  SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
  return true;
}

bool PlatformCheckPixelFormat(PlatformDC*, const PixelFormat& format) {
  if (StepFails(kStepCheckPixelFormat)) return false;
  int red = 0, green = 0, blue = 0, depth = 0;
  SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &red);
  SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &green);
  SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &blue);
  SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
  return red + green + blue >= format.colorBits && depth >= format.depthBits;
}

void PlatformSwapBuffers(PlatformDC* dc) {
  port.pacing.BeforeSwap(WindowRefreshRate(AsSdl(dc)));
  TellFrameStep(port.pacing.steps);
  SDL_GL_SwapWindow(AsSdl(dc));
  port.pacing.AfterSwap();
}

int PlatformStepsToSkip() {
  return int(port.pacing.StepsToSkip());
}

bool PlatformPeekMessage(PlatformMessage* message) {
  if (port.quitPosted) {
    port.quitPosted = false;
    *message = PlatformMessage{nullptr, kMsgQuit, uintptr_t(port.quitCode), 0};
    return true;
  }
  if (TerminationRequested() && !port.terminationPassedOn) {
    port.terminationPassedOn = true;
    *message = PlatformMessage{AsPlatform(port.currentWindow), kMsgClose, 0, 0};
    return true;
  }
  SDL_Event event;
  while (SDL_PollEvent(&event))
    if (Translate(event, message)) return true;
  RunIdleHook();
  return false;
}

intptr_t PlatformDispatchMessage(const PlatformMessage& message) {
  if (!port.windowProc) return 0;
  return port.windowProc(message.window, message.message, message.wParam, message.lParam);
}

intptr_t PlatformDefWindowProc(PlatformWindow*, uint32_t, uintptr_t, intptr_t) {
  return 0;
}

void PlatformPostQuitMessage(int exitCode) {
  port.quitPosted = true;
  port.quitCode = exitCode;
}

int PlatformShowCursor(bool show) {
  port.cursorCount += show ? 1 : -1;
  if (port.videoStarted) SDL_ShowCursor(port.cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return port.cursorCount;
}

PlatformBoxAnswer PlatformMessageBox(const char* text, const char* caption,
                                     PlatformBoxStyle style) {
  EchoBoxText(text);

  const SDL_MessageBoxButtonData okButton[] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kAnswerOk,
       "OK"}};
  const SDL_MessageBoxButtonData yesNoButtons[] = {
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kAnswerNo, "No"},
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kAnswerYes, "Yes"}};
  bool question = style == kBoxYesNo;
  SDL_MessageBoxData box{};
  box.flags = style == kBoxOkInfo ? SDL_MESSAGEBOX_INFORMATION : 0;
  box.title = caption;
  box.message = text;
  box.numbuttons = question ? 2 : 1;
  box.buttons = question ? yesNoButtons : okButton;

  int pressed = -1;
  if (!ShowSdlMessageBox(box, &pressed) || pressed < 0) return question ? kAnswerNo : kAnswerOk;
  return PlatformBoxAnswer(pressed);
}

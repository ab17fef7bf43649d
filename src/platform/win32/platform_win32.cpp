// platform_win32.cpp -- the system services of platform.h on the Windows API: the window class
// and its window procedure, the fullscreen display mode, the WGL pixel format and context, the
// message queue, message boxes and paced buffer swaps.
#include <windows.h>
// after windows.h, which it needs
#include <mmsystem.h>

#include <cstdio>

#include "platform/platform.h"
#include "platform/platform_common.h"
#include "platform/screen_saver.h"
#include "platform/win32/resource_ids.h"
#include "platform/win32/silent_sound.h"

namespace {

// A system message as the window procedure was given it.
struct RawMessage {
  HWND hWnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Everything the port keeps between calls, in one record.
struct Win32PortState {
  WindowProc windowProc = nullptr;

  // The framebuffer asked for by PlatformChoosePixelFormat, set on the window's DC in
  // PlatformGetDC.
  PIXELFORMATDESCRIPTOR wantedFormat{};

  // The monitor the next fullscreen window goes to, by its device name ("\\.\DISPLAY2"): at the
  // start the primary one or the one KELDROVAN_DISPLAY names, after a window the one that holds
  // most of it. Empty: the primary monitor.
  char monitor[CCHDEVICENAME] = "";

  // Whether the display mode was changed, so that only a change of ours is undone, the monitor
  // it was changed on (no other changes), and the mode it was changed to, taken again when the
  // user comes back to the fullscreen window.
  bool modeChanged = false;
  char modeMonitor[CCHDEVICENAME] = "";
  DEVMODEA introMode{};
  // That monitor's own mode and place before the change, given back as they were: the registry's
  // settings (what a null mode restores) need not be what the monitor showed (Wine, a setting
  // changed and not saved).
  DEVMODEA monitorMode{};
  // The user switched away from the fullscreen window: the desktop has its own mode back.
  bool awayFromMode = false;

  // The message taken by PlatformPeekMessage, dispatched by PlatformDispatchMessage.
  MSG peeked{};
  bool havePeeked = false;

  // The system message the window procedure is handling, for PlatformDefWindowProc.
  RawMessage current{};

  // A screen saver's preview: the fullscreen window is made inside this window of another
  // program (PlatformPreviewIn), and ends when it goes.
  HWND previewParent = nullptr;
  bool preview = false;  // asked for, even with a handle that is no window

  // The pace of the frames: 60 steps a second on any display, the refresh rate followed.
  PacedSwaps pacing{};
  // The monitor whose rate was read last, and whether a display change (WM_DISPLAYCHANGE) may
  // have given it another since: the rate is read again only then.
  HMONITOR rateMonitor = nullptr;
  bool displayChanged = false;
  int monitorHz = 0;
  bool timerFine = false;  // the system timer's resolution is 1 ms for the pacer's waits
};

Win32PortState port;

HWND AsHwnd(PlatformWindow* window) {
  return reinterpret_cast<HWND>(window);
}
HDC AsHdc(PlatformDC* dc) {
  return reinterpret_cast<HDC>(dc);
}
HGLRC AsHglrc(PlatformContext* context) {
  return reinterpret_cast<HGLRC>(context);
}
HINSTANCE AsHinstance(PlatformInstance* instance) {
  return reinterpret_cast<HINSTANCE>(instance);
}

// The platform message for a system one; 0 for those the intro has no message for.
uint32_t MessageType(UINT message, WPARAM wParam, uintptr_t* command) {
  switch (message) {
    case WM_ACTIVATE:  // the same layout: low word active flag, high word minimised
      return kMsgActivate;
    case WM_SIZE:
      return kMsgSize;
    case WM_CLOSE:
      return kMsgClose;
    case WM_KEYDOWN:  // virtual-key codes are the platform's key codes
      return kMsgKeyDown;
    case WM_KEYUP:
      return kMsgKeyUp;
    case WM_SYSKEYDOWN:
      return kMsgSysKeyDown;
    case WM_MOUSEMOVE:  // the same layout: low word x, high word y
      return kMsgMouseMove;
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_XBUTTONDOWN:
      return kMsgMouseButton;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
      return kMsgMouseWheel;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are the system's own.
      switch (wParam & 0xFFF0) {
        case SC_SCREENSAVE:
          *command = kCmdScreenSave;
          return kMsgSysCommand;
        case SC_MONITORPOWER:
          *command = kCmdMonitorPower;
          return kMsgSysCommand;
      }
      return 0;
  }
  return 0;
}

// The changed monitor's mode as it was, dynamically and for the session only, like the change.
void RestoreMonitorMode() {
  ChangeDisplaySettingsExA(port.modeMonitor, &port.monitorMode, nullptr, 0, nullptr);
}

// Another window took the focus from the fullscreen intro (Alt+Tab, a click elsewhere): the
// desktop gets its own mode back, and the window is minimised, so that the loop sees a minimised
// window and stops drawing.
void LeaveFullscreenMode(HWND hWnd) {
  port.awayFromMode = true;
  RestoreMonitorMode();
  ShowWindow(hWnd, SW_MINIMIZE);
}

// The user came back to the fullscreen intro: its mode again, and the window as it was.
void ReturnToFullscreenMode(HWND hWnd) {
  port.awayFromMode = false;
  ChangeDisplaySettingsExA(port.modeMonitor, &port.introMode, nullptr, CDS_FULLSCREEN, nullptr);
  ShowWindow(hWnd, SW_RESTORE);
}

// Focus changes of the fullscreen window switch the display mode. The intro is then told the
// state the window is in afterwards: minimised (high word set) after leaving, shown after
// coming back.
WPARAM FollowActivation(HWND hWnd, WPARAM wParam) {
  if (!port.modeChanged) return wParam;
  bool activated = LOWORD(wParam) != WA_INACTIVE;
  if (!activated && !port.awayFromMode) LeaveFullscreenMode(hWnd);
  if (activated && port.awayFromMode) ReturnToFullscreenMode(hWnd);
  return MAKEWPARAM(LOWORD(wParam), IsIconic(hWnd) ? 1 : 0);
}

// The real window procedure: hands the messages the intro knows to its window procedure, the
// rest to the system's default handling.
LRESULT CALLBACK SystemWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ACTIVATE) wParam = FollowActivation(hWnd, wParam);
  if (message == WM_DISPLAYCHANGE) port.displayChanged = true;  // the next swap reads the rate
  uintptr_t command = wParam;
  uint32_t type = MessageType(message, wParam, &command);
  if (type == 0 || !port.windowProc) return DefWindowProcA(hWnd, message, wParam, lParam);
  // Default handling can send further messages to this procedure before it returns.
  RawMessage outer = port.current;
  port.current = RawMessage{hWnd, message, wParam, lParam};
  intptr_t result = port.windowProc(reinterpret_cast<PlatformWindow*>(hWnd), type, command, lParam);
  port.current = outer;
  return result;
}

// The refresh rate a monitor shows now; 0 where the system does not tell (0 and 1
// stand for the hardware's default rate).
int MonitorRefreshRate(HMONITOR monitor) {
  MONITORINFOEXA info{};
  info.cbSize = sizeof info;
  DEVMODEA mode{};
  mode.dmSize = sizeof mode;
  if (!GetMonitorInfoA(monitor, &info) ||
      !EnumDisplaySettingsA(info.szDevice, ENUM_CURRENT_SETTINGS, &mode) ||
      mode.dmDisplayFrequency <= 1)
    return 0;
  return int(mode.dmDisplayFrequency);
}

// The rate the window's frames are shown at. The display's settings are read again only when the
// window is on another monitor or the display has changed (a mode change, a monitor added or taken
// away); every other frame keeps the last rate read, without a question to the display driver.
int WindowRefreshRate(HWND hWnd) {
  HMONITOR monitor = MonitorFromWindow(hWnd, MONITOR_DEFAULTTOPRIMARY);
  if (monitor != port.rateMonitor || port.displayChanged) {
    port.rateMonitor = monitor;
    port.displayChanged = false;
    port.monitorHz = MonitorRefreshRate(monitor);
  }
  return port.monitorHz;
}

// The driver's vsync. Wine accepts any interval and applies none, and so do drivers with vsync
// forced off: the pacer finds that out by itself.
bool RequestSwapInterval(int interval) {
  using SwapIntervalProc = BOOL(WINAPI*)(int);
  // The system hands out every GL entry point as the same untyped function pointer.
  auto setSwapInterval = reinterpret_cast<SwapIntervalProc>(
      reinterpret_cast<void (*)()>(wglGetProcAddress("wglSwapIntervalEXT")));
  return setSwapInterval && setSwapInterval(interval);
}

void StartPacing(HWND hWnd) {
  port.displayChanged = true;  // the mode may have changed since the rate was read
  port.pacing.Start(WindowRefreshRate(hWnd), RequestSwapInterval);
  // Waits by the clock need a timer finer than the system's default of about 16 ms; the finer
  // timer is kept until the process ends, which gives it back.
  if (port.pacing.pacer.on && !port.timerFine)
    port.timerFine = timeBeginPeriod(1) == TIMERR_NOERROR;
}

// The monitors, the primary one first and the others in the system's order; how many there are.
struct MonitorList {
  static constexpr int kRoom = 16;
  MONITORINFOEXA monitors[kRoom];
  int count = 0;
};

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  MonitorList& monitors = *reinterpret_cast<MonitorList*>(list);
  MONITORINFOEXA info{};
  info.cbSize = sizeof info;
  if (monitors.count < MonitorList::kRoom && GetMonitorInfoA(monitor, &info)) {
    int at = monitors.count++;
    // The primary one goes first: the others move up one.
    for (; (info.dwFlags & MONITORINFOF_PRIMARY) && at > 0; --at)
      monitors.monitors[at] = monitors.monitors[at - 1];
    monitors.monitors[at] = info;
  }
  return TRUE;
}

MonitorList ListMonitors() {
  MonitorList list;
  EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&list));
  return list;
}

// The monitor the next window goes to as it is now (its place and size change with its mode):
// the one named, or the primary one when none is or the named one has gone.
MONITORINFOEXA TargetMonitor() {
  MonitorList list = ListMonitors();
  for (int i = 0; i < list.count; ++i)
    if (!lstrcmpiA(list.monitors[i].szDevice, port.monitor)) return list.monitors[i];
  MONITORINFOEXA primary{};
  primary.cbSize = sizeof primary;
  GetMonitorInfoA(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary);
  return primary;
}

bool ChangeMode(const char* monitor, DEVMODEA* mode) {
  mode->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  DEVMODEA before{};
  before.dmSize = sizeof before;
  if (!EnumDisplaySettingsExA(monitor, ENUM_CURRENT_SETTINGS, &before, 0)) return false;
  if (ChangeDisplaySettingsExA(monitor, mode, nullptr, CDS_FULLSCREEN, nullptr) !=
      DISP_CHANGE_SUCCESSFUL)
    return false;
  port.introMode = *mode;
  port.monitorMode = before;
  port.monitorMode.dmFields &= DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_POSITION |
                               DM_DISPLAYFREQUENCY | DM_DISPLAYFLAGS;
  lstrcpynA(port.modeMonitor, monitor, CCHDEVICENAME);
  return true;
}

// The program's own icon from its resources, at the size the system draws it in (at 150 % the
// 48- and 24-pixel pictures). Shared: the system keeps one copy however often the class is
// registered again, and frees it with the program.
HICON LoadIntroIcon(HINSTANCE instance, int widthMetric, int heightMetric) {
  return static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(KELDROVAN_ICON_ID), IMAGE_ICON,
                                       GetSystemMetrics(widthMetric),
                                       GetSystemMetrics(heightMetric), LR_SHARED));
}

}  // namespace

void PlatformUseSilentSound() {
  WaveOutStaySilent();
}

void PlatformPreviewIn(uintptr_t parentWindow) {
  port.previewParent = reinterpret_cast<HWND>(parentWindow);
  port.preview = true;
}

bool PlatformPreviewHostGone() {
  return port.preview && !IsWindow(port.previewParent);
}

PlatformInstance* PlatformStartInstance() {
  return reinterpret_cast<PlatformInstance*>(GetModuleHandleA(nullptr));
}

bool PlatformRegisterClass(PlatformInstance* instance, const char* className, WindowProc proc) {
  if (StepFails(kStepRegisterClass)) return false;
  HINSTANCE hInstance = AsHinstance(instance);
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
  windowClass.lpfnWndProc = SystemWindowProc;
  windowClass.hInstance = hInstance;
  // The icon of the program's resources, as Explorer shows it, for the taskbar, Alt+Tab and
  // the title bar; the system's own one if the resources lack it.
  windowClass.hIcon = LoadIntroIcon(hInstance, SM_CXICON, SM_CYICON);
  windowClass.hIconSm = LoadIntroIcon(hInstance, SM_CXSMICON, SM_CYSMICON);
  if (!windowClass.hIcon) windowClass.hIcon = LoadIcon(nullptr, IDI_WINLOGO);
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.lpszClassName = className;
  if (!RegisterClassExA(&windowClass)) return false;
  port.windowProc = proc;
  return true;
}

bool PlatformUnregisterClass(PlatformInstance* instance, const char* className) {
  if (!UnregisterClassA(className, AsHinstance(instance))) return false;
  port.windowProc = nullptr;
  return true;
}

// Nothing to shut down: the system owns the display.
void PlatformShutdown() {}

// A mode set with CDS_FULLSCREEN is a real one: the monitor or the GPU's scaler shows it.
bool PlatformModeChangeIsEmulated() {
  return false;
}

bool PlatformStartOnDisplay(int display) {
  MonitorList list = ListMonitors();
  if (display >= 0 && display < list.count) {
    lstrcpynA(port.monitor, list.monitors[display].szDevice, CCHDEVICENAME);
    return true;
  }
  std::fprintf(stderr, "keldrovan: KELDROVAN_DISPLAY=%d names no display; the displays are:\n",
               display);
  for (int i = 0; i < list.count; ++i) {
    const RECT& r = list.monitors[i].rcMonitor;
    std::fprintf(stderr, "  %d: %s, %ldx%ld at (%ld, %ld)\n", i, list.monitors[i].szDevice,
                 r.right - r.left, r.bottom - r.top, r.left, r.top);
  }
  return false;
}

// The mode changes on the target monitor alone, by its device name; the others keep theirs.
bool PlatformChangeDisplayMode(int width, int height, int bits) {
  MONITORINFOEXA monitor = TargetMonitor();
  DEVMODEA mode{};
  mode.dmSize = sizeof mode;
  mode.dmPelsWidth = DWORD(width);
  mode.dmPelsHeight = DWORD(height);
  mode.dmBitsPerPel = DWORD(bits);
  port.modeChanged = ChangeMode(monitor.szDevice, &mode);
  // Current displays rarely offer 16-bit modes: another depth of the same size will do.
  DEVMODEA offered{};
  offered.dmSize = sizeof offered;
  for (DWORD i = 0; !port.modeChanged && EnumDisplaySettingsA(monitor.szDevice, i, &offered); ++i) {
    if (offered.dmPelsWidth == mode.dmPelsWidth && offered.dmPelsHeight == mode.dmPelsHeight)
      port.modeChanged = ChangeMode(monitor.szDevice, &offered);
  }
  return port.modeChanged;
}

void PlatformRestoreDisplayMode() {
  if (port.modeChanged) RestoreMonitorMode();
  port.modeChanged = false;
  port.awayFromMode = false;
}

// Only remembered here: the format is chosen for the window's own DC once it has one.
bool PlatformChoosePixelFormat(const PixelFormat& format) {
  if (StepFails(kStepChoosePixelFormat)) return false;
  port.wantedFormat = PIXELFORMATDESCRIPTOR{};
  port.wantedFormat.nSize = sizeof port.wantedFormat;
  port.wantedFormat.nVersion = 1;
  port.wantedFormat.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
  if (format.doubleBuffer) port.wantedFormat.dwFlags |= PFD_DOUBLEBUFFER;
  port.wantedFormat.iPixelType = PFD_TYPE_RGBA;
  port.wantedFormat.cColorBits = BYTE(format.colorBits);
  port.wantedFormat.cAlphaBits = BYTE(format.alphaBits);
  port.wantedFormat.cDepthBits = BYTE(format.depthBits);
  port.wantedFormat.iLayerType = PFD_MAIN_PLANE;
  return true;
}

PlatformWindow* PlatformCreateWindow(PlatformInstance* instance, const char* className,
                                     const char* title, int width, int height, bool fullscreen) {
  if (StepFails(kStepCreateWindow)) return nullptr;
  if (fullscreen && port.previewParent) {
    RECT client{};
    if (!GetClientRect(port.previewParent, &client)) return nullptr;
    return reinterpret_cast<PlatformWindow*>(CreateWindowExA(
        0, className, title, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, client.right,
        client.bottom, port.previewParent, nullptr, AsHinstance(instance), nullptr));
  }
  DWORD style = fullscreen ? WS_POPUP : WS_OVERLAPPEDWINDOW;
  DWORD exStyle = fullscreen ? WS_EX_APPWINDOW : WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
  // The window is made as large as a client area of exactly width x height needs, at the target
  // monitor's top-left corner; fullscreen with the desktop's mode kept, as large as that monitor.
  RECT monitor = TargetMonitor().rcMonitor;
  RECT rect{0, 0, width, height};
  POINT at{monitor.left, monitor.top};
  if (fullscreen && !port.modeChanged) rect = monitor;
  AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  HWND hWnd = CreateWindowExA(exStyle, className, title, style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                              at.x, at.y, rect.right - rect.left, rect.bottom - rect.top, nullptr,
                              nullptr, AsHinstance(instance), nullptr);
  return reinterpret_cast<PlatformWindow*>(hWnd);
}

// A preview window has gone already when its parent went. The next fullscreen goes to the
// monitor that holds most of the window (MonitorFromWindow), where the user has put it.
bool PlatformDestroyWindow(PlatformWindow* window) {
  if (window && port.previewParent && !IsWindow(AsHwnd(window))) return true;
  MONITORINFOEXA info{};
  info.cbSize = sizeof info;
  if (window && !port.previewParent &&
      GetMonitorInfoA(MonitorFromWindow(AsHwnd(window), MONITOR_DEFAULTTOPRIMARY), &info))
    lstrcpynA(port.monitor, info.szDevice, CCHDEVICENAME);
  return window && DestroyWindow(AsHwnd(window));
}

// A preview takes neither the foreground nor the focus from the dialog it is shown in.
void PlatformShowWindow(PlatformWindow* window) {
  ShowWindow(AsHwnd(window), SW_SHOW);
  if (port.previewParent) return;
  SetForegroundWindow(AsHwnd(window));
  SetFocus(AsHwnd(window));
}

// The window's DC becomes a GL one here: the pixel format is chosen for it and set on it. A DC
// that cannot take the format is given back, and the step fails.
PlatformDC* PlatformGetDC(PlatformWindow* window) {
  if (StepFails(kStepGetDC)) return nullptr;
  HWND hWnd = AsHwnd(window);
  HDC hDC = GetDC(hWnd);
  if (!hDC) return nullptr;
  int format = ChoosePixelFormat(hDC, &port.wantedFormat);
  if (format == 0 || !SetPixelFormat(hDC, format, &port.wantedFormat)) {
    std::fprintf(stderr, "%s failed for the window's DC\n",
                 format == 0 ? "ChoosePixelFormat" : "SetPixelFormat");
    ReleaseDC(hWnd, hDC);
    return nullptr;
  }
  return reinterpret_cast<PlatformDC*>(hDC);
}

void PlatformGetDrawableSize(PlatformDC* dc, int* width, int* height) {
  RECT client{};
  GetClientRect(WindowFromDC(AsHdc(dc)), &client);
  *width = client.right - client.left;
  *height = client.bottom - client.top;
}

bool PlatformReleaseDC(PlatformWindow* window, PlatformDC* dc) {
  if (port.previewParent && !IsWindow(AsHwnd(window))) return true;  // it went with its parent
  return ReleaseDC(AsHwnd(window), AsHdc(dc)) != 0;
}

PlatformContext* PlatformCreateContext(PlatformDC* dc) {
  if (StepFails(kStepCreateContext)) return nullptr;
  return reinterpret_cast<PlatformContext*>(wglCreateContext(AsHdc(dc)));
}

bool PlatformMakeCurrent(PlatformDC* dc, PlatformContext* context) {
  if (context && StepFails(kStepMakeCurrent)) return false;
  // Releasing when nothing is current (a context that never became so) has nothing to do; the
  // system would call it a failure.
  if (!context && !wglGetCurrentContext()) return true;
  if (!wglMakeCurrent(AsHdc(dc), AsHglrc(context))) return false;
  if (context) StartPacing(WindowFromDC(AsHdc(dc)));
  return true;
}

bool PlatformDeleteContext(PlatformContext* context) {
  return context && wglDeleteContext(AsHglrc(context));
}

bool PlatformCheckPixelFormat(PlatformDC* dc, const PixelFormat& format) {
  if (StepFails(kStepCheckPixelFormat)) return false;
  PIXELFORMATDESCRIPTOR got{};
  int index = GetPixelFormat(AsHdc(dc));
  if (index == 0 || !DescribePixelFormat(AsHdc(dc), index, sizeof got, &got)) return false;
  return got.cRedBits + got.cGreenBits + got.cBlueBits >= format.colorBits &&
         got.cDepthBits >= format.depthBits;
}

void PlatformSwapBuffers(PlatformDC* dc) {
  port.pacing.BeforeSwap(WindowRefreshRate(WindowFromDC(AsHdc(dc))));
  SwapBuffers(AsHdc(dc));
  port.pacing.AfterSwap();
}

int PlatformStepsToSkip() {
  return int(port.pacing.StepsToSkip());
}

bool PlatformPeekMessage(PlatformMessage* message) {
  if (!PeekMessageA(&port.peeked, nullptr, 0, 0, PM_REMOVE)) {
    port.havePeeked = false;
    // The preview's parent has gone (the dialog was closed, its program ended), and the preview
    // with it: that closes the preview.
    if (port.previewParent && !IsWindow(port.previewParent)) {
      *message = PlatformMessage{nullptr, kMsgClose, 0, 0};
      return true;
    }
    RunIdleHook();
    return false;
  }
  if (port.peeked.message == WM_QUIT) {
    port.havePeeked = false;
    *message = PlatformMessage{nullptr, kMsgQuit, uintptr_t(port.peeked.wParam), 0};
    return true;
  }
  port.havePeeked = true;
  uintptr_t command = port.peeked.wParam;
  uint32_t type = MessageType(port.peeked.message, port.peeked.wParam, &command);
  *message = PlatformMessage{reinterpret_cast<PlatformWindow*>(port.peeked.hwnd), type, command,
                             intptr_t(port.peeked.lParam)};
  return true;
}

// A message just peeked goes through the system (key translation, then its window's procedure);
// one made up by the caller goes to the intro's window procedure directly.
intptr_t PlatformDispatchMessage(const PlatformMessage& message) {
  if (port.havePeeked) {
    port.havePeeked = false;
    TranslateMessage(&port.peeked);
    return DispatchMessageA(&port.peeked);
  }
  if (!port.windowProc) return 0;
  return port.windowProc(message.window, message.message, message.wParam, message.lParam);
}

// The system's default handling of the message being handled now.
intptr_t PlatformDefWindowProc(PlatformWindow*, uint32_t, uintptr_t, intptr_t) {
  if (!port.current.hWnd) return 0;
  return DefWindowProcA(port.current.hWnd, port.current.message, port.current.wParam,
                        port.current.lParam);
}

void PlatformPostQuitMessage(int exitCode) {
  PostQuitMessage(exitCode);
}

// In a preview the cursor belongs to the dialog around it.
int PlatformShowCursor(bool show) {
  if (port.previewParent) return 0;
  return ShowCursor(show ? TRUE : FALSE);
}

PlatformBoxAnswer PlatformMessageBox(const char* text, const char* caption,
                                     PlatformBoxStyle style) {
  // A preview whose host has gone has no one to tell: the step it failed at failed for that.
  if (PlatformPreviewHostGone()) return style == kBoxYesNo ? kAnswerNo : kAnswerOk;
  EchoBoxText(text);
  UINT type = style == kBoxYesNo    ? MB_YESNO
              : style == kBoxOkInfo ? MB_OK | MB_ICONINFORMATION
                                    : MB_OK;
  int pressed = MessageBoxA(nullptr, text, caption, type);
  if (style != kBoxYesNo) return kAnswerOk;
  return pressed == IDYES ? kAnswerYes : kAnswerNo;
}

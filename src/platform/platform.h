// platform.h -- the system services the intro needs: display, GL context, events, message
// boxes, cursor and buffer swap. One port implements it, and its folder's CMakeLists.txt is the
// one the build picks:
//   src/platform/        this file, music.h (the music layer), platform_common.* (what every port
//                        does the same way), the music decoder every output shares
//                        (music_decoder.h, music_openmpt.cpp, music_render.h, music_recent.h)
//                        and the opening of data files (data_file.h, data_file.cpp,
//                        data_file_posix.cpp for Linux and the page)
//   src/platform/sdl/    the SDL port (Linux): platform_sdl.cpp, its music output, its boxes
//   src/platform/win32/  the Win32 port (Windows): platform_win32.cpp, the waveOut music output,
//                        its data files
//   src/platform/web/    the web port: linked in front of the SDL port (--wrap, cmake/web.cmake)
//                        with the GL layer and GLU the browser lacks, and the page
// No SDL, Windows, emscripten or libopenmpt header is included outside src/platform, so the core
// (shell/, scene/, image/) builds and tests against this file alone.
#pragma once

#include <cstdint>

struct PlatformInstance;  // the running program, owner of the window class
struct PlatformWindow;    // a top-level window
struct PlatformDC;        // the drawable surface of a window
struct PlatformContext;   // an OpenGL rendering context

// Messages handed to the window procedure. Only the ones the intro handles exist.
enum PlatformMessageType : uint32_t {
  kMsgActivate = 1,    // wParam: low word active flag, high word non-zero when minimised
  kMsgSize = 2,        // lParam: low word width, high word height of the client area
  kMsgClose = 3,       // the user asked to close the window
  kMsgKeyDown = 4,     // wParam: key code 0-255
  kMsgKeyUp = 5,       // wParam: key code 0-255
  kMsgSysCommand = 6,  // wParam: kCmdScreenSave or kCmdMonitorPower
  kMsgQuit = 7,        // posted by PlatformPostQuitMessage; wParam: the exit code
  // The pointer, for a screen saver that ends when it is touched (the Win32 port sends these):
  kMsgMouseMove = 8,    // lParam: low word x, high word y, in the client area
  kMsgMouseButton = 9,  // any button pressed
  kMsgMouseWheel = 10,  // the wheel turned, either way or sideways
  // A key the system keeps for itself: any key while Alt is held, F10, Alt alone (the Win32 port
  // sends it). Left to the default handling, which makes Alt+F4 a close request.
  kMsgSysKeyDown = 11,  // wParam: key code 0-255
};

enum PlatformSysCommand : uintptr_t {
  kCmdScreenSave = 1,    // the screen saver wants to start
  kCmdMonitorPower = 2,  // the monitor wants to power down
};

// Key codes follow the classic PC virtual-key numbering.
enum PlatformKey : uintptr_t {
  kKeyEscape = 27,
  kKeyF1 = 112,
};

struct PlatformMessage {
  PlatformWindow* window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

using WindowProc = intptr_t (*)(PlatformWindow* window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam);

// What the GL framebuffer must offer at least.
struct PixelFormat {
  int colorBits;  // 16 asks for 5/6/5, anything else for 8/8/8
  int depthBits;
  bool doubleBuffer;
  int alphaBits = 0;  // the intro itself blends by the source's alpha only and needs none
};

enum PlatformBoxStyle { kBoxOk, kBoxOkInfo, kBoxYesNo };
enum PlatformBoxAnswer { kAnswerOk, kAnswerYes, kAnswerNo };

// The first call of every start-up: termination requests (SIGTERM, Ctrl+C) are caught from here
// on, so that none is lost, and the program's instance handle is returned.
PlatformInstance* PlatformStartInstance();

// Starts the video system and remembers the window procedure under the class name.
bool PlatformRegisterClass(PlatformInstance* instance, const char* className, WindowProc proc);
bool PlatformUnregisterClass(PlatformInstance* instance, const char* className);

// The video system stays up from the first class registration until this is called, once the
// program is done with the display (not from an exit handler: by then the GL driver's own
// globals may already be gone).
void PlatformShutdown();

// True where a change of the display mode would only be emulated for the window: the compositor
// scales the window's picture over the whole output whatever its shape (Wayland; X11 served by
// Xwayland). Asked once the video system runs.
bool PlatformModeChangeIsEmulated();

// The monitor the first fullscreen window goes to, by its number (KELDROVAN_DISPLAY): 0 is the
// primary monitor, the others follow in the system's order (SDL's display index). Without this
// call the primary monitor; after a window, the monitor that holds most of it. Starts the video
// system. False, with the displays listed on standard error, when there is no such display.
bool PlatformStartOnDisplay(int display);

// Looks for a display mode of the given size on the monitor the next window goes to, preferring
// the given colour depth; the next fullscreen window uses it, and no other monitor changes. False
// when the display offers no mode of that size.
bool PlatformChangeDisplayMode(int width, int height, int bits);
void PlatformRestoreDisplayMode();

// Asks for the framebuffer the next window is made with: the visual is fixed at creation.
bool PlatformChoosePixelFormat(const PixelFormat& format);

// A fullscreen window is borderless at the mode PlatformChangeDisplayMode chose, or, when no mode
// was chosen since the last PlatformRestoreDisplayMode, at the desktop's own resolution (in the
// display's real pixels where the desktop is scaled); a windowed one is decorated, resizable,
// with a client area of exactly width x height. Hidden until PlatformShowWindow.
PlatformWindow* PlatformCreateWindow(PlatformInstance* instance, const char* className,
                                     const char* title, int width, int height, bool fullscreen);
bool PlatformDestroyWindow(PlatformWindow* window);
void PlatformShowWindow(PlatformWindow* window);

PlatformDC* PlatformGetDC(PlatformWindow* window);
// The drawable's size in pixels, which a fullscreen window at the desktop's resolution has only
// once it is shown.
void PlatformGetDrawableSize(PlatformDC* dc, int* width, int* height);
bool PlatformReleaseDC(PlatformWindow* window, PlatformDC* dc);

PlatformContext* PlatformCreateContext(PlatformDC* dc);
bool PlatformMakeCurrent(PlatformDC* dc, PlatformContext* context);  // nulls release
bool PlatformDeleteContext(PlatformContext* context);

// True when the current context's framebuffer has at least the colour and depth bits asked for.
bool PlatformCheckPixelFormat(PlatformDC* dc, const PixelFormat& format);

// Shows the back buffer. Frames last one display refresh: by vsync where the driver has it,
// else by waiting, unless KELDROVAN_NO_PACING is set.
void PlatformSwapBuffers(PlatformDC* dc);

// Asked before each frame is drawn: how many steps of the animation have fallen due besides the
// one the frame shows. 0 while the frames keep the pace; more where the machine shows fewer
// frames than the pace, for the animation to take them without drawing and keep its time.
int PlatformStepsToSkip();

// Takes the next message off the queue; false when it is empty.
bool PlatformPeekMessage(PlatformMessage* message);
intptr_t PlatformDispatchMessage(const PlatformMessage& message);
intptr_t PlatformDefWindowProc(PlatformWindow* window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam);
void PlatformPostQuitMessage(int exitCode);

// Keeps a display count as classic desktop systems do: the cursor shows while it is >= 0.
int PlatformShowCursor(bool show);

// Shows a modal box with no owner; the text also goes to standard error. Where no box can be
// shown a question is answered No.
PlatformBoxAnswer PlatformMessageBox(const char* text, const char* caption, PlatformBoxStyle style);

// For a tool that renders the intro without showing it (keldrovan-capture), called before the
// window system starts: windows are drawn offscreen, with no display; the music plays into
// nothing instead of a sound device; the window system leaves SIGINT and SIGTERM to the program.
// The SDL port has them; the capture is not built for the others.
void PlatformUseOffscreenDisplay();
void PlatformUseSilentSound();
void PlatformLeaveSignalsToProgram();

// Test seam: makes one creation step fail once it is reached, as a broken system would.
enum PlatformStep {
  kStepNone,
  kStepRegisterClass,
  kStepCreateWindow,
  kStepChoosePixelFormat,
  kStepGetDC,
  kStepCheckPixelFormat,
  kStepCreateContext,
  kStepMakeCurrent,
};
void PlatformFailStep(PlatformStep step);
// Reads KELDROVAN_FAIL_STEP ("register-class", "get-dc", ...) unless a test has named a step
// through PlatformFailStep already. False, with the reason on standard error, for a value that
// names no step: each program that opens a window calls it before anything is opened.
bool PlatformReadFailStep();

// Test seam: called whenever PlatformPeekMessage finds the queue empty, so a test can feed the
// next events in between two idle passes of the real loop.
void PlatformSetIdleHook(void (*hook)(void* user), void* user);

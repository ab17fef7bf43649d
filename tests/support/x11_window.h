// x11_window.h -- looking at and poking the windows of a program under test, as a user and a
// window manager would: find by title, read geometry and state, press keys, ask to close.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct X11WindowInfo {
  unsigned long id = 0;
  int width = 0, height = 0;
  bool fullscreen = false;  // the window asked to be fullscreen (_NET_WM_STATE)
  int frameTop = 0;         // height of the title bar the window manager drew, 0 for none
  bool viewable = false;
  std::string wmClass;  // class part of WM_CLASS
};

// All mapped top-level windows of the display whose title is exactly `title`.
std::vector<unsigned long> FindWindows(const std::string& display, const std::string& title);

// Waits up to timeoutSeconds for one such window to be mapped; 0 when none came.
unsigned long WaitForWindow(const std::string& display, const std::string& title,
                            double timeoutSeconds);

bool DescribeWindow(const std::string& display, unsigned long id, X11WindowInfo* info);

// The window's _NET_WM_ICON as its 32-bit values (width, height, pixels...); empty when it has
// none.
std::vector<uint32_t> WindowIconProperty(const std::string& display, unsigned long id);

// Gives the window the keyboard focus and presses a key (an X keysym name such as "F1" or
// "alt+F4"), holding it down as briefly as a person does.
bool PressKey(const std::string& display, unsigned long id, const std::string& keysym);

// Sends WM_DELETE_WINDOW, as a window manager does for Alt+F4 or the close button.
bool SendCloseRequest(const std::string& display, unsigned long id);

// Centre of the window's area as the screen sees it, and a click there.
bool ClickAt(const std::string& display, unsigned long id, int x, int y);

// Presses a mouse button and lets it go where the pointer is, without moving it: 1 to 3 the
// left, middle and right buttons, 4 and 5 the wheel turned, 6 and 7 tilted, 8 and 9 the side
// buttons.
bool PressButton(const std::string& display, int button);

// Moves the pointer to a place on the screen, as a hand on the mouse does.
bool MovePointer(const std::string& display, int x, int y);

// Waits until a window manager has announced itself on the display.
bool WaitForWindowManager(const std::string& display, double timeoutSeconds);

struct _XDisplay;

// A plain top-level window of the test's own, as a screensaver host makes one for its hack:
// mapped at (0, 0) in the screen's default visual, black, kept on a connection of its own.
class HostWindow {
 public:
  // inputOnly: an InputOnly window, which takes events and shows nothing (a host's mistake).
  HostWindow(const std::string& display, int width, int height, bool inputOnly = false);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  bool ok() const { return id_ != 0; }
  unsigned long id() const { return id_; }
  std::string hexId() const;  // "0x..." as a host passes it on the command line
  // Gives the window a new size and waits until the server has made it.
  bool Resize(int width, int height);
  void Destroy();

 private:
  _XDisplay* display_ = nullptr;
  unsigned long id_ = 0;
};

// The root window's children, mapped or not: every top-level window of the display.
std::vector<unsigned long> TopLevelWindows(const std::string& display);

// Every viewable window of the display that is not a top-level one (a window inside another)
// and has exactly this size.
std::vector<unsigned long> InnerWindowsOfSize(const std::string& display, int width, int height);

// Grabs the keyboard and the pointer for a moment and lets them go: false when another client
// holds either.
bool CanGrabInput(const std::string& display);

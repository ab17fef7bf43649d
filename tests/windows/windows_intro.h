// windows_intro.h -- keldrovan.exe under test in a Wine session: started from a data folder,
// its window found and driven with keys, its exit awaited; and small helpers the Windows tests
// share.
#pragma once

#include <string>
#include <vector>

#include "support/process.h"
#include "support/read_file.h"
#include "windows/client_area.h"
#include "windows/wine_session.h"

// What the intro wrote to standard error. A Windows program's text output ends its lines with
// CR LF; the lines of the sound library Wine tries when it has no server (ALSA's) are not ours.
std::string IntroStderr(const ProcessResult& result);

bool Covers800x600Screen(const ClientArea& area);

// The intro ended by itself (not killed for taking too long) with this status, having written
// this to standard error and nothing else.
void ExpectEnd(const ProcessResult& result, int exitCode, const std::string& stderrText);

class WindowsIntro {
 public:
  WindowsIntro(WineSession& wine, std::string cwd = WindowsBuildPath("data"),
               std::vector<std::string> env = {});
  // Standard error goes to stderrPath instead, to be read while the intro runs.
  WindowsIntro(WineSession& wine, const std::vector<std::string>& env,
               const std::string& stderrPath);
  ~WindowsIntro();
  WindowsIntro(const WindowsIntro&) = delete;
  WindowsIntro& operator=(const WindowsIntro&) = delete;

  unsigned long WaitForWindow(const std::string& title);
  // Waits for the intro's window to be fullscreen (the whole 800x600 screen) or windowed (a
  // client area below a title bar); a mode switch makes a new window.
  unsigned long WaitForMode(bool fullscreen, double seconds = kWindowTimeout);
  bool Press(unsigned long id, const std::string& key);
  // Presses F1 and waits for the other mode; a loaded machine may miss a press, as a person
  // would notice and press again.
  unsigned long SwitchTo(unsigned long window, bool fullscreen);
  ClientArea Area(unsigned long id);
  ProcessResult Finish(double timeout = kExitTimeout);
  // Presses `key` in the window and waits for the intro's end; a key that cannot be sent fails
  // the test.
  ProcessResult EndWith(unsigned long id, const std::string& key);
  bool Running() const;

  static constexpr double kWindowTimeout = 60;  // Wine's first window in a fresh prefix is slow
  static constexpr double kExitTimeout = 30;

 private:
  WineSession& wine_;
  RunningProcess process_;
};

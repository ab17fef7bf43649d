// windows_intro.cpp -- the intro under Wine, as the Windows tests drive it.
#include "windows/windows_intro.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "support/x11_window.h"

// Starts the intro in a Wine session, finds its X11 windows by title and polls them until one has
// the position and size of the wanted mode. Keys go to a window id, and a mode switch makes a new
// window, so later calls need the id that the wait returned. Finishing collects the exit status
// and standard error, which is filtered before a test compares it.
std::string IntroStderr(const ProcessResult& result) {
  std::istringstream lines(result.stderrText);
  std::string text;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("ALSA lib ", 0) != 0) text += line + "\n";
  }
  return text;
}

// The comparison uses the filtered text, but a wrong exit code prints the raw standard error, ALSA
// lines included.
void ExpectEnd(const ProcessResult& result, int exitCode, const std::string& stderrText) {
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, exitCode) << "signal " << result.signal << ": " << result.stderrText;
  EXPECT_EQ(IntroStderr(result), stderrText);
}

bool Covers800x600Screen(const ClientArea& area) {
  return area.x == 0 && area.y == 0 && area.width == 800 && area.height == 600;
}

WindowsIntro::WindowsIntro(WineSession& wine, std::string cwd, std::vector<std::string> env)
    : wine_(wine) {
  process_ = wine.Start(WindowsBuildPath("keldrovan.exe"), {}, cwd, env);
}

WindowsIntro::WindowsIntro(WineSession& wine, const std::vector<std::string>& env,
                           const std::string& stderrPath)
    : wine_(wine) {
  process_ = wine.StartLogged(WindowsBuildPath("keldrovan.exe"), WindowsBuildPath("data"), env,
                              stderrPath);
}

WindowsIntro::~WindowsIntro() {
  if (process_.pid > 0) WaitProcess(process_, 0);
}

unsigned long WindowsIntro::WaitForWindow(const std::string& title) {
  // The leading :: is needed: the member of the same name hides the free function.
  return ::WaitForWindow(wine_.display(), title, kWindowTimeout);
}

unsigned long WindowsIntro::WaitForMode(bool fullscreen, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    // Ids are looked up afresh each round, since a switch replaces the window.
    for (unsigned long id : FindWindows(wine_.display(), "KELDROVAN")) {
      ClientArea area = Locate(wine_.display(), id);
      bool windowed = area.y > 0 && area.width > 0;
      // For example, 800x600 at (0, 0) is fullscreen; the same size at (0, 24) is windowed.
      if (fullscreen ? Covers800x600Screen(area) : windowed) return id;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}

bool WindowsIntro::Press(unsigned long id, const std::string& key) {
  return PressKey(wine_.display(), id, key);
}

unsigned long WindowsIntro::SwitchTo(unsigned long window, bool fullscreen) {
  // Three presses at 20 seconds each give the switch about a minute.
  for (int presses = 0; presses < 3; ++presses) {
    if (!Press(window, "F1")) return 0;
    if (unsigned long now = WaitForMode(fullscreen, 20)) return now;
  }
  return 0;
}

ClientArea WindowsIntro::Area(unsigned long id) {
  return Locate(wine_.display(), id);
}

ProcessResult WindowsIntro::Finish(double timeout) {
  return WaitProcess(process_, timeout);
}

ProcessResult WindowsIntro::EndWith(unsigned long id, const std::string& key) {
  // EXPECT lets the wait below run even when the key could not be sent.
  EXPECT_TRUE(Press(id, key)) << "could not press " << key;
  return Finish();
}

bool WindowsIntro::Running() const {
  return ProcessAlive(process_);
}

// keldrovan.exe under Wine on an Xorg server with two monitors (DUMMY0 1920x1080 on the left,
// DUMMY1 1280x1024 on its right and the primary one): fullscreen on the primary monitor, on the
// one KELDROVAN_DISPLAY names, and after F1 on the one that holds the window; the mode changes
// there alone, and after Escape every monitor is as it was. While a monitor on the left shows
// 800x600 the system moves the one on its right up to it (Windows keeps the desktop without
// gaps, and Wine does as Windows does), so there only the other monitor's mode is held.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/x11_window.h"
#include "support/xorg_server.h"
#include "windows/client_area.h"
#include "windows/windows_intro.h"
#include "windows/wine_session.h"

namespace {

using Outputs = std::map<std::string, OutputState>;

std::string Describe(const ClientArea& a) {
  return std::to_string(a.width) + "x" + std::to_string(a.height) + " at (" + std::to_string(a.x) +
         ", " + std::to_string(a.y) + ")";
}

// The output shows 800x600 in its own place, every other one its own mode.
bool ModeChangedThereAlone(const Outputs& now, const Outputs& desktop, const std::string& output) {
  Outputs placed = now;
  for (auto& [name, state] : placed) {
    auto before = desktop.find(name);
    if (name != output && before != desktop.end()) {
      state.x = before->second.x;
      state.y = before->second.y;
    }
  }
  return OnlyOutputChanged(placed, desktop, output, 800, 600);
}

// Waits until a window of the intro covers the output's place at 800x600 and that output alone
// shows another mode; 0 when it did not within a minute (Wine's first window is slow).
unsigned long WaitForFullscreenOn(WineSession& wine, const Outputs& desktop,
                                  const std::string& output, std::string* seen) {
  const OutputState& place = desktop.at(output);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    Outputs now = CurrentOutputs(wine.display());
    *seen = DescribeOutputs(now);
    for (unsigned long id : FindWindows(wine.display(), "KELDROVAN")) {
      ClientArea area = Locate(wine.display(), id);
      *seen += "; window " + Describe(area);
      if (area.x == place.x && area.y == place.y && area.width == 800 && area.height == 600 &&
          ModeChangedThereAlone(now, desktop, output))
        return id;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}

bool WaitForDesktop(WineSession& wine, const Outputs& desktop) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (CurrentOutputs(wine.display()) != desktop) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// At the start on the primary monitor; F1 to a window there, the window moved onto the left
// monitor as a user drags it, F1: fullscreen on the left monitor.
TEST(WindowsMonitorTest, FullscreenOnThePrimaryAndAfterF1WhereTheWindowIs) {
  if (const char* reason = XorgUnavailableReason()) GTEST_SKIP() << reason;
  WineSession wine(TwoMonitorsPrimaryOnTheRight());
  ASSERT_EQ(wine.error(), "");
  Outputs desktop = CurrentOutputs(wine.display());
  ASSERT_TRUE(desktop["DUMMY1"].primary && desktop["DUMMY1"].x == 1920) << DescribeOutputs(desktop);
  std::string log = wine.folder() + "/stderr.log";
  WindowsIntro intro(wine, {}, log);
  std::string seen;
  unsigned long fullscreen = WaitForFullscreenOn(wine, desktop, "DUMMY1", &seen);
  ASSERT_NE(fullscreen, 0u) << "at the start: " << seen << "\n" << ReadFileText(log);

  unsigned long window = intro.SwitchTo(fullscreen, false);
  ASSERT_NE(window, 0u) << "no window after F1";
  EXPECT_TRUE(WaitForDesktop(wine, desktop))
      << "in a window: " << DescribeOutputs(CurrentOutputs(wine.display()));
  EXPECT_GE(intro.Area(window).x, 1920) << Describe(intro.Area(window));
  ASSERT_EQ(CommandOutput({"xdotool", "windowmove", std::to_string(window), "300", "200"},
                          {"DISPLAY=" + wine.display()}),
            "");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (intro.Area(window).x >= 1920 - 800 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_LT(intro.Area(window).x, 1920 - 800) << "the window did not move";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the system has seen the move
  ASSERT_TRUE(intro.Press(window, "F1"));
  fullscreen = WaitForFullscreenOn(wine, desktop, "DUMMY0", &seen);
  ASSERT_NE(fullscreen, 0u) << "after the move: " << seen;

  ProcessResult result = intro.EndWith(fullscreen, "Escape");
  EXPECT_EQ(result.exitCode, 0) << ReadFileText(log);
  EXPECT_TRUE(WaitForDesktop(wine, desktop))
      << "afterwards " << DescribeOutputs(CurrentOutputs(wine.display())) << ", before "
      << DescribeOutputs(desktop);
}

// KELDROVAN_DISPLAY=1, the second monitor in the list (the primary one is 0): the left one.
TEST(WindowsMonitorTest, DisplayOneIsTheOtherMonitor) {
  if (const char* reason = XorgUnavailableReason()) GTEST_SKIP() << reason;
  WineSession wine(TwoMonitorsPrimaryOnTheRight());
  ASSERT_EQ(wine.error(), "");
  Outputs desktop = CurrentOutputs(wine.display());
  std::string log = wine.folder() + "/stderr.log";
  WindowsIntro intro(wine, {"KELDROVAN_DISPLAY=1"}, log);
  std::string seen;
  unsigned long fullscreen = WaitForFullscreenOn(wine, desktop, "DUMMY0", &seen);
  ASSERT_NE(fullscreen, 0u) << seen << "\n" << ReadFileText(log);
  ProcessResult result = intro.EndWith(fullscreen, "Escape");
  EXPECT_EQ(result.exitCode, 0) << ReadFileText(log);
  EXPECT_TRUE(WaitForDesktop(wine, desktop))
      << "afterwards " << DescribeOutputs(CurrentOutputs(wine.display()));
}

}  // namespace

// The real intro on a real Xorg server (the dummy video driver) with two monitors, as a user has
// them: DUMMY0 1920x1080 on the left, DUMMY1 1280x1024 on its right and the primary one.
// Fullscreen goes to the primary monitor, to the one KELDROVAN_DISPLAY names, and after F1 to the
// one that holds the window; the mode changes there alone, the other monitor keeps its mode and
// place, and after Escape or SIGKILL (the keeper's work then) every monitor is as it was.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/swap_count.h"
#include "support/temp_dir.h"
#include "support/x11_window.h"
#include "support/xorg_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using Outputs = std::map<std::string, OutputState>;

constexpr const char* kLeft = "DUMMY0";
constexpr const char* kRight = "DUMMY1";  // the primary

struct Place {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Place&) const = default;
};

std::string Describe(const Place& p) {
  return std::to_string(p.width) + "x" + std::to_string(p.height) + " at (" + std::to_string(p.x) +
         ", " + std::to_string(p.y) + ")";
}

// Where the window is on the screen, as xdotool reads it.
Place PlaceOf(const XorgServer& x, unsigned long window) {
  std::string text = CommandOutput(
      {"xdotool", "getwindowgeometry", "--shell", std::to_string(window)}, {x.envEntry()});
  Place place;
  auto value = [&](const std::string& key) {
    size_t at = text.find(key + "=");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size() + 1);
  };
  place = Place{value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
  return place;
}

// The newest mapped window of the intro (F1 makes a new one), 0 while there is none.
unsigned long IntroWindow(const XorgServer& x) {
  std::vector<unsigned long> windows = FindWindows(x.display(), "KELDROVAN");
  return windows.empty() ? 0 : windows.back();
}

template <typename Holds>
bool WaitUntil(Holds holds, double seconds) {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    if (holds()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return holds();
}

// What the screen shows while the intro is fullscreen on `target`: with a mode change, that
// output at 800x600 in its own place; at the desktop's resolution, every output as it was. The
// other output as it was in both.
bool ShowsFullscreenOn(const Outputs& now, const Outputs& desktop, const std::string& target,
                       bool changesMode) {
  return changesMode ? OnlyOutputChanged(now, desktop, target, 800, 600) : now == desktop;
}

class TwoMonitorTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* reason = XorgUnavailableReason()) GTEST_SKIP() << reason;
    server_.emplace(TwoMonitorsPrimaryOnTheRight());
    ASSERT_TRUE(server_->ok()) << server_->failure();
    desktop_ = CurrentOutputs(server_->display());
    ASSERT_TRUE(desktop_[kLeft].on && desktop_[kLeft].x == 0 && desktop_[kRight].on &&
                desktop_[kRight].x == 1920 && desktop_[kRight].primary)
        << DescribeOutputs(desktop_);
  }

  // The intro fullscreen and drawing; env: KELDROVAN_FULLSCREEN, KELDROVAN_DISPLAY.
  void StartIntro(const std::vector<std::string>& env) {
    ProcessOptions options;
    options.argv = {BuildPath("keldrovan")};
    options.cwd = BuildPath("data");
    options.env = frames_.env();
    options.env.push_back(server_->envEntry());
    options.env.push_back("SDL_AUDIODRIVER=dummy");
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.unsetEnv = {"KELDROVAN_FULLSCREEN", "KELDROVAN_DISPLAY", "WAYLAND_DISPLAY"};
    intro_ = StartProcess(options);
    ASSERT_TRUE(WaitUntil([&] { return frames_.frames() >= 10; }, 30))
        << "the intro did not draw: " << WaitProcess(intro_, 0).stderrText;
  }

  // Fullscreen on the target output: its place covered, the outputs as expected.
  void ExpectFullscreenOn(const std::string& target, bool changesMode, const std::string& where) {
    const OutputState& output = desktop_[target];
    Place covered{output.x, output.y, changesMode ? 800 : output.mode.width,
                  changesMode ? 600 : output.mode.height};
    bool shown = WaitUntil(
        [&] {
          unsigned long window = IntroWindow(*server_);
          return window &&
                 ShowsFullscreenOn(CurrentOutputs(server_->display()), desktop_, target,
                                   changesMode) &&
                 PlaceOf(*server_, window) == covered;
        },
        10);
    unsigned long window = IntroWindow(*server_);
    EXPECT_TRUE(shown) << where << ": the outputs are "
                       << DescribeOutputs(CurrentOutputs(server_->display())) << ", before "
                       << DescribeOutputs(desktop_) << "; the window is "
                       << Describe(PlaceOf(*server_, window)) << ", expected " << Describe(covered);
    uint64_t drawn = frames_.frames();
    EXPECT_TRUE(WaitUntil([&] { return frames_.frames() >= drawn + 5; }, 20))
        << where << ": no frames";
  }

  // Ends the intro and waits until every output is as it was before it started.
  void EndAndExpectDesktop(bool kill9, const std::string& where) {
    if (kill9) {
      ASSERT_EQ(kill(intro_.pid, SIGKILL), 0);
    } else {
      ASSERT_TRUE(PressKey(server_->display(), IntroWindow(*server_), "Escape"));
    }
    ProcessResult result = WaitProcess(intro_, 20);
    ASSERT_FALSE(result.timedOut) << where;
    if (!kill9) {
      EXPECT_EQ(result.exitCode, 0) << where << ": " << result.stderrText;
    }
    EXPECT_TRUE(WaitUntil([&] { return CurrentOutputs(server_->display()) == desktop_; }, 5))
        << where << ": afterwards " << DescribeOutputs(CurrentOutputs(server_->display()))
        << ", before " << DescribeOutputs(desktop_);
  }

  std::optional<XorgServer> server_;
  Outputs desktop_;
  TempDir folder_;
  SwapCount frames_{folder_ / "frames"};
  RunningProcess intro_;
};

// --- At the start: the primary monitor, or the one KELDROVAN_DISPLAY names ---

struct StartCase {
  const char* name;
  const char* fullscreen;  // KELDROVAN_FULLSCREEN, null: unset (the mode changes)
  const char* display;     // KELDROVAN_DISPLAY, null: unset
  const char* target;      // the output the intro must be fullscreen on
  bool kill9;              // ended by SIGKILL (the keeper restores), else by Escape
};

void PrintTo(const StartCase& c, std::ostream* os) {
  *os << c.name;
}

class MonitorAtStartTest : public TwoMonitorTest, public testing::WithParamInterface<StartCase> {};

TEST_P(MonitorAtStartTest, FullscreenThereAloneAndAllAsBeforeAfterwards) {
  const StartCase& c = GetParam();
  std::vector<std::string> env;
  if (c.fullscreen) env.push_back(std::string("KELDROVAN_FULLSCREEN=") + c.fullscreen);
  if (c.display) env.push_back(std::string("KELDROVAN_DISPLAY=") + c.display);
  ASSERT_NO_FATAL_FAILURE(StartIntro(env));
  ExpectFullscreenOn(c.target, !c.fullscreen, c.name);
  EndAndExpectDesktop(c.kill9, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, MonitorAtStartTest,
    testing::Values(StartCase{"Primary", nullptr, nullptr, kRight, false},
                    StartCase{"PrimaryKilled", nullptr, nullptr, kRight, true},
                    StartCase{"PrimaryDesktop", "desktop", nullptr, kRight, false},
                    StartCase{"Display0Killed", nullptr, "0", kRight, true},
                    StartCase{"Display1", nullptr, "1", kLeft, false},
                    StartCase{"Display1Killed", nullptr, "1", kLeft, true},
                    StartCase{"Display1Desktop", "desktop", "1", kLeft, false}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// --- After F1: the monitor that holds the window ---

struct MoveCase {
  const char* name;
  const char* fullscreen;
  bool kill9;
};

void PrintTo(const MoveCase& c, std::ostream* os) {
  *os << c.name;
}

class MonitorOfTheWindowTest : public TwoMonitorTest,
                               public testing::WithParamInterface<MoveCase> {};

// Fullscreen on the primary (right), F1 to a window, the window moved onto the left monitor as a
// user drags it, F1: fullscreen on the left monitor.
TEST_P(MonitorOfTheWindowTest, F1GoesFullscreenWhereTheWindowIs) {
  const MoveCase& c = GetParam();
  std::vector<std::string> env;
  if (c.fullscreen) env.push_back(std::string("KELDROVAN_FULLSCREEN=") + c.fullscreen);
  ASSERT_NO_FATAL_FAILURE(StartIntro(env));
  ExpectFullscreenOn(kRight, !c.fullscreen, std::string(c.name) + ", at the start");
  unsigned long fullscreen = IntroWindow(*server_);
  ASSERT_TRUE(PressKey(server_->display(), fullscreen, "F1"));
  unsigned long window = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        window = IntroWindow(*server_);
        return window && window != fullscreen;
      },
      10))
      << "no window after F1";
  EXPECT_TRUE(WaitUntil([&] { return CurrentOutputs(server_->display()) == desktop_; }, 5))
      << "in a window: " << DescribeOutputs(CurrentOutputs(server_->display()));
  Place before = PlaceOf(*server_, window);
  EXPECT_GE(before.x, 1920) << "the window is not on the monitor it came from: "
                            << Describe(before);

  ASSERT_EQ(CommandOutput({"xdotool", "windowmove", std::to_string(window), "300", "200"},
                          {server_->envEntry()}),
            "");
  ASSERT_TRUE(WaitUntil([&] { return PlaceOf(*server_, window).x < 1920 - 800; }, 10))
      << "the window did not move: " << Describe(PlaceOf(*server_, window));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the intro sees the move
  ASSERT_TRUE(PressKey(server_->display(), window, "F1"));
  ExpectFullscreenOn(kLeft, !c.fullscreen, std::string(c.name) + ", after the move");
  EndAndExpectDesktop(c.kill9, c.name);
}

INSTANTIATE_TEST_SUITE_P(Moves, MonitorOfTheWindowTest,
                         testing::Values(MoveCase{"ModeKilled", nullptr, true},
                                         MoveCase{"Desktop", "desktop", false}),
                         [](const testing::TestParamInfo<MoveCase>& info) {
                           return std::string(info.param.name);
                         });

// --- KELDROVAN_DISPLAY the intro cannot follow ---

// A number that names no monitor ends the intro at once with the monitors listed, nothing
// changed.
TEST_F(TwoMonitorTest, DisplayThatIsNotThereListsTheDisplays) {
  ProcessOptions options;
  options.argv = {BuildPath("keldrovan")};
  options.cwd = BuildPath("data");
  options.env = {server_->envEntry(), "KELDROVAN_DISPLAY=2", "SDL_AUDIODRIVER=dummy"};
  options.unsetEnv = {"KELDROVAN_FULLSCREEN", "WAYLAND_DISPLAY"};
  ProcessResult result = RunProcess(options, 20);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.stderrText,
            "keldrovan: KELDROVAN_DISPLAY=2 names no display; the displays are:\n"
            "  0: DUMMY1, 1280x1024 at (1920, 0)\n"
            "  1: DUMMY0, 1920x1080 at (0, 0)\n");
  EXPECT_EQ(CurrentOutputs(server_->display()), desktop_);
}

// Anything but a number is refused before anything is opened: no display is needed.
TEST(DisplayChoiceRefusalTest, AnythingButANumberEndsAtOnceWithStatusOne) {
  for (const char* value : {"one", "-1", "1x", " 1", "0x1", "99999999999"}) {
    ProcessOptions options;
    options.argv = {BuildPath("keldrovan")};
    options.cwd = BuildPath("data");
    options.env = {std::string("KELDROVAN_DISPLAY=") + value};
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "KELDROVAN_FULLSCREEN"};
    ProcessResult result = RunProcess(options, 20);
    EXPECT_EQ(result.exitCode, 1) << value;
    EXPECT_EQ(result.stderrText.rfind(
                  std::string("keldrovan: KELDROVAN_DISPLAY=") + value + " is not understood: ", 0),
              0u)
        << result.stderrText;
  }
}

}  // namespace

// The real keldrovan binary on a real Wayland compositor (weston), natively and through
// Xwayland; key taps; termination requests while a box is up; a start without any display.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/read_file.h"
#include "support/screen_grab.h"
#include "support/temp_dir.h"
#include "support/weston_server.h"
#include "support/x11_window.h"
#include "support/xvfb_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// A person sees the window before typing into it: taps follow a new window after this long.
void ReactionTime() {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

constexpr int kOutputWidth = 1024, kOutputHeight = 768;

// The intro, its standard error captured, or written to a file that the test reads meanwhile.
RunningProcess StartIntro(std::vector<std::string> env, const std::string& stderrFile = "") {
  ProcessOptions options;
  options.argv = {BuildPath("keldrovan")};
  if (!stderrFile.empty())
    options.argv = {"sh", "-c", "exec \"$0\" 2>\"$1\"", BuildPath("keldrovan"), stderrFile};
  options.cwd = BuildPath("data");
  options.env = {"SDL_AUDIODRIVER=dummy"};
  options.env.insert(options.env.end(), env.begin(), env.end());
  options.unsetEnv = WestonServer::UnsetEnv();
  return StartProcess(options);
}

// The window that has the keyboard focus of an X display (0 for none).
unsigned long FocusedWindow(const std::string& display) {
  return std::strtoul(CommandOutput({"xdotool", "getwindowfocus"}, {"DISPLAY=" + display}).c_str(),
                      nullptr, 10);
}

// Waits until one of the intro's windows (by title) on an X display, other than `previous`, has
// the keyboard focus: a person taps a key once the window is there and has taken it. A mode
// switch makes a new window; the old one may still be there for a moment.
unsigned long WaitForFocus(const std::string& display, unsigned long previous = 0,
                           double seconds = 20) {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    unsigned long focused = FocusedWindow(display);
    for (unsigned long id : FindWindows(display, "KELDROVAN"))
      if (id == focused && id != previous) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

// How often a Wayland client's protocol log (WAYLAND_DEBUG) shows a surface of its own taking
// the keyboard.
size_t KeyboardEnters(const std::string& log) {
  std::istringstream lines(log);
  size_t count = 0;
  for (std::string line; std::getline(lines, line);)
    count +=
        line.find("wl_keyboard@") != std::string::npos && line.find(".enter(") != std::string::npos;
  return count;
}

// The last keyboard events of a client's protocol log: whether a lost tap reached the client.
std::string KeyboardEvents(const std::string& log) {
  std::istringstream lines(log);
  std::vector<std::string> events;
  for (std::string line; std::getline(lines, line);)
    if (line.find("wl_keyboard@") != std::string::npos) events.push_back(line);
  std::string last;
  for (size_t i = events.size() > 12 ? events.size() - 12 : 0; i < events.size(); ++i)
    last += events[i] + "\n";
  return last;
}

// What a client wrote to standard error besides its protocol log.
std::string NotProtocol(const std::string& log) {
  std::istringstream lines(log);
  std::string rest;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("[", 0) != 0) rest += line + "\n";
  return rest.substr(0, 8000);
}

// --- What the compositor's output shows ---

enum class Scene { kFullscreen, kWindowed };

// The scene's white rules (top and bottom) tell the mode: across the whole output when the
// intro is fullscreen (stretched to the output), 800 pixels long in the window. The logo and the
// credits bring colour that the compositor's plain background lacks.
bool Shows(const ScreenGrab& grab, Scene scene) {
  int rows = 0;
  int run = grab.LongestWhiteRun(&rows);
  bool rules = scene == Scene::kFullscreen ? run >= grab.width - 2 : run >= 790 && run <= 810;
  int colourful = 0;
  for (uint32_t p : grab.pixels) {
    int r = int(p >> 16) & 255, g = int(p >> 8) & 255, b = int(p) & 255;
    colourful += std::max({r, g, b}) - std::min({r, g, b}) > 100;
  }
  return rules && rows >= 2 && colourful > 5000;
}

bool WaitForScene(const WestonServer& weston, Scene scene, ScreenGrab* grab, int seconds = 30) {
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    if (GrabScreen(weston.outerDisplay(), grab) && Shows(*grab, scene)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::string Describe(const ScreenGrab& grab) {
  int rows = 0, row = -1, x = -1;
  int run = grab.LongestWhiteRun(&rows, &row, &x);
  std::ostringstream text;
  text << "longest white run " << run << " at (" << x << ", " << row << ") in " << rows << " rows";
  return text.str();
}

struct DesktopPath {
  const char* name;
  bool nativeWayland;
};

void PrintTo(const DesktopPath& path, std::ostream* os) {
  *os << path.name;
}

class CompositorTest : public testing::TestWithParam<DesktopPath> {};

// Starts fullscreen, F1 taps go to a window and back, again and again, and Escape exits 0.
TEST_P(CompositorTest, FullscreenTapsOfF1SwitchEveryTimeAndEscapeExitsZero) {
  WestonServer weston(kOutputWidth, kOutputHeight);
  ASSERT_EQ(weston.failure(), "");
  bool native = GetParam().nativeWayland;
  std::vector<std::string> env = weston.ClientEnv(native);
  // Natively the client's own protocol log tells the app id and when a window has the keyboard.
  TempDir dir;
  std::string log = native ? dir / "wayland.log" : "";
  if (native) env.push_back("WAYLAND_DEBUG=client");
  RunningProcess intro = StartIntro(env, log);
  // A person taps once the window in the new mode is there and has the keyboard.
  size_t enters = 0;
  unsigned long window = 0;
  auto waitForNewWindow = [&]() {
    if (!native) return (window = WaitForFocus(weston.xwaylandDisplay(), window)) != 0;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    for (size_t now = 0; Clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(50)))
      if ((now = KeyboardEnters(ReadFileText(log))) > enters) return enters = now, true;
    return false;
  };

  ScreenGrab grab;
  ASSERT_TRUE(waitForNewWindow()) << WaitProcess(intro, 0).stderrText.substr(0, 4000);
  ASSERT_TRUE(WaitForScene(weston, Scene::kFullscreen, &grab)) << Describe(grab);
  if (!native) {
    X11WindowInfo info;
    ASSERT_TRUE(DescribeWindow(weston.xwaylandDisplay(), window, &info));
    EXPECT_TRUE(info.fullscreen);
    EXPECT_EQ(info.wmClass, "TOLV") << "X11 window managers match the class name";
  }

  for (int tap = 1; tap <= 6; ++tap) {
    Scene next = tap % 2 ? Scene::kWindowed : Scene::kFullscreen;
    ReactionTime();
    ASSERT_TRUE(weston.Tap("F1"));
    ASSERT_TRUE(waitForNewWindow()) << "tap " << tap << " made no new window"
                                    << (ProcessAlive(intro) ? "\n" : " (the intro has ended)\n")
                                    << KeyboardEvents(native ? ReadFileText(log) : "");
    ASSERT_TRUE(WaitForScene(weston, next, &grab))
        << "tap " << tap << ": " << Describe(grab)
        << (ProcessAlive(intro)
                ? ""
                : "; the intro has ended: " + WaitProcess(intro, 0).stderrText.substr(0, 2000));
  }

  ReactionTime();
  ASSERT_TRUE(weston.Tap("Escape"));
  ProcessResult result = WaitProcess(intro, 20);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitCode, 0) << (native ? NotProtocol(ReadFileText(log)) : result.stderrText);
  if (native) {
    std::string requests = ReadFileText(log);
    EXPECT_NE(requests.find(".set_app_id(\"example.keldrovan.Keldrovan\")"), std::string::npos);
    EXPECT_NE(requests.find(".set_fullscreen("), std::string::npos);
    EXPECT_EQ(requests.find(".lock_pointer("), std::string::npos) << "the pointer stays free";
  } else {
    EXPECT_EQ(result.stderrText, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, CompositorTest,
                         testing::Values(DesktopPath{"Xwayland", false},
                                         DesktopPath{"NativeWayland", true}),
                         [](const testing::TestParamInfo<DesktopPath>& info) {
                           return std::string(info.param.name);
                         });

// --- A compositor without a seat: weston's headless back end, no keyboard and no pointer ---

struct SeatlessStart {
  const char* name;
  bool throughXwayland;  // DISPLAY is Xwayland's: X11 comes first and shows the intro
  bool askWayland;       // SDL_VIDEODRIVER=wayland
};

void PrintTo(const SeatlessStart& start, std::ostream* os) {
  *os << start.name;
}

class SeatlessCompositorTest : public testing::TestWithParam<SeatlessStart> {};

// SDL's Wayland driver would crash in its start-up there. The intro never dies by a signal:
// through Xwayland it runs until a termination request ends it (exit 0); natively it ends at
// once with the reason and status 1.
TEST_P(SeatlessCompositorTest, IntroRunsOrEndsWithTheReasonNeverByASignal) {
  WestonServer weston(800, 600, 1, WestonBackend::kHeadless);
  ASSERT_EQ(weston.failure(), "");
  const SeatlessStart& start = GetParam();
  std::vector<std::string> env = weston.ClientEnv(start.askWayland);
  if (!start.throughXwayland) std::erase_if(env, [](auto& e) { return e.starts_with("DISPLAY="); });
  RunningProcess intro = StartIntro(env);
  if (start.throughXwayland) {
    ASSERT_NE(WaitForWindow(weston.xwaylandDisplay(), "KELDROVAN", 20), 0u)
        << WaitProcess(intro, 0).stderrText;
    kill(intro.pid, SIGTERM);
  }
  ProcessResult result = WaitProcess(intro, 20);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, 0) << result.stderrText;
  EXPECT_EQ(result.exitCode, start.throughXwayland ? 0 : 1) << result.stderrText;
  EXPECT_NE(result.stderrText.find("video: the Wayland compositor has no seat (no keyboard or "
                                   "pointer), which SDL's Wayland driver cannot start without"),
            std::string::npos)
      << result.stderrText;
  if (!start.throughXwayland) {
    EXPECT_NE(result.stderrText.find("RegisterClass(...); failed"), std::string::npos)
        << result.stderrText;
  }
}

INSTANTIATE_TEST_SUITE_P(Starts, SeatlessCompositorTest,
                         testing::Values(SeatlessStart{"Xwayland", true, false},
                                         SeatlessStart{"WaylandOnly", false, false},
                                         SeatlessStart{"WaylandAskedFor", false, true}),
                         [](const testing::TestParamInfo<SeatlessStart>& info) {
                           return std::string(info.param.name);
                         });

// --- Key taps on an X server: press and release at once, as xdotool key does ---

// Typed through XTEST into the focused window.
bool Tap(const XvfbServer& x, const std::string& key) {
  ProcessOptions options;
  options.argv = {"xdotool", "key", "--delay", "0", key};
  options.env = {x.envEntry()};
  return RunProcess(options, 20).exitCode == 0;
}

bool ReachesMode(const std::string& display, unsigned long window, bool fullscreen) {
  auto deadline = Clock::now() + std::chrono::seconds(10);
  X11WindowInfo info;
  while (Clock::now() < deadline) {
    if (DescribeWindow(display, window, &info) && info.fullscreen == fullscreen) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(KeyTapTest, EveryTapOfF1SwitchesAndATapOfEscapeQuits) {
  for (int run = 0; run < 3; ++run) {
    XvfbServer x("800x600x16", true);
    ASSERT_TRUE(x.ok());
    RunningProcess intro = StartIntro({x.envEntry()});
    unsigned long window = WaitForFocus(x.display());
    ASSERT_NE(window, 0u) << WaitProcess(intro, 0).stderrText;
    for (int tap = 1; tap <= 4; ++tap) {
      ReactionTime();
      ASSERT_TRUE(Tap(x, "F1"));
      window = WaitForFocus(x.display(), window);
      ASSERT_NE(window, 0u) << "run " << run << ", tap " << tap << " did not switch";
      // A fullscreen window is mapped first and made fullscreen by the window manager after.
      EXPECT_TRUE(ReachesMode(x.display(), window, tap % 2 == 0))
          << "run " << run << ", tap " << tap;
    }
    ReactionTime();
    ASSERT_TRUE(Tap(x, "Escape"));
    ProcessResult result = WaitProcess(intro, 20);
    EXPECT_FALSE(result.timedOut) << "run " << run << ": the Escape tap did not quit";
    EXPECT_EQ(result.exitCode, 0) << "run " << run << ": " << result.stderrText;
  }
}

// --- Termination requests while a box is up ---

struct BoxCase {
  const char* name;
  const char* screen;
  const char* failStep;  // empty: none
  const char* caption;
  int signal;
  int exitCode;  // -1: killed
};

void PrintTo(const BoxCase& c, std::ostream* os) {
  *os << c.name;
}

class BoxTerminationTest : public testing::TestWithParam<BoxCase> {};

// The request ends the intro as the box's default answer would (OK after a failure, No to the
// question: both exit 1) at once, and no box or box process is left.
TEST_P(BoxTerminationTest, EndsAsTheDefaultAnswerLeavingNothing) {
  const BoxCase& c = GetParam();
  XvfbServer x(c.screen, true);
  ASSERT_TRUE(x.ok());
  std::vector<std::string> env = {x.envEntry()};
  if (*c.failStep) env.push_back(std::string("KELDROVAN_FAIL_STEP=") + c.failStep);
  RunningProcess intro = StartIntro(env);
  unsigned long box = WaitForWindow(x.display(), c.caption, 20);
  ASSERT_NE(box, 0u) << WaitProcess(intro, 0).stderrText;
  std::vector<pid_t> boxProcesses = ChildProcesses(intro.pid);
  ASSERT_FALSE(boxProcesses.empty()) << "SDL shows the box from a process of its own";

  ASSERT_EQ(kill(intro.pid, c.signal), 0);
  ProcessResult result = WaitProcess(intro, 3);
  EXPECT_FALSE(result.timedOut) << "still waiting for the box";
  if (c.exitCode >= 0) {
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.stderrText;
  }
  EXPECT_TRUE(AllProcessesGone(boxProcesses, 2)) << "a box process outlived the intro";
  auto deadline = Clock::now() + std::chrono::seconds(2);
  while (!FindWindows(x.display(), c.caption).empty() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(FindWindows(x.display(), c.caption).empty()) << "the box is still shown";
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, BoxTerminationTest,
    testing::Values(BoxCase{"ErrorBoxSigterm", "800x600x16", "create-window", "ERROR", SIGTERM, 1},
                    BoxCase{"ErrorBoxSigint", "800x600x16", "create-window", "ERROR", SIGINT, 1},
                    BoxCase{"QuestionSigterm", "1024x768x24", "", "ZAPRU", SIGTERM, 1},
                    BoxCase{"QuestionSigint", "1024x768x24", "", "ZAPRU", SIGINT, 1},
                    BoxCase{"ErrorBoxSigkill", "800x600x16", "get-dc", "ERROR", SIGKILL, -1}),
    [](const testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

// --- No display at all ---

// Nothing can be opened, so the first step fails: its own message, SDL's reason, exit 1.
TEST(NoDisplayTest, StartFailsAtTheVideoStepWithSdlsReason) {
  TempDir runtime;
  ProcessOptions options;
  options.argv = {BuildPath("keldrovan")};
  options.cwd = BuildPath("data");
  options.env = {"SDL_AUDIODRIVER=dummy", "XDG_RUNTIME_DIR=" + runtime.path().string()};
  options.unsetEnv = WestonServer::UnsetEnv();
  ProcessResult result = RunProcess(options, 20);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 1);
  const std::string& err = result.stderrText;
  EXPECT_NE(err.find("video: "), std::string::npos) << err;
  EXPECT_NE(err.find("not available"), std::string::npos) << err;
  EXPECT_NE(err.find("RegisterClass(...); failed - Error registering window class\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("Run in windowed mode?"), std::string::npos) << err;
}

}  // namespace

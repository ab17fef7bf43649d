// The real intro on a real Xorg server (the dummy video driver) with a 1024x768 desktop: however
// the intro ends, the desktop gets its mode back, from the intro itself when it can and from
// keldrovan-keeper when the intro dies; a mode the user set meanwhile stays; and while another
// window has the focus the desktop has its mode and the intro waits minimised.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/randr_watch.h"
#include "support/swap_count.h"
#include "support/temp_dir.h"
#include "support/x11_window.h"
#include "support/xorg_server.h"

namespace {

using Clock = std::chrono::steady_clock;

XorgOptions Desktop() {
  XorgOptions options;
  options.desktop = "1024x768@60";  // the driver's standard modes include 800x600
  options.windowManager = true;
  return options;
}

// In a session of its own, as a job started from a terminal has a process group of its own, so
// that a signal to its group reaches nobody else; without core dumps, which would hold up its end.
RunningProcess StartIntro(const XorgServer& x, const SwapCount& frames) {
  ProcessOptions options;
  options.argv = {"sh", "-c", "ulimit -c 0; exec setsid \"$0\"", BuildPath("keldrovan")};
  options.cwd = BuildPath("data");
  options.env = frames.env();
  options.env.push_back(x.envEntry());
  // In the sanitizer build a SIGSEGV kills the intro as it does elsewhere, rather than ending in
  // the checker's report and exit status.
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":handle_segv=0");
  return StartProcess(options);
}

bool ModeIs(const XorgServer& x, int width, int height) {
  ScreenMode mode;
  return CurrentScreenMode(x.display(), &mode) && mode.width == width && mode.height == height;
}

std::string Mode(const XorgServer& x) {
  ScreenMode mode;
  return CurrentScreenMode(x.display(), &mode) ? DescribeMode(mode) : "no mode";
}

// Seconds until the screen shows the mode, or -1 when it did not within `seconds`.
double SecondsUntilMode(const XorgServer& x, int width, int height, double seconds) {
  auto start = Clock::now();
  while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
    if (ModeIs(x, width, height))
      return std::chrono::duration<double>(Clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

bool WaitForFrames(const SwapCount& frames, uint64_t count, double seconds) {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (frames.frames() < count) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The intro's keeper: its one child running keldrovan-keeper.
pid_t KeeperOf(pid_t intro) {
  for (pid_t child : ChildProcesses(intro)) {
    char path[4096];
    ssize_t length =
        readlink(("/proc/" + std::to_string(child) + "/exe").c_str(), path, sizeof path - 1);
    std::string exe(path, size_t(std::max<ssize_t>(length, 0)));
    if (exe.size() >= 17 && exe.substr(exe.size() - 17) == "/keldrovan-keeper") return child;
  }
  return -1;
}

// Another X client takes the focus, as Alt+Tab or a click on it would give it.
bool Activate(const XorgServer& x, unsigned long window) {
  ProcessOptions options;
  options.argv = {"xdotool", "windowactivate", std::to_string(window)};
  options.env = {x.envEntry()};
  return RunProcess(options, 20).exitCode == 0;
}

// Waits until the window has the keyboard focus, as a person sees the intro before leaving it.
bool WaitForFocus(const XorgServer& x, unsigned long window) {
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    std::string focused = CommandOutput({"xdotool", "getwindowfocus"}, {x.envEntry()});
    if (std::strtoul(focused.c_str(), nullptr, 10) == window) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool WaitUntilViewable(const XorgServer& x, unsigned long window, bool viewable) {
  auto deadline = Clock::now() + std::chrono::seconds(10);
  X11WindowInfo info;
  while (Clock::now() < deadline) {
    if (DescribeWindow(x.display(), window, &info) && info.viewable == viewable) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The intro fullscreen at 800x600 and drawing, with its keeper beside it.
struct FullscreenIntro {
  TempDir folder;
  SwapCount frames{folder / "frames"};
  RunningProcess process;
  pid_t keeper = -1;
  unsigned long window = 0;

  bool Start(const XorgServer& x, std::string* why) {
    process = StartIntro(x, frames);
    window = WaitForWindow(x.display(), "KELDROVAN", 30);
    if (!window || !WaitForFrames(frames, 10, 30)) {
      *why = "the intro did not draw:\n" + WaitProcess(process, 0).stderrText;
      return false;
    }
    keeper = KeeperOf(process.pid);
    if (!ModeIs(x, 800, 600)) *why = "the screen shows " + Mode(x);
    if (keeper <= 0) *why = "no keeper beside the intro";
    return ModeIs(x, 800, 600) && keeper > 0;
  }
};

// Xorg takes a configuration of a test's own only from root (as CI runs the tests).
// Each case has an Xorg server with openbox, a watch on its modes and the intro.
class XorgTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* reason = XorgUnavailableReason()) GTEST_SKIP() << reason;
    server_.emplace(Desktop());
    ASSERT_TRUE(server_->ok()) << server_->failure();
  }

  // The watch counts from here on; the intro is fullscreen and drawing when this returns.
  void StartFullscreenIntro() {
    watch_.emplace(server_->display());
    ASSERT_TRUE(watch_->ok());
    std::string why;
    ASSERT_TRUE(intro_.Start(*server_, &why)) << why;
  }

  std::optional<XorgServer> server_;
  std::optional<RandrWatch> watch_;
  FullscreenIntro intro_;
};

using DesktopModeUserTest = XorgTest;
using DesktopModeKeeperTest = XorgTest;
using DesktopModeFocusTest = XorgTest;

// --- However the intro ends, the desktop has its mode back ---

enum class End { kSignal, kSignalToGroup, kKey, kCloseRequest, kWindowed };

struct EndCase {
  const char* name;
  End end;
  int signal;          // kSignal, kSignalToGroup
  const char* key;     // kKey
  bool introRestores;  // false: the intro dies and the keeper puts the mode back
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

class DesktopModeTest : public XorgTest, public testing::WithParamInterface<EndCase> {};

// Ends the intro the case's way; F1 takes it to a window first, and Escape ends it there.
void EndIntro(const XorgServer& x, FullscreenIntro& intro, const EndCase& c) {
  switch (c.end) {
    case End::kSignal:
      ASSERT_EQ(kill(intro.process.pid, c.signal), 0);
      break;
    case End::kSignalToGroup:  // a Ctrl+C in the terminal reaches the whole job
      ASSERT_EQ(kill(-intro.process.pid, c.signal), 0);
      break;
    case End::kKey:
      ASSERT_TRUE(PressKey(x.display(), intro.window, c.key));
      break;
    case End::kCloseRequest:
      ASSERT_TRUE(SendCloseRequest(x.display(), intro.window));
      break;
    case End::kWindowed: {
      ASSERT_TRUE(PressKey(x.display(), intro.window, "F1"));
      EXPECT_TRUE(AllProcessesGone({intro.keeper}, 5)) << "the keeper stayed on in windowed mode";
      EXPECT_GE(SecondsUntilMode(x, 1024, 768, 5), 0) << Mode(x);
      uint64_t drawn = intro.frames.frames();
      EXPECT_TRUE(WaitForFrames(intro.frames, drawn + 30, 20)) << "no frames in the window";
      EXPECT_EQ(KeeperOf(intro.process.pid), -1) << "a keeper for a window";
      unsigned long window = WaitForWindow(x.display(), "KELDROVAN", 10);
      ASSERT_TRUE(PressKey(x.display(), window, "Escape"));
      break;
    }
  }
}

TEST_P(DesktopModeTest, DesktopModeIsBackOnceAndNothingIsLeft) {
  const EndCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartFullscreenIntro());
  const XorgServer& x = *server_;
  RandrWatch& watch = *watch_;
  FullscreenIntro& intro = intro_;
  ASSERT_EQ(watch.modeChanges(), 1) << "the intro's own change";

  auto ended = Clock::now();
  EndIntro(x, intro, c);
  ProcessResult result = WaitProcess(intro.process, 20);
  ASSERT_FALSE(result.timedOut) << "the intro did not end";
  if (c.introRestores) {
    EXPECT_EQ(result.exitCode, 0) << result.stderrText;
  } else {
    EXPECT_EQ(result.signal, c.signal);
  }
  double seconds = SecondsUntilMode(x, 1024, 768, 5);
  double sinceEnd = std::chrono::duration<double>(Clock::now() - ended).count();
  ASSERT_GE(seconds, 0) << "the desktop stayed at " << Mode(x);
  RecordProperty("seconds_until_desktop_mode", std::to_string(sinceEnd));
  if (c.end != End::kWindowed) {
    EXPECT_LT(sinceEnd, 1.0) << "the desktop was back at 1024x768 only after " << sinceEnd << " s";
  }
  EXPECT_TRUE(AllProcessesGone({intro.keeper}, 2)) << "the keeper outlived the intro";
  // A late change by the keeper would still be counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(watch.modeChanges(), 2) << "the intro's change and one back";
  EXPECT_TRUE(ModeIs(x, 1024, 768)) << Mode(x);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, DesktopModeTest,
    testing::Values(EndCase{"Sigkill", End::kSignal, SIGKILL, "", false},
                    EndCase{"Sigsegv", End::kSignal, SIGSEGV, "", false},
                    EndCase{"Sigabrt", End::kSignal, SIGABRT, "", false},
                    EndCase{"Sigterm", End::kSignal, SIGTERM, "", true},
                    EndCase{"SigintToTheGroup", End::kSignalToGroup, SIGINT, "", true},
                    EndCase{"SigtermToTheGroup", End::kSignalToGroup, SIGTERM, "", true},
                    EndCase{"Escape", End::kKey, 0, "Escape", true},
                    EndCase{"CloseRequest", End::kCloseRequest, 0, "", true},
                    EndCase{"F1ThenEscape", End::kWindowed, 0, "", true}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// --- Back to fullscreen from a window: a keeper of its own ---

TEST_F(DesktopModeKeeperTest, BackToFullscreenFromAWindowStartsANewKeeper) {
  ASSERT_NO_FATAL_FAILURE(StartFullscreenIntro());
  const XorgServer& x = *server_;
  RandrWatch& watch = *watch_;
  FullscreenIntro& intro = intro_;
  ASSERT_TRUE(PressKey(x.display(), intro.window, "F1"));
  EXPECT_TRUE(AllProcessesGone({intro.keeper}, 5)) << "the keeper stayed on in windowed mode";
  unsigned long window = 0;
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline && (window == 0 || window == intro.window)) {
    std::vector<unsigned long> windows = FindWindows(x.display(), "KELDROVAN");
    window = windows.empty() ? 0 : windows.back();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(window, intro.window) << "no window after F1";
  ASSERT_TRUE(PressKey(x.display(), window, "F1"));
  EXPECT_GE(SecondsUntilMode(x, 800, 600, 10), 0)
      << "back in fullscreen the screen shows " << Mode(x);
  pid_t keeper = -1;
  deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline && keeper <= 0) {
    keeper = KeeperOf(intro.process.pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GT(keeper, 0) << "no keeper for the second fullscreen";
  uint64_t drawn = intro.frames.frames();
  ASSERT_TRUE(WaitForFrames(intro.frames, drawn + 10, 20)) << "no frames in fullscreen again";

  ASSERT_EQ(kill(intro.process.pid, SIGKILL), 0);
  WaitProcess(intro.process, 20);
  EXPECT_GE(SecondsUntilMode(x, 1024, 768, 1), 0) << "the desktop stayed at " << Mode(x);
  EXPECT_TRUE(AllProcessesGone({keeper}, 2)) << "the keeper outlived the intro";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(watch.modeChanges(), 4) << "in, out to the window, in again, back by the keeper";
}

// --- A mode the user set after the intro's stays ---

TEST_F(DesktopModeUserTest, ModeTheUserSetStaysWhenTheIntroDies) {
  ASSERT_NO_FATAL_FAILURE(StartFullscreenIntro());
  const XorgServer& x = *server_;
  RandrWatch& watch = *watch_;
  FullscreenIntro& intro = intro_;
  ASSERT_TRUE(SetScreenMode(x.display(), 640, 480));
  ASSERT_TRUE(ModeIs(x, 640, 480)) << Mode(x);

  ASSERT_EQ(kill(intro.process.pid, SIGKILL), 0);
  WaitProcess(intro.process, 20);
  EXPECT_TRUE(AllProcessesGone({intro.keeper}, 2)) << "the keeper outlived the intro";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(ModeIs(x, 640, 480)) << "the keeper changed the user's mode: " << Mode(x);
  EXPECT_EQ(watch.modeChanges(), 2) << "the intro's change and the user's";
}

// --- The keeper outlasts the signals a terminal or a session sends ---

// A Ctrl+C, a termination request or a hang-up that reaches the keeper too (a terminal's whole
// session, a kill of every process by name) leaves it waiting: it still puts the mode back when
// the intro dies after them.
TEST_F(DesktopModeKeeperTest, KeeperIgnoresTerminationSignals) {
  ASSERT_NO_FATAL_FAILURE(StartFullscreenIntro());
  const XorgServer& x = *server_;
  FullscreenIntro& intro = intro_;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ASSERT_EQ(kill(intro.keeper, signal), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_FALSE(ProcessGone(intro.keeper)) << "a signal ended the keeper";

  ASSERT_EQ(kill(intro.process.pid, SIGKILL), 0);
  WaitProcess(intro.process, 20);
  EXPECT_GE(SecondsUntilMode(x, 1024, 768, 1), 0) << "the desktop stayed at " << Mode(x);
  EXPECT_TRUE(AllProcessesGone({intro.keeper}, 2)) << "the keeper outlived the intro";
}

// --- Another window takes the focus and gives it back ---

// Another application is open on the desktop; the intro starts, then that application takes the
// focus (Alt+Tab, a click) and gives it back.
TEST_F(DesktopModeFocusTest, DesktopModeWhileAwayAndTheIntroDrawsOnAfter) {
  const XorgServer& x = *server_;
  ProcessOptions options;
  options.argv = {"sh", "-c", "exec xev -name elsewhere >/dev/null"};
  options.env = {x.envEntry()};
  options.captureStderr = false;
  RunningProcess other = StartProcess(options);
  unsigned long elsewhere = WaitForWindow(x.display(), "elsewhere", 20);
  ASSERT_NE(elsewhere, 0u);
  ASSERT_TRUE(WaitForFocus(x, elsewhere));
  ASSERT_NO_FATAL_FAILURE(StartFullscreenIntro());
  RandrWatch& watch = *watch_;
  FullscreenIntro& intro = intro_;
  // A person looks at the intro before leaving it. On a server just started SDL may not have
  // taken in the focus the window manager gave the new window; activating it, as a click on it
  // does, settles that.
  ASSERT_TRUE(Activate(x, intro.window));
  ASSERT_TRUE(WaitForFocus(x, intro.window));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  ASSERT_TRUE(Activate(x, elsewhere));
  EXPECT_GE(SecondsUntilMode(x, 1024, 768, 5), 0) << "away, the desktop shows " << Mode(x);
  EXPECT_TRUE(WaitUntilViewable(x, intro.window, false)) << "the intro was not minimised";

  ASSERT_TRUE(Activate(x, intro.window));
  EXPECT_GE(SecondsUntilMode(x, 800, 600, 5), 0) << "back, the screen shows " << Mode(x);
  uint64_t drawn = intro.frames.frames();
  EXPECT_TRUE(WaitForFrames(intro.frames, drawn + 30, 20)) << "no frames after coming back";
  EXPECT_EQ(KeeperOf(intro.process.pid), intro.keeper) << "the keeper is the same one";

  ASSERT_TRUE(PressKey(x.display(), intro.window, "Escape"));
  ProcessResult result = WaitProcess(intro.process, 20);
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
  EXPECT_GE(SecondsUntilMode(x, 1024, 768, 5), 0) << Mode(x);
  EXPECT_TRUE(AllProcessesGone({intro.keeper}, 2)) << "the keeper outlived the intro";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(watch.modeChanges(), 4) << "in, away, back, out";
  kill(other.pid, SIGTERM);
  WaitProcess(other, 5);
}

}  // namespace

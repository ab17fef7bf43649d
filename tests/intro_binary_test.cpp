// The real keldrovan binary in a private Xvfb, driven with keys and close requests as a user
// and a window manager would.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/process.h"
#include "support/x11_window.h"
#include "support/xvfb_server.h"

namespace {

// Checks what the program shows and how it ends: window mode and size, exit code, and the exact
// text on stderr. A test starts a server with a chosen screen size, then an IntroBinary that
// launches the program on that display. It polls for a window by title or mode, sends keys to the
// id it got back, and finally collects the process result. The server must be declared before the
// IntroBinary, so that it is destroyed after it and the display outlives the program's run. A
// window id of 0 means that nothing turned up in time.
constexpr double kWindowTimeout = 20;

// One run of the program, started by the constructor and waited for at the latest by the
// destructor. It keeps its own copy of the display name, which the window helpers need on each
// call.
class IntroBinary {
 public:
  IntroBinary(const XvfbServer& x, std::vector<std::string> env = {}) : display_(x.display()) {
    ProcessOptions options;
    options.argv = {BuildPath("keldrovan")};
    options.cwd = BuildPath("data");
    options.env = {x.envEntry(), "SDL_AUDIODRIVER=dummy"};
    // A test's own variables go in after the fixed ones; the failure tests pass
    // KELDROVAN_FAIL_STEP this way.
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.unsetEnv = {"KELDROVAN_NO_PACING"};  // run as a user would, one frame per refresh
    process_ = StartProcess(options);
  }
  ~IntroBinary() {
    // A pid of zero or less leaves nothing to wait for. The zero timeout keeps a test that stopped
    // at a failed assertion from waiting for the program to quit.
    if (process_.pid > 0) WaitProcess(process_, 0);
  }

  unsigned long WaitForWindow(const std::string& title) {
    // The leading :: is needed: inside the class the plain name finds this one-argument method,
    // which hides the helper.
    return ::WaitForWindow(display_, title, kWindowTimeout);
  }
  // Waits for the intro's window to be in the given mode; a mode switch makes a new one.
  unsigned long WaitForMode(bool fullscreen) {
    // The steady clock keeps the limit at 20 seconds even if the system time is changed meanwhile.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      for (unsigned long id : FindWindows(display_, "KELDROVAN")) {
        X11WindowInfo info;
        // A window that can't be described, for instance because it went away after being listed,
        // is passed over and looked for again in the next round.
        if (DescribeWindow(display_, id, &info) && info.fullscreen == fullscreen) return id;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }
  X11WindowInfo Describe(unsigned long id) {
    X11WindowInfo info;
    // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
    // returning void.
    EXPECT_TRUE(DescribeWindow(display_, id, &info));
    return info;
  }
  bool Press(unsigned long id, const std::string& key) { return PressKey(display_, id, key); }
  // A timeout of 0 serves the failure messages, which want the stderr text without a long wait.
  ProcessResult Finish(double timeout = 20) { return WaitProcess(process_, timeout); }
  bool Running() const { return ProcessAlive(process_); }

 private:
  std::string display_;
  RunningProcess process_;
};

TEST(IntroBinaryTest, OpensFullscreenSwitchesWithF1AndQuitsWithEscape) {
  XvfbServer x("800x600x16", true);
  ASSERT_TRUE(x.ok());
  IntroBinary intro(x);

  unsigned long first = intro.WaitForMode(true);
  // The streamed part is evaluated only when the assertion fails, so Finish(0) doesn't touch a run
  // that is going well.
  ASSERT_NE(first, 0u) << intro.Finish(0).stderrText;
  X11WindowInfo full = intro.Describe(first);
  EXPECT_EQ(full.frameTop, 0);
  EXPECT_EQ(full.width, 800);
  EXPECT_EQ(full.height, 600);
  EXPECT_EQ(full.wmClass, "TOLV");

  ASSERT_TRUE(intro.Press(first, "F1"));
  // The id from before the switch is not used again; later keys go to the window found here.
  unsigned long windowed = intro.WaitForMode(false);
  ASSERT_NE(windowed, 0u);
  X11WindowInfo win = intro.Describe(windowed);
  EXPECT_GT(win.frameTop, 0);  // a title bar
  EXPECT_EQ(win.width, 800);   // the client area, without the frame
  EXPECT_EQ(win.height, 600);

  ASSERT_TRUE(intro.Press(windowed, "F1"));
  unsigned long again = intro.WaitForMode(true);
  ASSERT_NE(again, 0u);
  EXPECT_EQ(intro.Describe(again).frameTop, 0);

  ASSERT_TRUE(intro.Press(again, "Escape"));
  ProcessResult result = intro.Finish();
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
  EXPECT_EQ(result.stderrText, "");
}

TEST(IntroBinaryTest, CloseRequestQuitsWithExitCodeZero) {
  XvfbServer x("800x600x16", true);
  ASSERT_TRUE(x.ok());
  IntroBinary intro(x);
  unsigned long window = intro.WaitForWindow("KELDROVAN");
  ASSERT_NE(window, 0u);
  // The window manager turns Alt+F4 into a close request. Right after start-up it may not have
  // taken the key yet; a user would press it again.
  for (int presses = 0; presses < 3 && intro.Running(); ++presses) {
    ASSERT_TRUE(intro.Press(window, "alt+F4"));
    // Up to 30 waits of 100 ms give each press about 3 seconds to take effect, so three presses
    // take some 9 seconds at most before Finish starts its own wait.
    for (int waits = 0; waits < 30 && intro.Running(); ++waits)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ProcessResult result = intro.Finish();
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
}

// Compared with the whole of stderr, so the wording and both line breaks must match the program's
// output exactly.
constexpr const char* kQuestion =
    "The requested fullscreen mode is not supported by you video car.\nRun in windowed mode?\n";

TEST(IntroBinaryTest, ScreenWithout800x600AsksAndYesRunsWindowed) {
  XvfbServer x("1024x768x24", true);
  ASSERT_TRUE(x.ok());
  IntroBinary intro(x);
  unsigned long question = intro.WaitForWindow("ZAPRU");
  ASSERT_NE(question, 0u);
  ASSERT_TRUE(intro.Press(question, "Return"));  // Yes is the default button

  unsigned long window = intro.WaitForMode(false);
  ASSERT_NE(window, 0u);
  X11WindowInfo info = intro.Describe(window);
  EXPECT_GT(info.frameTop, 0);
  EXPECT_EQ(info.width, 800);
  EXPECT_EQ(info.height, 600);

  ASSERT_TRUE(intro.Press(window, "Escape"));
  ProcessResult result = intro.Finish();
  EXPECT_EQ(result.exitCode, 0);
  // The question is on stderr even when it is answered Yes, and the windowed run adds nothing to
  // it.
  EXPECT_EQ(result.stderrText, kQuestion);
}

TEST(IntroBinaryTest, ScreenWithout800x600AsksAndNoEndsWithoutFurtherMessage) {
  XvfbServer x("1024x768x24", true);
  ASSERT_TRUE(x.ok());
  IntroBinary intro(x);
  unsigned long question = intro.WaitForWindow("ZAPRU");
  ASSERT_NE(question, 0u);
  ASSERT_TRUE(intro.Press(question, "Escape"));  // Escape answers No

  ProcessResult result = intro.Finish();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.stderrText, kQuestion);  // and nothing after it
  // Looked up after the process has ended but while the server still runs, since x lives until the
  // end of the test.
  EXPECT_TRUE(FindWindows(x.display(), "KELDROVAN").empty());
}

struct FailureCase {
  const char* step;
  const char* text;
};

// gtest finds this through the argument's namespace and prints the step's name instead of the
// struct's raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.step;
}

class IntroCreationFailureTest : public testing::TestWithParam<FailureCase> {};

// Each broken step shows its own box, with nothing of the intro left on screen, and exits 1.
TEST_P(IntroCreationFailureTest, ShowsItsTextLeavesNothingAndExitsOne) {
  XvfbServer x("800x600x16", true);
  ASSERT_TRUE(x.ok());
  IntroBinary intro(x, {std::string("KELDROVAN_FAIL_STEP=") + GetParam().step});
  unsigned long box = intro.WaitForWindow("ERROR");
  ASSERT_NE(box, 0u) << CommandOutput({"xwininfo", "-root", "-tree"}, {x.envEntry()})
                     << intro.Finish(0).stderrText;
  // Checked while the box is still open, before Return dismisses it.
  EXPECT_TRUE(FindWindows(x.display(), "KELDROVAN").empty());
  ASSERT_TRUE(intro.Press(box, "Return"));
  ProcessResult result = intro.Finish();
  EXPECT_EQ(result.exitCode, 1);
  // The table holds the texts without the final line break, which is added here.
  EXPECT_EQ(result.stderrText, std::string(GetParam().text) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, IntroCreationFailureTest,
    testing::Values(
        FailureCase{"register-class",
                    "RegisterClass(...); failed - Error registering window class"},
        FailureCase{"choose-pixel-format",
                    "ChoosePixelFormat(...); failed - Can't find suitable pixelformat"},
        FailureCase{"create-window", "CreateWindowEx(...); failed - Error creating window"},
        FailureCase{"get-dc", "GetDC(...); failed - Error creating GL DC"},
        FailureCase{"create-context",
                    "wglCreateContext(...); failed - Error creating a GL rendering context"},
        FailureCase{"make-current",
                    "wglMakeCurrent(...); failed - Error activating GL rendering context"},
        FailureCase{"check-pixel-format",
                    "SetPixelFormat(...); failed - Error setting pixel format"}),
    [](const testing::TestParamInfo<FailureCase>& info) {
      // gtest allows only letters, digits and underscores in these names, so "get-dc" becomes
      // "get_dc". Steps must stay distinct after that change, as duplicate names are rejected.
      std::string name = info.param.step;
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

}  // namespace

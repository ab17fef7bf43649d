// The real keldrovan binary fullscreen at the desktop's own resolution: on weston (natively and
// through Xwayland, outputs of five shapes, and at output scale 2) and on Xorg with the dummy
// driver when asked for. Read back from the outer X server, the white rules span exactly the
// centred 4:3 rectangle, nothing outside it is lit, and inside it the picture is the capture's
// frame of the same step, scaled as the presenter scales it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/frame_presenter.h"
#include "shell/intro_app.h"
#include "support/intro_pace.h"
#include "support/presented_frame.h"
#include "support/process.h"
#include "support/randr_watch.h"
#include "support/read_file.h"
#include "support/screen_grab.h"
#include "support/swap_count.h"
#include "support/temp_dir.h"
#include "support/weston_server.h"
#include "support/x11_window.h"
#include "support/xorg_server.h"
#include "support/xvfb_server.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kFrameBytes = size_t(kScreenWidth) * kScreenHeight * 3;
// The intro stops itself right after showing this frame (the preloaded swap counter's doing). On
// a machine that shows fewer frames than the pace its step lies further on.
constexpr int kStopFrame = 90;
// A screen pixel may differ from the computed one by this much in each channel: the GPU's
// linear filter weighs with 8-bit fractions, a rounding of a level or two.
constexpr int kChannelTolerance = 4;
// Outside the rectangle "black" means no channel above this.
constexpr int kDark = 8;

// How near the screen must come to the frame. Exactly where the intro's own pixels reach the
// screen. Through Xwayland on an output of scale 2 they cannot: Xwayland (22.1) gives X clients
// an X screen of the output's logical size, half its pixels each way, which the compositor then
// enlarges twice with its own filter. There the intro draws the frame into its rectangle of that
// smaller screen, and the shape is what can be held: the rules within two pixels, nothing lit a
// pixel beyond the rectangle (the compositor's filter spreads its edge by one), and the picture
// near the frame on average.
struct Fidelity {
  bool exact;
  int ruleSlack;      // pixels the rules' length and start may be off
  int margin;         // pixels around the rectangle not counted as outside
  double meanGapMax;  // when not exact: the largest mean channel difference inside
};
constexpr Fidelity kExact{true, 1, 0, 0};
// Measured: a mean difference of 1.8 at 1920x1080 and 2.1 at 1280x1024.
constexpr Fidelity kScaledByCompositor{false, 2, 1, 3};

// --- The capture's frames ---

// The frame of a step (1-based) as keldrovan-capture draws it, decoded to rgb24, top row first:
// captured when first asked for (the frames before it stepped through without drawing) and kept.
class ReferenceFrames {
 public:
  static ReferenceFrames& Get() {
    static ReferenceFrames frames;
    return frames;
  }
  // Why the last frame asked for is not there; empty when it is.
  const std::string& failure() const { return failure_; }
  bool Read(int step, std::vector<uint8_t>* rgb) {
    failure_.clear();
    auto known = frames_.find(step);
    if (known == frames_.end() && Capture(step)) known = frames_.find(step);
    if (known == frames_.end()) return false;
    *rgb = known->second;
    return true;
  }

 private:
  bool Capture(int step) {
    if (step < 1) {
      failure_ = "no step " + std::to_string(step);
      return false;
    }
    std::string video = dir_ / "frame.mkv", raw = dir_ / "frame.rgb";
    ProcessOptions capture;
    capture.argv = {BuildPath("keldrovan-capture"),
                    "--lossless",
                    "--start",
                    std::to_string(step - 1),
                    "-n",
                    "1",
                    "-o",
                    video};
    capture.cwd = BuildPath("data");
    ProcessResult made = RunProcess(capture, 240);
    if (made.exitCode != 0) {
      failure_ = "the capture failed: " + made.stderrText;
      return false;
    }
    ProcessOptions decode;
    decode.argv = {"ffmpeg", "-v", "error",    "-y",       "-i",    video, "-map",
                   "0:v",    "-f", "rawvideo", "-pix_fmt", "rgb24", raw};
    ProcessResult decoded = RunProcess(decode, 240);
    std::string bytes = ReadFileText(raw);
    if (decoded.exitCode != 0 || bytes.size() != kFrameBytes) {
      failure_ = "ffmpeg could not decode the capture: " + decoded.stderrText;
      return false;
    }
    frames_[step] = std::vector<uint8_t>(bytes.begin(), bytes.end());
    return true;
  }
  TempDir dir_;
  std::map<int, std::vector<uint8_t>> frames_;
  std::string failure_;
};

struct PictureCheck {
  int step = 0;
  int pixels = 0, off = 0, worst = 0;  // pixels compared, beyond the tolerance, the largest gap
  int offLeft = 1 << 30, offTop = 1 << 30, offRight = -1, offBottom = -1;  // where, on the screen
  double meanGap = 0;
  int litOutside = 0;
  int rule = 0, ruleX = -1, ruleRows = 0;  // the longest white run, where, in how many rows
};

std::string Describe(const PictureCheck& c) {
  std::ostringstream text;
  text << "step " << c.step << " (mean difference " << c.meanGap << "): " << c.off << " of "
       << c.pixels << " pixels off by more than " << kChannelTolerance << " (worst " << c.worst;
  if (c.off > 0)
    text << ", between (" << c.offLeft << ", " << c.offTop << ") and (" << c.offRight << ", "
         << c.offBottom << ")";
  text << "); " << c.litOutside << " lit outside; rule " << c.rule << " at x " << c.ruleX << " in "
       << c.ruleRows << " rows";
  return text.str();
}

// Compares a grab of the intro stopped after frame `step` with the capture's frame of that step:
// every pixel of the rectangle, and everything outside against black.
PictureCheck CheckPicture(const ScreenGrab& grab, int step, const Fidelity& fidelity) {
  PictureCheck c;
  c.step = step;
  PresentedFrame e = PlanPresentation(grab.width, grab.height);
  std::vector<uint8_t> frame;
  if (!ReferenceFrames::Get().Read(c.step, &frame)) return c;
  for (int y = 0; y < e.rect.height; ++y) {
    for (int x = 0; x < e.rect.width; ++x, ++c.pixels) {
      int gap = Difference(grab.at(e.rect.x + x, e.rect.y + y), ExpectedPixel(e, frame, x, y));
      c.worst = std::max(c.worst, gap);
      c.meanGap += gap;
      if (gap <= kChannelTolerance) continue;
      ++c.off;
      c.offLeft = std::min(c.offLeft, e.rect.x + x),
      c.offRight = std::max(c.offRight, e.rect.x + x);
      c.offTop = std::min(c.offTop, e.rect.y + y),
      c.offBottom = std::max(c.offBottom, e.rect.y + y);
    }
  }
  c.meanGap /= std::max(c.pixels, 1);
  const int m = fidelity.margin;
  for (int y = 0; y < grab.height; ++y) {
    for (int x = 0; x < grab.width; ++x) {
      bool inside = x >= e.rect.x - m && x < e.rect.x + e.rect.width + m && y >= e.rect.y - m &&
                    y < e.rect.y + e.rect.height + m;
      uint32_t p = grab.at(x, y);
      if (!inside && Difference(p, 0) > kDark) ++c.litOutside;
    }
  }
  int row = 0;
  c.rule = grab.LongestWhiteRun(&c.ruleRows, &row, &c.ruleX);
  return c;
}

// The rules are the rectangle's width (within a pixel) and start at its left edge; nothing
// outside is lit; no pixel inside is off.
void ExpectFrameInItsRectangle(const ScreenGrab& grab, const PictureCheck& c,
                               const Fidelity& fidelity, const std::string& where) {
  PresentedFrame e = PlanPresentation(grab.width, grab.height);
  EXPECT_GT(c.pixels, 0) << where << ": the capture has no frame of step " << c.step << ": "
                         << ReferenceFrames::Get().failure();
  EXPECT_NEAR(c.rule, e.rect.width, fidelity.ruleSlack) << where << ": " << Describe(c);
  EXPECT_NEAR(c.ruleX, e.rect.x, fidelity.ruleSlack) << where << ": " << Describe(c);
  EXPECT_GE(c.ruleRows, 2) << where << ": both rules";
  EXPECT_EQ(c.litOutside, 0) << where << ": " << Describe(c);
  if (fidelity.exact)
    EXPECT_EQ(c.off, 0) << where << ": " << Describe(c);
  else
    EXPECT_LE(c.meanGap, fidelity.meanGapMax) << where << ": " << Describe(c);
}

// What ExpectFrameInItsRectangle asks of a grab, as one answer.
bool ShowsTheFrame(const ScreenGrab& grab, const PictureCheck& c, const Fidelity& fidelity) {
  PresentedFrame e = PlanPresentation(grab.width, grab.height);
  bool picture = fidelity.exact ? c.off == 0 : c.meanGap <= fidelity.meanGapMax;
  return c.pixels > 0 && std::abs(c.rule - e.rect.width) <= fidelity.ruleSlack &&
         std::abs(c.ruleX - e.rect.x) <= fidelity.ruleSlack && c.ruleRows >= 2 &&
         c.litOutside == 0 && picture;
}

// The screen shows a swapped frame when the X server or the compositor gets to it (through
// Xwayland, when both have): on a busy machine it can hold the frame before for a second after
// the intro has stopped. So the screen is grabbed again until it shows the frame of the step the
// last swap told, for ten seconds at most; a screen that never does is checked as last grabbed.
PictureCheck CheckSettledPicture(const std::string& display, ScreenGrab* grab, int step,
                                 const Fidelity& fidelity) {
  PictureCheck check = CheckPicture(*grab, step, fidelity);
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (check.pixels > 0 && !ShowsTheFrame(*grab, check, fidelity) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (GrabScreen(display, grab)) check = CheckPicture(*grab, step, fidelity);
  }
  return check;
}

// Scene-like: rules longer than the frame's own 800 pixels, from a picture that is not stretched
// to the whole width unless the output is 4:3.
bool ShowsPresentedScene(const ScreenGrab& grab) {
  int rows = 0;
  int run = grab.LongestWhiteRun(&rows);
  return std::abs(run - PlanPresentation(grab.width, grab.height).rect.width) <= 1 && rows >= 2;
}

template <typename Grab>
bool WaitFor(Grab grabNow, ScreenGrab* grab, bool (*shows)(const ScreenGrab&), int seconds = 30) {
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    if (grabNow(grab) && shows(*grab)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The intro with the swap counter preloaded, told to stop itself after frame `stopAt`.
RunningProcess StartIntro(const SwapCount& frames, std::vector<std::string> env,
                          int stopAt = kStopFrame, bool onTwoCores = false) {
  ProcessOptions options;
  options.argv = {BuildPath("keldrovan")};
  if (onTwoCores) options.argv = OnCores(options.argv, 2);
  options.cwd = BuildPath("data");
  options.env = frames.env();
  options.env.insert(options.env.end(),
                     {"SDL_AUDIODRIVER=dummy", "KELDROVAN_SWAP_STOP_AT=" + std::to_string(stopAt)});
  options.env.insert(options.env.end(), env.begin(), env.end());
  options.unsetEnv = WestonServer::UnsetEnv();
  options.unsetEnv.push_back("KELDROVAN_FULLSCREEN");
  options.unsetEnv.push_back("KELDROVAN_DISPLAY");
  return StartProcess(options);
}

// The step of the animation the intro's frame `frame` (counted from 1) showed, as it told the
// swap counter: `frame` itself where the machine shows the pace.
int ShownStep(const SwapCount& frames, int frame) {
  return int(frames.swapStep(uint64_t(frame - 1)));
}

bool Stopped(pid_t pid) {
  std::string text = ReadFileText("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'T';
}

// Waits until the intro has stopped itself after its frame to stop at, and grabs the screen a
// moment later (CheckSettledPicture waits for that frame itself where the picture is checked).
// On two cores shared with busy loops the start and the frames at 3840x2160 are slow: 30 s were
// once too few to reach frame 30. A minute is for an intro that hangs.
bool GrabStoppedFrame(const std::string& display, const RunningProcess& intro, ScreenGrab* grab) {
  auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!Stopped(intro.pid)) {
    if (Clock::now() > deadline || !ProcessAlive(intro)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return GrabScreen(display, grab);
}

// The grab and the picture it was held against, for looking at a failure.
void SaveOnFailure(const ScreenGrab& grab, const PictureCheck& c, const std::string& name) {
  if (!testing::Test::HasFailure()) return;
  std::string path = testing::TempDir() + name;
  SaveGrab(grab, path + ".ppm");
  ScreenGrab expected = grab;
  PresentedFrame e = PlanPresentation(grab.width, grab.height);
  std::vector<uint8_t> frame;
  if (ReferenceFrames::Get().Read(c.step, &frame)) {
    std::fill(expected.pixels.begin(), expected.pixels.end(), 0);
    for (int y = 0; y < e.rect.height; ++y)
      for (int x = 0; x < e.rect.width; ++x)
        expected.pixels[size_t(e.rect.y + y) * grab.width + e.rect.x + x] =
            ExpectedPixel(e, frame, x, y);
    SaveGrab(expected, path + "-expected.ppm");
  }
  std::printf("grab saved as %s.ppm, the picture expected as %s-expected.ppm\n", path.c_str(),
              path.c_str());
}

// --- weston ---

struct OutputCase {
  const char* name;
  int width, height, scale;
  bool tapsKeys;  // F1 to the window and back, Escape, in this output's mode
};

void PrintTo(const OutputCase& c, std::ostream* os) {
  *os << c.name;
}

bool ShowsWindow(const ScreenGrab& grab) {
  int rows = 0;
  int run = grab.LongestWhiteRun(&rows);
  return run >= 790 && run <= 810 && rows >= 2;
}

// Rules over the whole output: the frame stretched to it.
bool ShowsStretchedScene(const ScreenGrab& grab) {
  int rows = 0;
  return grab.LongestWhiteRun(&rows) >= grab.width - 2 && rows >= 2;
}

class DesktopFullscreenTest : public testing::TestWithParam<OutputCase> {};

// KELDROVAN_FULLSCREEN=mode asks for the mode change on Wayland too: the compositor's emulation
// stretches the frame over the whole output, as before there was a choice.
void ExpectStretchedWhenTheModeIsAskedFor(const WestonServer& weston, bool native,
                                          const std::string& where) {
  TempDir dir;
  SwapCount frames(dir / "frames");
  std::vector<std::string> env = weston.ClientEnv(native);
  env.push_back("KELDROVAN_FULLSCREEN=mode");
  RunningProcess intro = StartIntro(frames, env);
  ScreenGrab grab;
  ASSERT_TRUE(GrabStoppedFrame(weston.outerDisplay(), intro, &grab)) << where;
  // A busy compositor may show the frame before for a moment yet: the screen is grabbed again
  // until it shows the stretched one, for ten seconds at most, and checked as last grabbed.
  auto grabNow = [&](ScreenGrab* g) { return GrabScreen(weston.outerDisplay(), g); };
  if (!ShowsStretchedScene(grab)) WaitFor(grabNow, &grab, ShowsStretchedScene, 10);
  int rows = 0;
  EXPECT_GE(grab.LongestWhiteRun(&rows), grab.width - 2) << where << ", =mode: rules";
  EXPECT_GE(rows, 2);
  kill(intro.pid, SIGCONT);
  kill(intro.pid, SIGTERM);
  EXPECT_EQ(WaitProcess(intro, 20).exitCode, 0) << where << ", =mode";
}

// One compositor per output; natively and through Xwayland in turn.
TEST_P(DesktopFullscreenTest, ShowsTheExactFrameInTheCentredRectangle) {
  const OutputCase& c = GetParam();
  WestonServer weston(c.width, c.height, c.scale);
  ASSERT_EQ(weston.failure(), "");
  auto grabNow = [&](ScreenGrab* g) { return GrabScreen(weston.outerDisplay(), g); };
  for (bool native : {false, true}) {
    std::string where = std::string(c.name) + (native ? ", natively" : ", through Xwayland");
    TempDir dir;
    SwapCount frames(dir / "frames");
    RunningProcess intro = StartIntro(frames, weston.ClientEnv(native));
    ScreenGrab grab;
    ASSERT_TRUE(GrabStoppedFrame(weston.outerDisplay(), intro, &grab))
        << where << ": the intro did not stop after frame " << kStopFrame << " (" << frames.frames()
        << " shown); " << WaitProcess(intro, 0).stderrText.substr(0, 2000);
    const Fidelity& fidelity = c.scale > 1 && !native ? kScaledByCompositor : kExact;
    PictureCheck check =
        CheckSettledPicture(weston.outerDisplay(), &grab, ShownStep(frames, kStopFrame), fidelity);
    ExpectFrameInItsRectangle(grab, check, fidelity, where);
    std::printf("%s: %s\n", where.c_str(), Describe(check).c_str());
    SaveOnFailure(grab, check, std::string(c.name) + (native ? "-native" : "-xwayland"));
    kill(intro.pid, SIGCONT);
    // F1 restarts the scroller, so the frames after it are no capture's: the picture is checked
    // first. Then the window, and back to the centred rectangle.
    if (c.tapsKeys) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ASSERT_TRUE(weston.Tap("F1"));
      EXPECT_TRUE(WaitFor(grabNow, &grab, ShowsWindow))
          << where << ": F1 gave no window: " << grab.LongestWhiteRun() << "-pixel rules";
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ASSERT_TRUE(weston.Tap("F1"));
      ASSERT_TRUE(WaitFor(grabNow, &grab, ShowsPresentedScene))
          << where << ": F1 did not come back to the centred rectangle";
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ASSERT_TRUE(weston.Tap("Escape"));
    } else {
      kill(intro.pid, SIGTERM);
    }
    ProcessResult result = WaitProcess(intro, 20);
    EXPECT_FALSE(result.timedOut) << where;
    EXPECT_EQ(result.exitCode, 0) << where << ": " << result.stderrText;
    if (c.tapsKeys) ExpectStretchedWhenTheModeIsAskedFor(weston, native, where);
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, DesktopFullscreenTest,
                         testing::Values(OutputCase{"Wide1920x1080", 1920, 1080, 1, true},
                                         OutputCase{"Wide1280x800", 1280, 800, 1, false},
                                         OutputCase{"Ultrawide2560x1080", 2560, 1080, 1, false},
                                         OutputCase{"Tall1280x1024", 1280, 1024, 1, false},
                                         OutputCase{"Square1024x768", 1024, 768, 1, false},
                                         OutputCase{"Scale2Wide1920x1080", 1920, 1080, 2, false},
                                         OutputCase{"Scale2Tall1280x1024", 1280, 1024, 2, false}),
                         [](const testing::TestParamInfo<OutputCase>& info) {
                           return std::string(info.param.name);
                         });

// --- Xorg with real RandR modes ---

struct ChoiceCase {
  const char* name;
  const char* choice;  // KELDROVAN_FULLSCREEN; null: unset
  bool changesMode;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
  *os << c.name;
}

class XorgFullscreenChoiceTest : public testing::TestWithParam<ChoiceCase> {};

// With no mode changed there is nothing to give the desktop back when another window takes the
// focus: SDL leaves a fullscreen window at the desktop's resolution as it is (it minimises only
// one that changed the mode), so the intro stays fullscreen behind the other window and draws on.
void ExpectDrawsOnWhileAway(const XorgServer& x, const SwapCount& frames) {
  ProcessOptions other;
  other.argv = {"xmessage", "-title", "OTHER", "another program"};
  other.env = {x.envEntry()};
  RunningProcess otherProgram = StartProcess(other);
  unsigned long otherWindow = WaitForWindow(x.display(), "OTHER", 20);
  ASSERT_NE(otherWindow, 0u);
  ProcessOptions activate;
  activate.argv = {"xdotool", "windowactivate", std::to_string(otherWindow)};
  activate.env = {x.envEntry()};
  EXPECT_EQ(RunProcess(activate, 20).exitCode, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Drawing on, not its speed: two loaded cores scale the frame to the desktop at a few a second.
  uint64_t before = frames.frames();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_GE(frames.frames(), before + 2) << "the intro stopped drawing while away";
  std::vector<unsigned long> intro = FindWindows(x.display(), "KELDROVAN");
  X11WindowInfo info;
  EXPECT_TRUE(!intro.empty() && DescribeWindow(x.display(), intro[0], &info) && info.fullscreen)
      << "the intro is no longer fullscreen";
  kill(otherProgram.pid, SIGTERM);
  WaitProcess(otherProgram, 5);
}

// Where the mode is real the intro changes it unless told otherwise; told "desktop" it leaves
// RandR alone, starts no keeper and shows the same centred picture as on Wayland.
TEST_P(XorgFullscreenChoiceTest, ChangesTheModeOnlyWhenItShould) {
  const ChoiceCase& c = GetParam();
  if (const char* reason = XorgUnavailableReason()) GTEST_SKIP() << reason;
  XorgOptions options{.desktop = "1920x1080@60", .modes = {"800x600@60"}, .windowManager = true};
  XorgServer x(options);
  ASSERT_TRUE(x.ok()) << x.failure();
  RandrWatch watch(x.display());
  ASSERT_TRUE(watch.ok());
  std::vector<std::string> env = {x.envEntry()};
  if (c.choice) env.push_back(std::string("KELDROVAN_FULLSCREEN=") + c.choice);
  TempDir dir;
  SwapCount frames(dir / "frames");
  RunningProcess intro = StartIntro(frames, env);
  ScreenGrab grab;
  ASSERT_TRUE(GrabStoppedFrame(x.display(), intro, &grab))
      << "the intro did not stop after frame " << kStopFrame << " (" << frames.frames()
      << " shown); " << WaitProcess(intro, 0).stderrText.substr(0, 2000);
  if (c.changesMode) {
    ScreenMode mode;
    EXPECT_TRUE(CurrentScreenMode(x.display(), &mode) && mode.width == 800 && mode.height == 600)
        << DescribeMode(mode);
    EXPECT_FALSE(ChildProcesses(intro.pid).empty()) << "the keeper watches the changed mode";
    EXPECT_EQ(watch.modeChanges(), 1);
  } else {
    PictureCheck check =
        CheckSettledPicture(x.display(), &grab, ShownStep(frames, kStopFrame), kExact);
    ExpectFrameInItsRectangle(grab, check, kExact, c.name);
    std::printf("Xorg, %s: %s\n", c.name, Describe(check).c_str());
    SaveOnFailure(grab, check, c.name);
    EXPECT_TRUE(ChildProcesses(intro.pid).empty()) << "no keeper: no mode to keep";
    EXPECT_EQ(watch.modeChanges(), 0) << "RandR was not touched";
    kill(intro.pid, SIGCONT);
    ExpectDrawsOnWhileAway(x, frames);
    EXPECT_EQ(watch.modeChanges(), 0) << "RandR was not touched";
  }
  kill(intro.pid, SIGCONT);
  kill(intro.pid, SIGTERM);
  ProcessResult result = WaitProcess(intro, 20);
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
  EXPECT_EQ(watch.modeChanges(), c.changesMode ? 2 : 0) << "the intro's change and one back";
}

INSTANTIATE_TEST_SUITE_P(
    Choices, XorgFullscreenChoiceTest,
    testing::Values(ChoiceCase{"Unset", nullptr, true}, ChoiceCase{"Empty", "", true},
                    ChoiceCase{"Mode", "mode", true}, ChoiceCase{"Desktop", "desktop", false}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// --- A big desktop on two cores ---

// At 3840x2160 two cores show fewer frames than the pace: the steps between them are taken
// without drawing, and the frame shown is still the capture's frame of its step, scaled into
// the 2880x2160 rectangle.
constexpr int kBigDesktopStopFrame = 30;

TEST(BigDesktopTest, TwoCoresShowTheCapturesFrameOfEachStep) {
  if (const char* reason = XorgUnavailableReason()) GTEST_SKIP() << reason;
  XorgOptions options{.desktop = "3840x2160@60", .modes = {"800x600@60"}, .windowManager = true};
  XorgServer x(options);
  ASSERT_TRUE(x.ok()) << x.failure();
  TempDir dir;
  SwapCount frames(dir / "frames");
  RunningProcess intro = StartIntro(frames, {x.envEntry(), "KELDROVAN_FULLSCREEN=desktop"},
                                    kBigDesktopStopFrame, true);
  ScreenGrab grab;
  ASSERT_TRUE(GrabStoppedFrame(x.display(), intro, &grab))
      << "the intro did not stop after frame " << kBigDesktopStopFrame << " (" << frames.frames()
      << " shown); " << WaitProcess(intro, 0).stderrText.substr(0, 2000);
  ASSERT_EQ(grab.width, 3840);
  int step = ShownStep(frames, kBigDesktopStopFrame);
  PictureCheck check = CheckSettledPicture(x.display(), &grab, step, kExact);
  std::printf("3840x2160 on two cores: frame %d showed %s\n", kBigDesktopStopFrame,
              Describe(check).c_str());
  ExpectFrameInItsRectangle(grab, check, kExact, "3840x2160");
  SaveOnFailure(grab, check, "Uhd3840x2160");
  // Each frame a later step than the one before, and none beyond the frames' count of steps
  // when the frames kept the pace.
  for (int frame = 2; frame <= kBigDesktopStopFrame; ++frame)
    EXPECT_GT(ShownStep(frames, frame), ShownStep(frames, frame - 1)) << "frame " << frame;
  EXPECT_GE(step, kBigDesktopStopFrame);
  kill(intro.pid, SIGCONT);
  kill(intro.pid, SIGTERM);
  ProcessResult result = WaitProcess(intro, 20);
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
}

// --- An X server without a window manager ---

// Nobody gives a fullscreen window its size and place there (a kiosk, a session started with
// xinit, a party's beamer machine): the intro does it itself, and the picture is the one a window
// manager's desktop shows. At 1920x1080 the rules span x = 240 to 1679.
TEST(NoWindowManagerFullscreenTest, DesktopResolutionCoversTheWholeMonitor) {
  XvfbServer x("1920x1080x24");
  ASSERT_TRUE(x.ok());
  ASSERT_FALSE(WaitForWindowManager(x.display(), 0)) << "a window manager runs";
  TempDir dir;
  SwapCount frames(dir / "frames");
  RunningProcess intro = StartIntro(frames, {x.envEntry(), "KELDROVAN_FULLSCREEN=desktop"});
  ScreenGrab grab;
  ASSERT_TRUE(GrabStoppedFrame(x.display(), intro, &grab))
      << "the intro did not stop after frame " << kStopFrame << " (" << frames.frames()
      << " shown); " << WaitProcess(intro, 0).stderrText.substr(0, 2000);
  PictureCheck check =
      CheckSettledPicture(x.display(), &grab, ShownStep(frames, kStopFrame), kExact);
  ExpectFrameInItsRectangle(grab, check, kExact, "without a window manager");
  EXPECT_EQ(check.ruleX, 240) << Describe(check);
  EXPECT_EQ(check.ruleX + check.rule - 1, 1679) << Describe(check);
  std::printf("Xvfb without a window manager: %s\n", Describe(check).c_str());
  SaveOnFailure(grab, check, "no-window-manager");
  kill(intro.pid, SIGCONT);
  kill(intro.pid, SIGTERM);
  ProcessResult result = WaitProcess(intro, 20);
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
}

// --- A value the intro does not know ---

// Refused before anything is opened: no display is needed to find that out.
TEST(FullscreenChoiceRefusalTest, UnknownValueEndsAtOnceWithStatusOne) {
  for (const char* value : {"Desktop", "window", "desktop ", "1"}) {
    ProcessOptions options;
    options.argv = {BuildPath("keldrovan")};
    options.cwd = BuildPath("data");
    options.env = {std::string("KELDROVAN_FULLSCREEN=") + value};
    options.unsetEnv = WestonServer::UnsetEnv();
    ProcessResult result = RunProcess(options, 20);
    EXPECT_EQ(result.exitCode, 1) << value;
    EXPECT_EQ(
        result.stderrText.rfind(
            std::string("keldrovan: KELDROVAN_FULLSCREEN=") + value + " is not understood: ", 0),
        0u)
        << result.stderrText;
    EXPECT_EQ(result.stderrText.find("RegisterClass"), std::string::npos)
        << "nothing was opened: " << result.stderrText;
  }
}

}  // namespace

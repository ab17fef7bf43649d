// keldrovan.scr under Wine as Windows runs a screen saver: /s fullscreen at the desktop's own
// resolution until the user touches the keyboard or the mouse, /p inside a window of another
// program (the display settings dialog's little screen), /c its settings box. The screen
// saver is copied beside its data, as the zip holds them, and started from another folder, as
// Windows starts it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/param_names.h"
#include "support/process.h"
#include "support/randr_watch.h"
#include "support/screen_grab.h"
#include "support/x11_window.h"
#include "windows/windows_intro.h"
#include "windows/wine_session.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kScreen = "1280x720x24";
const Placement kOnScreen = {1280, 720, 160, 0, 960, 720};  // bars left and right
constexpr double kPictureTimeout = 90;                      // Wine's first window is slow
constexpr double kEndTimeout = 30;

// The screen saver and its four data files in a folder of their own, as unpacked from the zip.
std::string InstallSaver(const WineSession& wine) {
  fs::path folder = fs::path(wine.folder()) / "keldrovan";
  fs::create_directories(folder);
  fs::copy_file(WindowsBuildPath("keldrovan.scr"), folder / "keldrovan.scr");
  for (const char* name : {"font.tga", "logo.tga", "credz.tga", "music.xm"})
    fs::copy_file(WindowsBuildPath("data/") + name, folder / name);
  return (folder / "keldrovan.scr").string();
}

// Starts "/s" with the pointer at rest and waits for the frame on the screen. Returns the screen
// saver's window, or 0 (the failure added, with what the screen and the program said) when the
// frame or the window did not come.
unsigned long StartFullscreen(WineSession& wine, const std::string& saver,
                              RunningProcess* running) {
  MovePointer(wine.display(), 600, 300);
  *running = wine.Start(saver, {"/s"}, wine.folder());
  std::string seen;
  if (!WaitForFrame(wine.display(), 0, kOnScreen, kPictureTimeout, &seen)) {
    ADD_FAILURE() << seen << "\n" << IntroStderr(WaitProcess(*running, 0));
    return 0;
  }
  unsigned long window = WaitForWindow(wine.display(), "KELDROVAN", 10);
  if (window == 0) ADD_FAILURE() << "the frame shows but no window is titled KELDROVAN";
  return window;
}

struct Touch {
  const char* name;
  bool (*act)(const std::string& display, unsigned long window);
};

const Touch kTouches[] = {
    {"Key", [](const std::string& d, unsigned long w) { return PressKey(d, w, "space"); }},
    // The keys the system keeps for itself (WM_SYSKEYDOWN): Alt alone, Alt with another, F10.
    {"Alt", [](const std::string& d, unsigned long w) { return PressKey(d, w, "Alt_L"); }},
    {"AltTab", [](const std::string& d, unsigned long w) { return PressKey(d, w, "alt+Tab"); }},
    {"F10", [](const std::string& d, unsigned long w) { return PressKey(d, w, "F10"); }},
    {"Click", [](const std::string& d, unsigned long w) { return ClickAt(d, w, 640, 360); }},
    // Buttons where the pointer rests: no move comes with them.
    {"RightButton", [](const std::string& d, unsigned long) { return PressButton(d, 3); }},
    {"SideButton", [](const std::string& d, unsigned long) { return PressButton(d, 8); }},
    {"Wheel", [](const std::string& d, unsigned long) { return PressButton(d, 5); }},
    {"WheelTilted", [](const std::string& d, unsigned long) { return PressButton(d, 6); }},
    {"MouseMove",
     [](const std::string& d, unsigned long) {
       // A tremble of two pixels is not a touch; a move of forty is.
       if (!MovePointer(d, 600, 300) || !MovePointer(d, 602, 301)) return false;
       std::this_thread::sleep_for(std::chrono::seconds(1));
       return MovePointer(d, 640, 340);
     }},
};

class WindowsScreenSaverRunTest : public testing::TestWithParam<Touch> {};

TEST_P(WindowsScreenSaverRunTest, FullscreenAtTheDesktopsResolutionUntilTouched) {
  WineSession wine(kScreen);
  ASSERT_EQ(wine.error(), "");
  std::string saver = InstallSaver(wine);
  RandrWatch randr(wine.display());
  ASSERT_TRUE(randr.ok());
  RunningProcess running;
  unsigned long window = StartFullscreen(wine, saver, &running);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(randr.modeChanges(), 0);

  ASSERT_TRUE(GetParam().act(wine.display(), window));
  ProcessResult result = WaitProcess(running, kEndTimeout);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << IntroStderr(result);
  EXPECT_EQ(IntroStderr(result), "");
  EXPECT_EQ(randr.modeChanges(), 0);
}

INSTANTIATE_TEST_SUITE_P(Touches, WindowsScreenSaverRunTest, testing::ValuesIn(kTouches),
                         NameByField());

// The mouse trembling is no touch: the screen saver is still running after it.
TEST(WindowsScreenSaverTest, ATrembleOfTheMouseDoesNotEndIt) {
  WineSession wine(kScreen);
  ASSERT_EQ(wine.error(), "");
  std::string saver = InstallSaver(wine);
  RunningProcess running;
  ASSERT_NE(StartFullscreen(wine, saver, &running), 0u);
  ASSERT_TRUE(MovePointer(wine.display(), 602, 301));
  ASSERT_TRUE(MovePointer(wine.display(), 599, 298));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(ProcessAlive(running));
  std::string seen;
  EXPECT_TRUE(WaitForFrame(wine.display(), 0, kOnScreen, 10, &seen)) << seen;
  kill(running.pid, SIGTERM);
  WaitProcess(running, kEndTimeout);
}

// Silent unless the user turned the music on in the settings: what the sound server's null sink
// played while the screen saver ran, without the setting and with it.
TEST(WindowsScreenSaverTest, PlaysTheMusicOnlyWhenTheSettingSaysSo) {
  WineSession wine(kScreen);
  ASSERT_EQ(wine.error(), "");
  std::string saver = InstallSaver(wine);
  for (bool on : {false, true}) {
    if (on) {
      ASSERT_TRUE(wine.RunInPrefix({"reg", "add", "HKCU\\Software\\Keldrovan", "/v",
                                    "ScreenSaverSound", "/t", "REG_DWORD", "/d", "1", "/f"}));
    }
    std::string recording = wine.folder() + (on ? "/on.raw" : "/off.raw");
    ASSERT_TRUE(wine.sound()->StartRecording(recording));
    RunningProcess running = wine.Start(saver, {"/s"}, wine.folder());
    std::string seen;
    ASSERT_TRUE(WaitForFrame(wine.display(), 0, kOnScreen, kPictureTimeout, &seen)) << seen;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    wine.sound()->StopRecording();
    unsigned long window = WaitForWindow(wine.display(), "KELDROVAN", 10);
    ASSERT_TRUE(PressKey(wine.display(), window, "space"));
    ProcessResult result = WaitProcess(running, kEndTimeout);
    EXPECT_EQ(result.exitCode, 0) << IntroStderr(result);
    std::string samples = ReadFileText(recording);
    bool sound = samples.find_first_not_of('\0') != std::string::npos;
    EXPECT_EQ(sound, on) << samples.size() << " bytes recorded with the music "
                         << (on ? "on" : "off");
  }
}

// With the music turned on where Wine has no sound device (waveOutOpen fails), the screen saver
// still shows the scene, silently, and still ends at a touch with status 0.
TEST(WindowsScreenSaverTest, RunsSilentlyWhereNoSoundDeviceOpens) {
  WineSession wine(kScreen, false);
  ASSERT_EQ(wine.error(), "");
  std::string saver = InstallSaver(wine);
  ASSERT_TRUE(wine.RunInPrefix({"reg", "add", "HKCU\\Software\\Keldrovan", "/v", "ScreenSaverSound",
                                "/t", "REG_DWORD", "/d", "1", "/f"}));
  RunningProcess running;
  unsigned long window = StartFullscreen(wine, saver, &running);
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(FindWindows(wine.display(), "ERROR").empty());  // no box of the intro's failures
  ASSERT_TRUE(PressKey(wine.display(), window, "space"));
  ProcessResult result = WaitProcess(running, kEndTimeout);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << IntroStderr(result);
  EXPECT_EQ(IntroStderr(result),
            "audio: waveOutOpen failed (2)\n"
            "audio: no sound device opens; going on without the music\n");
}

// A line the program writes on standard output, as it comes.
std::string ReadLine(int fd, double seconds) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    char c;
    ssize_t got = read(fd, &c, 1);
    if (got == 1 && c == '\n') break;
    if (got == 1 && c != '\r') line += c;
    if (got <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return line;
}

// Waits for a window inside another one, of the given size, that was not there before.
unsigned long WaitForNewInnerWindow(const std::string& display, int width, int height,
                                    const std::vector<unsigned long>& before, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    for (unsigned long window : InnerWindowsOfSize(display, width, height))
      if (std::find(before.begin(), before.end(), window) == before.end()) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}

// Wine shows nothing drawn in a child of another program's window, with OpenGL or GDI: the host's
// window on the screen keeps its own background. The child's OpenGL drawable is an X window of
// Wine's own, inside a 1x1 window off the screen and kept offscreen by XComposite, which Wine
// copies into no window of the other process. The picture is read back from that drawable: the
// frame in the centred 4:3 rectangle of the preview's size. What the host sees is checked too: one
// window of the screen saver's inside it, at its whole size, shown; none of its own on the screen;
// and the preview's end with the host window.
TEST(WindowsScreenSaverTest, PreviewLivesInsideTheHostWindowAndEndsWhenItGoes) {
  WineSession wine(kScreen);
  ASSERT_EQ(wine.error(), "");
  std::string saver = InstallSaver(wine);
  std::string stop = wine.folder() + "/stop-host";
  RunningProcess host = wine.Start(WindowsBuildPath("preview_host.exe"),
                                   {"1024", "600", WindowsPathOf(stop)}, wine.folder(), {}, true);
  std::string handle = ReadLine(host.stdoutFd, kPictureTimeout);
  ASSERT_FALSE(handle.empty()) << IntroStderr(WaitProcess(host, 0));

  std::vector<unsigned long> before = InnerWindowsOfSize(wine.display(), 1024, 600);
  RunningProcess preview = wine.Start(saver, {"/p", handle}, wine.folder());
  unsigned long drawable =
      WaitForNewInnerWindow(wine.display(), 1024, 600, before, kPictureTimeout);
  ASSERT_NE(drawable, 0u) << IntroStderr(WaitProcess(preview, 0));
  std::string seen;
  EXPECT_TRUE(
      WaitForFrame(wine.display(), drawable, {1024, 600, 112, 0, 800, 600}, kPictureTimeout, &seen))
      << seen;
  ASSERT_TRUE(ProcessAlive(preview)) << IntroStderr(WaitProcess(preview, 0));
  EXPECT_TRUE(FindWindows(wine.display(), "KELDROVAN").empty());  // no window of its own

  { std::ofstream(stop) << "now\n"; }
  std::string children, line;
  while ((line = ReadLine(host.stdoutFd, kEndTimeout)) != "destroyed" && !line.empty())
    children += line + "\n";
  EXPECT_EQ(children, "child TOLV 1024x600 visible\n");
  ProcessResult result = WaitProcess(preview, kEndTimeout);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << IntroStderr(result);
  EXPECT_EQ(IntroStderr(result), "");
  EXPECT_TRUE(ProcessAlive(host)) << "the preview ended with the host's process, not its window";
  WaitProcess(host, kEndTimeout);
}

// The settings dialog closed and its program ended before the preview came: the handle it gave
// is no window any more. The preview ends at once, quietly, with status 0 and no box.
TEST(WindowsScreenSaverTest, PreviewOfAHostAlreadyGoneEndsQuietly) {
  WineSession wine(kScreen);
  ASSERT_EQ(wine.error(), "");
  std::string saver = InstallSaver(wine);
  std::string stop = wine.folder() + "/stop-host";
  { std::ofstream(stop) << "now\n"; }
  RunningProcess host = wine.Start(WindowsBuildPath("preview_host.exe"),
                                   {"1024", "600", WindowsPathOf(stop)}, wine.folder(), {}, true);
  std::string handle = ReadLine(host.stdoutFd, kPictureTimeout);
  ASSERT_FALSE(handle.empty()) << IntroStderr(WaitProcess(host, 0));
  ASSERT_EQ(ReadLine(host.stdoutFd, kEndTimeout), "destroyed");
  WaitProcess(host, kEndTimeout);

  RunningProcess preview = wine.Start(saver, {"/p", handle}, wine.folder());
  ProcessResult result = WaitProcess(preview, kEndTimeout);
  EXPECT_FALSE(result.timedOut) << "it waited, on a box or in a window";
  EXPECT_EQ(result.exitCode, 0) << IntroStderr(result);
  EXPECT_EQ(IntroStderr(result), "");
}

// The version the exe's resources and the package carry, on standard output (a text stream: the
// line ends in CR LF), and nothing opened.
TEST(WindowsScreenSaverTest, SaysItsVersion) {
  WineSession wine(kScreen);
  ASSERT_EQ(wine.error(), "");
  std::string saver = InstallSaver(wine);
  RunningProcess asked = wine.Start(saver, {"--version"}, wine.folder(), {}, true);
  ProcessResult result = WaitProcess(asked, kEndTimeout);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << IntroStderr(result);
  EXPECT_EQ(result.stdoutText, "keldrovan.scr " KELDROVAN_VERSION "\r\n");
  EXPECT_EQ(WaitForWindow(wine.display(), "KELDROVAN", 0), 0u);
}

TEST(WindowsScreenSaverTest, SettingsBoxKeepsTheMusicChoiceForTheUser) {
  WineSession wine(kScreen);
  ASSERT_EQ(wine.error(), "");
  std::string saver = InstallSaver(wine);
  const std::vector<std::string> query = {"reg", "query", "HKCU\\Software\\Keldrovan", "/v",
                                          "ScreenSaverSound"};
  EXPECT_FALSE(wine.RunInPrefix(query));  // nothing is kept before the user says

  // /c turns the music on; no argument (as Explorer's "Configure") turns it off again.
  struct Round {
    const char* args;
    const char* kept;
  };
  for (Round round : {Round{"/c", "0x1"}, Round{"", "0x0"}}) {
    std::vector<std::string> argv;
    if (*round.args) argv.push_back(round.args);
    RunningProcess settings = wine.Start(saver, argv, wine.folder());
    unsigned long box = WaitForWindow(wine.display(), "Keldrovan screen saver", kPictureTimeout);
    ASSERT_NE(box, 0u) << round.args << "\n" << IntroStderr(WaitProcess(settings, 0));
    // The check box has the focus: space turns it over, Return confirms.
    ASSERT_TRUE(PressKey(wine.display(), box, "space"));
    ASSERT_TRUE(PressKey(wine.display(), box, "Return"));
    ProcessResult result = WaitProcess(settings, kEndTimeout);
    EXPECT_EQ(result.exitCode, 0) << IntroStderr(result);
    EXPECT_TRUE(FindWindows(wine.display(), "Keldrovan screen saver").empty());
    std::string kept;
    EXPECT_TRUE(wine.RunInPrefix(query, &kept));
    EXPECT_NE(kept.find(std::string("REG_DWORD    ") + round.kept), std::string::npos) << kept;
  }
}

}  // namespace

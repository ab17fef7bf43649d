// The Windows build, keldrovan.exe, run under Wine in a private Xvfb with a sound server of its
// own, driven with keys and close requests as a user would; its frames set against the Linux
// build's, and what it plays against libopenmpt's own render of the module.
#include "windows/windows_intro.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/sound_compare.h"
#include "support/x11_window.h"
#include "windows/client_area.h"
#include "windows/wine_session.h"

namespace {

// The Windows build must exist: these tests fail, never skip, when it was not made.
TEST(WindowsBuildTest, ProgramImportsOnlySystemLibraries) {
  for (const char* program : {"keldrovan.exe", "keldrovan.scr"}) {
    std::string exe = WindowsBuildPath(program);
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe;
    std::string dump = CommandOutput({"x86_64-w64-mingw32-objdump", "-p", exe});
    const std::set<std::string> kSystem = {
        "KERNEL32.dll", "USER32.dll", "GDI32.dll", "OPENGL32.dll", "GLU32.dll",
        "WINMM.dll",    "msvcrt.dll", "ole32.dll", "RPCRT4.dll",   "ADVAPI32.dll"};
    std::istringstream lines(dump);
    std::string line;
    std::set<std::string> imported;
    while (std::getline(lines, line)) {
      auto at = line.find("DLL Name: ");
      if (at != std::string::npos) imported.insert(line.substr(at + 10));
    }
    EXPECT_TRUE(imported.count("OPENGL32.dll")) << dump;
    for (const std::string& dll : imported) EXPECT_TRUE(kSystem.count(dll)) << dll;
  }
}

TEST(WindowsBuildTest, DataMadeUnderWineIsTheLinuxBuildsByteForByte) {
  for (const char* name : {"font.tga", "logo.tga", "credz.tga", "music.xm"}) {
    std::string windows = ReadFileText(WindowsBuildPath("data/") + name);
    ASSERT_FALSE(windows.empty()) << name;
    EXPECT_TRUE(windows == ReadFileText(BuildPath("data/") + name)) << name;
  }
}

TEST(WindowsBuildTest, ZipHoldsTheProgramItsDataAndItsTexts) {
  std::string zip = WindowsBuildPath("keldrovan-windows.zip");
  ASSERT_TRUE(std::filesystem::exists(zip)) << zip;
  std::string listing = CommandOutput({"unzip", "-Z1", zip});
  std::set<std::string> entries;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) entries.insert(line);
  std::set<std::string> expected = {"keldrovan/",
                                    "keldrovan/keldrovan.exe",
                                    "keldrovan/keldrovan.scr",
                                    "keldrovan/font.tga",
                                    "keldrovan/logo.tga",
                                    "keldrovan/credz.tga",
                                    "keldrovan/music.xm",
                                    "keldrovan/README.txt",
                                    "keldrovan/LICENSE.txt",
                                    "keldrovan/THIRD-PARTY.txt"};
  EXPECT_EQ(entries, expected);
  for (const char* program : {"keldrovan.exe", "keldrovan.scr"})
    EXPECT_TRUE(CommandOutput({"unzip", "-p", zip, std::string("keldrovan/") + program}) ==
                ReadFileText(WindowsBuildPath(program)))
        << program;
  EXPECT_TRUE(CommandOutput({"unzip", "-p", zip, "keldrovan/music.xm"}) ==
              ReadFileText(WindowsBuildPath("data/music.xm")));
}

TEST(WindowsIntroTest, OpensFullscreenSwitchesWithF1AndQuitsWithEscape) {
  WineSession wine("800x600x16");
  ASSERT_EQ(wine.error(), "");
  WindowsIntro intro(wine);

  unsigned long first = intro.WaitForMode(true);
  ASSERT_NE(first, 0u) << intro.Finish(0).stderrText;

  unsigned long windowed = intro.SwitchTo(first, false);
  ASSERT_NE(windowed, 0u);
  ClientArea window = intro.Area(windowed);
  EXPECT_GT(window.y, 0);  // below a title bar
  EXPECT_EQ(window.width, 800);
  // The system keeps a window within reach on the screen: on an 800x600 screen the frame takes
  // its share of the height. A roomier screen shows all 600 rows (the windowed-mode test).
  EXPECT_LE(window.height, 600);
  EXPECT_GE(window.height, 500);

  unsigned long again = intro.SwitchTo(windowed, true);
  ASSERT_NE(again, 0u);

  ExpectEnd(intro.EndWith(again, "Escape"), 0, "");
}

// Current displays rarely offer 16 bits: 800x600 at the depth the display has will do.
TEST(WindowsIntroTest, ScreenOf800x600AtAnotherDepthRunsFullscreenWithoutAsking) {
  WineSession wine("800x600x24");
  ASSERT_EQ(wine.error(), "");
  WindowsIntro intro(wine);
  unsigned long window = intro.WaitForMode(true);
  ASSERT_NE(window, 0u) << intro.Finish(0).stderrText;
  ExpectEnd(intro.EndWith(window, "Escape"), 0, "");
}

TEST(WindowsIntroTest, CloseRequestQuitsWithExitCodeZero) {
  WineSession wine("800x600x16");
  ASSERT_EQ(wine.error(), "");
  WindowsIntro intro(wine);
  unsigned long window = intro.WaitForMode(true);
  ASSERT_NE(window, 0u) << intro.Finish(0).stderrText;
  // What a window manager sends for Alt+F4 or the close button; repeated if the first one came
  // before the window was ready for it.
  for (int requests = 0; requests < 3 && intro.Running(); ++requests) {
    ASSERT_TRUE(SendCloseRequest(wine.display(), window));
    for (int waits = 0; waits < 50 && intro.Running(); ++waits)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ExpectEnd(intro.Finish(), 0, "");
}

constexpr const char* kQuestion =
    "The requested fullscreen mode is not supported by you video car.\nRun in windowed mode?\n";

TEST(WindowsIntroTest, ScreenWithout800x600AsksAndYesRunsIn800x600Window) {
  WineSession wine("1024x768x24");
  ASSERT_EQ(wine.error(), "");
  WindowsIntro intro(wine);
  unsigned long question = intro.WaitForWindow("ZAPRU");
  ASSERT_NE(question, 0u) << intro.Finish(0).stderrText;
  ASSERT_TRUE(intro.Press(question, "Return"));  // Yes is the default button

  unsigned long window = intro.WaitForMode(false);
  ASSERT_NE(window, 0u);
  ClientArea area = intro.Area(window);
  EXPECT_GT(area.y, 0);
  EXPECT_EQ(area.width, 800);
  EXPECT_EQ(area.height, 600);

  ExpectEnd(intro.EndWith(window, "Escape"), 0, kQuestion);
}

TEST(WindowsIntroTest, ScreenWithout800x600AsksAndNoEndsWithExitCodeOne) {
  WineSession wine("1024x768x24");
  ASSERT_EQ(wine.error(), "");
  WindowsIntro intro(wine);
  unsigned long question = intro.WaitForWindow("ZAPRU");
  ASSERT_NE(question, 0u) << intro.Finish(0).stderrText;
  // The No button's mnemonic; nothing is said after the question.
  ExpectEnd(intro.EndWith(question, "n"), 1, kQuestion);
  EXPECT_TRUE(FindWindows(wine.display(), "KELDROVAN").empty());
}

// The standard error of each process running in the prefix that names `program` in its command
// line, read from /proc.
std::vector<std::string> StderrOfPrefixPrograms(const std::string& prefix,
                                                const std::string& program) {
  std::vector<std::string> targets;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string environ = ReadFileText(entry.path() / "environ");
    std::string commandLine = ReadFileText(entry.path() / "cmdline");
    if (environ.find(std::string("WINEPREFIX=") + prefix + '\0') == std::string::npos ||
        commandLine.find(program) == std::string::npos)
      continue;
    std::error_code failed;
    auto target = std::filesystem::read_symlink(entry.path() / "fd" / "2", failed);
    if (!failed) targets.push_back(target.string());
  }
  return targets;
}

// Wine hands the prefix's own programs the standard error of the program that started them. The
// session starts them, so that what they say goes to its log: Wine's driver host, which now and
// then crashes as it starts, never writes into the intro's standard error.
TEST(WineSessionTest, PrefixProgramsWriteToTheSessionsLogAndNotTheIntros) {
  WineSession wine("1024x768x24");
  ASSERT_EQ(wine.error(), "");
  WindowsIntro intro(wine);
  unsigned long question = intro.WaitForWindow("ZAPRU");
  ASSERT_NE(question, 0u) << intro.Finish(0).stderrText;
  std::string log = wine.folder() + "/prefix.log";
  for (const char* program : {"services.exe", "winedevice.exe", "explorer.exe"}) {
    std::vector<std::string> targets = StderrOfPrefixPrograms(wine.folder() + "/prefix", program);
    EXPECT_FALSE(targets.empty()) << program << " is not running in the prefix";
    for (const std::string& target : targets) EXPECT_EQ(target, log) << program;
  }
  EXPECT_EQ(intro.EndWith(question, "n").exitCode, 1);
}

// How the start can go wrong: a step of opening the display (through the failing-step seam), a
// data file missing or damaged, no sound device.
struct FailureCase {
  const char* name;
  const char* failStep;    // KELDROVAN_FAIL_STEP, or null
  const char* removeFile;  // a data file taken away, or null
  const char* damageFile;  // a data file cut to its first 10 bytes, or null
  bool withSound;
  const char* text;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

constexpr const char* kInitFailed = "InitGL(); failed - Error initializing";

class WindowsIntroFailureTest : public testing::TestWithParam<FailureCase> {};

// The failure's box. Now and then Wine refuses the 800x600 mode on its freshly started X server,
// and the intro asks whether to run windowed, as it should when a mode cannot be set; then Yes is
// answered (*asked set), and the failure under test shows after it, in the window.
unsigned long AwaitFailureBox(WindowsIntro& intro, const WineSession& wine, bool* asked) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::duration<double>(WindowsIntro::kWindowTimeout);
  *asked = false;
  while (std::chrono::steady_clock::now() < deadline) {
    std::vector<unsigned long> boxes = FindWindows(wine.display(), "ERROR");
    if (!boxes.empty()) return boxes.front();
    std::vector<unsigned long> questions = FindWindows(wine.display(), "ZAPRU");
    if (!*asked && !questions.empty()) {
      std::printf("Wine refused the 800x600 mode this time; answering Yes to the question\n");
      *asked = intro.Press(questions.front(), "Return");  // Yes is the default button
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

// Each failure shows its box with nothing of the intro left on screen, says the same on standard
// error, and ends with exit status 1 once the box is answered.
TEST_P(WindowsIntroFailureTest, ShowsItsTextLeavesNothingAndExitsOne) {
  const FailureCase& c = GetParam();
  WineSession wine("800x600x16", c.withSound);
  ASSERT_EQ(wine.error(), "");
  std::string data = wine.folder() + "/data";
  std::filesystem::copy(WindowsBuildPath("data"), data);
  if (c.removeFile) std::filesystem::remove(data + "/" + c.removeFile);
  if (c.damageFile) std::filesystem::resize_file(data + "/" + c.damageFile, 10);
  std::vector<std::string> env;
  if (c.failStep) env.push_back(std::string("KELDROVAN_FAIL_STEP=") + c.failStep);
  WindowsIntro intro(wine, data, env);

  bool asked = false;
  unsigned long box = AwaitFailureBox(intro, wine, &asked);
  ASSERT_NE(box, 0u) << intro.Finish(0).stderrText;
  EXPECT_TRUE(FindWindows(wine.display(), "KELDROVAN").empty());
  ExpectEnd(intro.EndWith(box, "Return"), 1, (asked ? kQuestion : "") + std::string(c.text) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsIntroFailureTest,
    testing::Values(
        FailureCase{"MissingMusic", nullptr, "music.xm", nullptr, true,
                    "music.xm: No such file or directory\nInitGL(); failed - Error initializing"},
        FailureCase{"BrokenPicture", nullptr, nullptr, "logo.tga", true,
                    "logo.tga: header cut short (10 of 18 bytes)\nInitGL(); failed - Error "
                    "initializing"},
        FailureCase{"NoSoundDevice", nullptr, nullptr, nullptr, false,
                    "audio: waveOutOpen failed (2)\nInitGL(); failed - Error initializing"},
        FailureCase{"RegisterClass", "register-class", nullptr, nullptr, true,
                    "RegisterClass(...); failed - Error registering window class"},
        FailureCase{"ChoosePixelFormat", "choose-pixel-format", nullptr, nullptr, true,
                    "ChoosePixelFormat(...); failed - Can't find suitable pixelformat"},
        FailureCase{"CreateWindow", "create-window", nullptr, nullptr, true,
                    "CreateWindowEx(...); failed - Error creating window"},
        FailureCase{"GetDC", "get-dc", nullptr, nullptr, true,
                    "GetDC(...); failed - Error creating GL DC"},
        FailureCase{"CreateContext", "create-context", nullptr, nullptr, true,
                    "wglCreateContext(...); failed - Error creating a GL rendering context"},
        FailureCase{"MakeCurrent", "make-current", nullptr, nullptr, true,
                    "wglMakeCurrent(...); failed - Error activating GL rendering context"},
        FailureCase{"CheckPixelFormat", "check-pixel-format", nullptr, nullptr, true,
                    "SetPixelFormat(...); failed - Error setting pixel format"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The same frame number of the same code, drawn by the Windows build through WGL under Wine and
// by the Linux build through SDL and GLX, both on Mesa's llvmpipe in an 800x600x16 screen.
TEST(WindowsFrameTest, FrameEqualsTheLinuxBuildsPixelForPixel) {
  constexpr const char* kFrame = "400";
  WineSession wine("800x600x16");
  ASSERT_EQ(wine.error(), "");
  std::string windowsFrame = wine.folder() + "/windows.ppm";
  RunningProcess dump = wine.Start(WindowsBuildPath("frame_dump.exe"), {kFrame, windowsFrame},
                                   WindowsBuildPath("data"), {"KELDROVAN_NO_PACING=1"});
  ProcessResult windows = WaitProcess(dump, 120);
  ASSERT_EQ(windows.exitCode, 0) << windows.stderrText;

  XvfbServer x("800x600x16");
  ASSERT_TRUE(x.ok());
  std::string linuxFrame = wine.folder() + "/linux.ppm";
  ProcessOptions options;
  options.argv = {BuildPath("frame_dump"), kFrame, linuxFrame};
  options.cwd = BuildPath("data");
  options.env = {x.envEntry(), "SDL_AUDIODRIVER=dummy", "KELDROVAN_NO_PACING=1"};
  ProcessResult native = RunProcess(options, 120);
  ASSERT_EQ(native.exitCode, 0) << native.stderrText;

  std::string a = ReadFileText(windowsFrame), b = ReadFileText(linuxFrame);
  ASSERT_EQ(a.size(), size_t(800 * 600 * 3 + 15));
  ASSERT_EQ(b.size(), a.size());
  size_t differing = 0;
  for (size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
  EXPECT_EQ(differing, 0u);
  // Not a blank frame: the scene is there to compare.
  EXPECT_GT(std::count_if(a.begin() + 15, a.end(), [](char c) { return c != 0; }), 100000);
}

// --- What the Windows build plays ---

// Frames of a recording looked for in the module, to say where a stretch of it lies.
constexpr size_t kProbeFrames = 1024;
constexpr size_t kRate = 44100;

// What the recording plays from `at` on, as a failure names it.
std::string HeardAt(const Samples& recording, size_t at, const Samples& reference) {
  long found = FindInReference(recording, at, reference, kProbeFrames);
  if (found < 0) return "nowhere in the module's first seconds";
  return "the module's frame " + std::to_string(found);
}

// The sink Wine's sound is recorded from. One that never rewinds hands the recorder every frame
// Wine plays, late ones after a gap. One that rewinds, as a desktop's does, mixes a new stream's
// first frames in by rewriting what it had already mixed ahead, and so the frames after each
// underrun of a stream: the monitor had already passed that mix on, so those frames never reach
// the recorder. Wine keeps three of its periods at the server, and on a busy machine its stream
// runs dry a few times a second; through that sink the check is the music's first sound, and a
// few milliseconds after it, at the start and after F1.
struct MusicSinkCase {
  const char* name;
  SinkRewinds rewinds;
  size_t firstFrames;  // from the first sound on, the module's, bit for bit
  size_t againFrames;  // after F1, the module's again from its first sound
};

void PrintTo(const MusicSinkCase& c, std::ostream* os) {
  *os << c.name;
}

class WindowsMusicStartTest : public testing::TestWithParam<MusicSinkCase> {};

TEST_P(WindowsMusicStartTest, PlaysTheModuleFromItsFirstSampleAndAgainAfterF1) {
  const MusicSinkCase& c = GetParam();
  const Samples reference = ModuleStart(20 * kRate);
  size_t refStart = FirstSoundFrame(reference);
  ASSERT_LT(refStart, kRate);

  WineSession wine("800x600x16", true, false, c.rewinds);
  ASSERT_EQ(wine.error(), "");
  std::string recordingPath = wine.folder() + "/played.raw";
  ASSERT_TRUE(wine.sound()->StartRecording(recordingPath));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  WindowsIntro intro(wine);
  unsigned long first = intro.WaitForMode(true);
  ASSERT_NE(first, 0u) << intro.Finish(0).stderrText;
  std::this_thread::sleep_for(std::chrono::seconds(4));
  size_t beforeSwitch = std::filesystem::file_size(recordingPath) / 4;
  unsigned long windowed = intro.SwitchTo(first, false);
  ASSERT_NE(windowed, 0u);
  std::this_thread::sleep_for(std::chrono::seconds(4));
  wine.sound()->StopRecording();
  ProcessResult ended = intro.EndWith(windowed, "Escape");
  EXPECT_EQ(ended.exitCode, 0) << "timed out " << ended.timedOut << ", signal " << ended.signal
                               << ": " << IntroStderr(ended);

  Samples recording = ReadSamples(recordingPath);
  size_t start = FirstSoundFrame(recording);
  ASSERT_LT(start, FrameCount(recording)) << "nothing was played";
  // From its first sound on, the recording is the module's render from its first sound, up to
  // the mode switch.
  size_t played = MatchingFrames(recording, start, reference, refStart, SilentGaps::kArePassedOver);
  EXPECT_GE(played, c.firstFrames) << "the first " << played << " frames match; its first sound is "
                                   << HeardAt(recording, start, reference)
                                   << ", the module's first sound its frame " << refStart;

  // F1 opens the device anew, and the module starts again from its beginning: its first sound
  // comes again, after silence, at some point after the first play was cut off.
  size_t from = std::max(start + played, beforeSwitch) - kRate / 2, restart = 0;
  for (size_t at = from; at < FrameCount(recording) && !restart; ++at)
    if (recording[2 * at - 2] == 0 && recording[2 * at - 1] == 0 &&
        MatchingFrames(recording, at, reference, refStart, SilentGaps::kArePassedOver) >=
            c.againFrames)
      restart = at;
  if (!restart) {
    // The music after the longest silence around the switch is what F1 started.
    std::vector<SilentGap> gaps = GapsOfSilence(recording, from, FrameCount(recording), 1024);
    auto longest = std::max_element(gaps.begin(), gaps.end(),
                                    [](auto& a, auto& b) { return a.frames < b.frames; });
    ADD_FAILURE() << "the module did not start again after F1: "
                  << (longest == gaps.end()
                          ? std::string("no silence after the switch")
                          : "after the switch its first sound is " +
                                HeardAt(recording, longest->at + longest->frames, reference));
  }
  if (HasFailure()) {
    // Kept for a look: 16-bit stereo at 44100 Hz, e.g. sox -t raw -r 44100 -e signed -b 16 -c 2
    std::filesystem::copy_file(recordingPath, std::filesystem::current_path() / "played.raw",
                               std::filesystem::copy_options::overwrite_existing);
    std::printf("recorded %zu frames, sound from %zu, switch at %zu\n", FrameCount(recording),
                start, beforeSwitch);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sinks, WindowsMusicStartTest,
    testing::Values(MusicSinkCase{"NeverRewinds", SinkRewinds::kNever, 2 * kRate, kRate},
                    MusicSinkCase{"RewindsAsOnADesktop", SinkRewinds::kAsOnADesktop, 256, 256}),
    [](const testing::TestParamInfo<MusicSinkCase>& info) { return std::string(info.param.name); });

// The sound server restarted under the playing intro, as a desktop restarts it: Wine's sound
// goes through it. Wine does not take an open device over to the new server (the device goes
// quiet), but opens one there anew. The intro runs on, and its music comes back from where it
// was: within 3 s of the server, bit for bit, nothing skipped.
TEST(WindowsMusicTest, SoundServerRestartedTheMusicGoesOnFromWhereItWas) {
  const Samples reference = ModuleStart(60 * kRate);
  size_t refStart = FirstSoundFrame(reference);
  ASSERT_LT(refStart, kRate);

  WineSession wine("800x600x16");
  ASSERT_EQ(wine.error(), "");
  std::string before = wine.folder() + "/before.raw", after = wine.folder() + "/after.raw";
  ASSERT_TRUE(wine.sound()->StartRecording(before));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  WindowsIntro intro(wine);
  unsigned long window = intro.WaitForMode(true);
  ASSERT_NE(window, 0u) << intro.Finish(0).stderrText;
  std::this_thread::sleep_for(std::chrono::seconds(4));
  ASSERT_TRUE(wine.sound()->Restart()) << wine.sound()->failure();
  ASSERT_TRUE(
      wine.sound()->StartRecording(after));  // at once: the recording starts with the server
  std::this_thread::sleep_for(std::chrono::seconds(6));
  wine.sound()->StopRecording();
  EXPECT_TRUE(intro.Running()) << "the intro ended";
  ProcessResult result = intro.EndWith(window, "Escape");
  EXPECT_EQ(result.exitCode, 0) << IntroStderr(result);
  std::printf("the intro said:\n%s", IntroStderr(result).c_str());

  Samples heard = ReadSamples(before);
  size_t start = FirstSoundFrame(heard);
  ASSERT_LT(start, FrameCount(heard)) << "nothing was played before the restart";
  size_t played = MatchingFrames(heard, start, reference, refStart, SilentGaps::kArePassedOver);
  EXPECT_GE(played, 2 * kRate) << "before the restart the recording is the module's";
  Samples resumed = ReadSamples(after);
  size_t again = FirstSoundFrame(resumed);
  ASSERT_LT(again, FrameCount(resumed)) << "silent for 6 s since the server came back";
  double soundAfter = double(again) / kRate;
  EXPECT_LE(soundAfter, 3.0) << "seconds from the server's return to the sound's";
  long at = FindInReference(resumed, again, reference, 2048);
  std::printf(
      "sound %.2f s after the server's return, at the module's frame %ld; the last heard "
      "was %zu\n",
      soundAfter, at, refStart + played);
  ASSERT_GE(at, 0) << "what plays after the restart is nowhere in the module's first minute";
  long gap = at - long(refStart + played);
  EXPECT_GE(gap, -long(8 * 1024)) << "the music went back";
  EXPECT_LE(gap, long(1024)) << "the music skipped on";
  EXPECT_GE(MatchingFrames(resumed, again, reference, size_t(at), SilentGaps::kArePassedOver),
            2 * kRate)
      << "after the restart the recording is the module's";
}

}  // namespace

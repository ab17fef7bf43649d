// The real keldrovan binary in a private Xvfb, driven with keys and close requests as a user
// and a window manager would.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/data_file.h"
#include "support/process.h"
#include "support/sound_compare.h"
#include "support/temp_dir.h"
#include "support/tga_file.h"
#include "support/x11_window.h"
#include "support/xm_file.h"
#include "support/xvfb_server.h"
#include "window_icon.h"

namespace {

constexpr double kWindowTimeout = 20;

// The intro ended by itself (not killed for taking too long) with this status, having written
// this to standard error and nothing else.
void ExpectEnd(const ProcessResult& result, int exitCode, const std::string& stderrText) {
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitCode, exitCode) << result.stderrText;
  EXPECT_EQ(result.stderrText, stderrText);
}

class IntroBinary {
 public:
  IntroBinary(const XvfbServer& x, std::vector<std::string> env = {},
              std::string cwd = BuildPath("data"), uint64_t addressSpaceBytes = 0)
      : display_(x.display()) {
    ProcessOptions options;
    options.argv = {BuildPath("keldrovan")};
    options.cwd = cwd;
    options.addressSpaceBytes = addressSpaceBytes;
    options.env = {x.envEntry(), "SDL_AUDIODRIVER=dummy"};
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.unsetEnv = {"KELDROVAN_NO_PACING"};  // run as a user would, one frame per refresh
    process_ = StartProcess(options);
  }
  ~IntroBinary() {
    if (process_.pid > 0) WaitProcess(process_, 0);
  }

  unsigned long WaitForWindow(const std::string& title) {
    return ::WaitForWindow(display_, title, kWindowTimeout);
  }
  // Waits for the intro's window to be in the given mode; a mode switch makes a new one.
  unsigned long WaitForMode(bool fullscreen, int seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      for (unsigned long id : FindWindows(display_, "KELDROVAN")) {
        X11WindowInfo info;
        if (DescribeWindow(display_, id, &info) && info.fullscreen == fullscreen) return id;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }
  X11WindowInfo Describe(unsigned long id) {
    X11WindowInfo info;
    EXPECT_TRUE(DescribeWindow(display_, id, &info));
    return info;
  }
  bool Press(unsigned long id, const std::string& key) { return PressKey(display_, id, key); }
  // Presses F1 and waits for the other mode. A press that comes while the window is still being
  // set up (focus not yet given to it) goes unseen; a person would press again.
  unsigned long SwitchTo(unsigned long window, bool fullscreen) {
    for (int presses = 0; presses < 3; ++presses) {
      if (!Press(window, "F1")) return 0;
      if (unsigned long now = WaitForMode(fullscreen, 8)) return now;
    }
    return 0;
  }
  ProcessResult Finish(double timeout = 20) { return WaitProcess(process_, timeout); }
  // Presses `key` in the window and waits for the intro's end; a key that cannot be sent fails
  // the test.
  ProcessResult EndWith(unsigned long id, const std::string& key) {
    EXPECT_TRUE(Press(id, key)) << "could not press " << key;
    return Finish();
  }
  bool Running() const { return ProcessAlive(process_); }
  pid_t Pid() const { return process_.pid; }

 private:
  std::string display_;
  RunningProcess process_;
};

TEST(IntroBinaryTest, OpensFullscreenSwitchesWithF1AndQuitsWithEscape) {
  XvfbServer x("800x600x16", true);
  ASSERT_TRUE(x.ok());
  IntroBinary intro(x);

  unsigned long first = intro.WaitForMode(true);
  ASSERT_NE(first, 0u) << intro.Finish(0).stderrText;
  X11WindowInfo full = intro.Describe(first);
  EXPECT_EQ(full.frameTop, 0);
  EXPECT_EQ(full.width, 800);
  EXPECT_EQ(full.height, 600);
  EXPECT_EQ(full.wmClass, "TOLV");

  unsigned long windowed = intro.SwitchTo(first, false);
  ASSERT_NE(windowed, 0u);
  X11WindowInfo win = intro.Describe(windowed);
  EXPECT_GT(win.frameTop, 0);  // a title bar
  EXPECT_EQ(win.width, 800);   // the client area, without the frame
  EXPECT_EQ(win.height, 600);

  unsigned long again = intro.SwitchTo(windowed, true);
  ASSERT_NE(again, 0u);
  EXPECT_EQ(intro.Describe(again).frameTop, 0);

  ExpectEnd(intro.EndWith(again, "Escape"), 0, "");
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
    for (int waits = 0; waits < 30 && intro.Running(); ++waits)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ProcessResult result = intro.Finish();
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
}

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

  ExpectEnd(intro.EndWith(window, "Escape"), 0, kQuestion);
}

TEST(IntroBinaryTest, ScreenWithout800x600AsksAndNoEndsWithoutFurtherMessage) {
  XvfbServer x("1024x768x24", true);
  ASSERT_TRUE(x.ok());
  IntroBinary intro(x);
  unsigned long question = intro.WaitForWindow("ZAPRU");
  ASSERT_NE(question, 0u);
  // Escape answers No; nothing is said after the question.
  ExpectEnd(intro.EndWith(question, "Escape"), 1, kQuestion);
  EXPECT_TRUE(FindWindows(x.display(), "KELDROVAN").empty());
}

struct FailureCase {
  const char* step;
  const char* text;
};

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
  EXPECT_TRUE(FindWindows(x.display(), "KELDROVAN").empty());
  ExpectEnd(intro.EndWith(box, "Return"), 1, std::string(GetParam().text) + "\n");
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
      std::string name = info.param.step;
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

// A step name the intro does not know is refused before anything is opened, as a fullscreen
// choice it does not know is: no display is needed to find that out. The capture refuses it as
// it refuses a bad option.
TEST(FailStepRefusalTest, UnknownStepEndsAtOnceWithItsName) {
  struct Program {
    const char* name;
    int exitCode;
  };
  for (Program program : {Program{"keldrovan", 1}, Program{"keldrovan-capture", 2}}) {
    for (const char* value : {"bogus", "Get-DC", "get-dc "}) {
      ProcessOptions options;
      options.argv = {BuildPath(program.name)};
      options.cwd = BuildPath("data");
      options.env = {std::string("KELDROVAN_FAIL_STEP=") + value};
      options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
      ProcessResult result = RunProcess(options, 20);
      EXPECT_EQ(result.exitCode, program.exitCode) << program.name << " " << value;
      EXPECT_EQ(result.stderrText.rfind(std::string("keldrovan: KELDROVAN_FAIL_STEP=") + value +
                                            " is not understood: name one of the steps "
                                            "register-class, ",
                                        0),
                0u)
          << program.name << ": " << result.stderrText;
    }
  }
}

// The intro's window and the hack's own carry the generator's icon for the window manager: the
// picture the programs were built with, not an empty or a cut one.
TEST(WindowIconTest, TheIntroAndTheHackCarryTheGeneratorsIcon) {
  std::vector<uint32_t> expected = {kWindowIconSize, kWindowIconSize};
  expected.insert(expected.end(), std::begin(kWindowIconPixels), std::end(kWindowIconPixels));
  ASSERT_NE(std::count_if(expected.begin() + 2, expected.end(), [](uint32_t p) { return p >> 24; }),
            0);
  for (const char* program : {"keldrovan", "keldrovan-screensaver"}) {
    XvfbServer x("800x600x24", true);
    ASSERT_TRUE(x.ok());
    ProcessOptions options;
    options.argv = {BuildPath(program)};
    options.cwd = BuildPath("data");
    options.env = {x.envEntry(), "SDL_AUDIODRIVER=dummy"};
    RunningProcess running = StartProcess(options);
    unsigned long window = WaitForWindow(x.display(), "KELDROVAN", kWindowTimeout);
    std::vector<uint32_t> icon = window ? WindowIconProperty(x.display(), window) : expected;
    kill(running.pid, SIGTERM);
    ProcessResult result = WaitProcess(running, 20);
    ASSERT_NE(window, 0u) << program << ": " << result.stderrText;
    EXPECT_EQ(icon, expected) << program << ": " << icon.size() << " values";
  }
}

// The programs beside the intro say the project's version (the package's and the AppStream
// release's) and open nothing; the intro itself takes no arguments.
TEST(VersionTest, TheCaptureAndTheHackSayTheProjectsVersion) {
  struct Asked {
    const char* program;
    const char* option;
  };
  for (Asked asked :
       {Asked{"keldrovan-capture", "--version"}, Asked{"keldrovan-screensaver", "--version"},
        Asked{"keldrovan-screensaver", "-version"}}) {
    ProcessOptions options;
    options.argv = {BuildPath(asked.program), asked.option};
    options.captureStdout = true;
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    ProcessResult result = RunProcess(options, 20);
    EXPECT_EQ(result.exitCode, 0) << asked.program << " " << asked.option << ": "
                                  << result.stderrText;
    EXPECT_EQ(result.stdoutText, std::string(asked.program) + " " KELDROVAN_VERSION "\n");
    EXPECT_EQ(result.stderrText, "");
  }
}

// A private copy of the default data files, for a test to break.
void CopyDefaultData(const TempDir& folder) {
  for (const char* file : {"font.tga", "logo.tga", "credz.tga", "music.xm"})
    std::filesystem::copy_file(BuildPath("data/") + file, folder / file);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct DataFault {
  const char* name;
  void (*apply)(const TempDir& data);
  const char* says = "";  // the line before the box's text that names the file refused
};

void PrintTo(const DataFault& fault, std::ostream* os) {
  *os << fault.name;
}

// Far more than the intro takes (about 2.5 GB, most of it the GL driver's thread stacks), far
// less than a read without end would: a file read that way makes the intro fail at once instead.
constexpr uint64_t kIntroAddressSpace = uint64_t(4) << 30;

class IntroDataFaultTest : public testing::TestWithParam<DataFault> {};

// Whatever is wrong with the data, the window goes first, then the one box, then exit 1; a file
// that is refused before it is read is named on standard error first. Memory stays bounded: the
// intro runs under an address-space limit.
TEST_P(IntroDataFaultTest, EndsStartUpWithTheInitGLBoxAfterTheWindowIsGone) {
  TempDir data;
  CopyDefaultData(data);
  GetParam().apply(data);
  XvfbServer x("800x600x16", true);
  ASSERT_TRUE(x.ok());
  IntroBinary intro(x, {}, data.path(), AddressSpaceLimit(kIntroAddressSpace));
  unsigned long box = intro.WaitForWindow("ERROR");
  ASSERT_NE(box, 0u) << intro.Finish(0).stderrText;
  EXPECT_TRUE(FindWindows(x.display(), "KELDROVAN").empty());
  ExpectEnd(intro.EndWith(box, "Return"), 1,
            std::string(GetParam().says) + "InitGL(); failed - Error initializing\n");
}

// The default module cut in half: its headers announce bytes it lacks.
void CutMusicInHalf(const TempDir& d) {
  std::filesystem::resize_file(d / "music.xm", std::filesystem::file_size(d / "music.xm") / 2);
}

void RandomBytesAsMusic(const TempDir& d) {
  std::string bytes(4096, '\0');
  uint32_t state = 2024;
  for (char& b : bytes) b = char((state = state * 1664525u + 1013904223u) >> 24);
  WriteFile(d / "music.xm", bytes);
}

void FolderAsMusic(const TempDir& d) {
  std::filesystem::remove(d / "music.xm");
  std::filesystem::create_directory(d / "music.xm");
}

// In place of a file: a link to something that is none, or a FIFO nobody writes to, which an
// ordinary open would wait on for good.
void LinkInPlace(const TempDir& d, const char* file, const std::filesystem::path& to) {
  std::filesystem::remove(d / file);
  std::filesystem::create_symlink(to, d / file);
}

void FifoInPlace(const TempDir& d, const char* file) {
  std::filesystem::remove(d / file);
  mkfifo((d / file).c_str(), 0644);
}

// One byte more than the music layer reads, as a sparse file: it takes no room on the disk.
void MusicTooLarge(const TempDir& d) {
  std::filesystem::resize_file(d / "music.xm", kMusicFileLimit + 1);
}

// Changes one byte of a data file in place.
void SetByte(const TempDir& d, const char* file, std::streamoff at, uint8_t value) {
  std::fstream stream(d / file, std::ios::in | std::ios::out | std::ios::binary);
  stream.seekp(at);
  stream.put(char(value));
}

// An image type the loader does not read: 10, run-length encoded.
void RunLengthLogo(const TempDir& d) {
  SetByte(d, "logo.tga", 2, 10);
}

void WriteBytesTo(const TempDir& d, const char* file, const std::vector<uint8_t>& bytes) {
  WriteFile(d / file, std::string(bytes.begin(), bytes.end()));
}

// An 18-byte header that claims 16384 x 16384 pixels at 32 bits: a GiB its file does not hold.
void HugeHeaderAsLogo(const TempDir& d) {
  WriteBytesTo(d, "logo.tga", TgaFile(2, 16384, 16384, 32));
}

// 65535 empty patterns of 256 rows on 32 channels, 590 KB of file.
void ManyPatternsAsMusic(const TempDir& d) {
  WriteBytesTo(d, "music.xm", EmptyPatternsXm(65535, 256, 32));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, IntroDataFaultTest,
    testing::Values(
        DataFault{"MissingFont", [](const TempDir& d) { std::filesystem::remove(d / "font.tga"); },
                  "font.tga: No such file or directory\n"},
        DataFault{"MissingCredits",
                  [](const TempDir& d) { std::filesystem::remove(d / "credz.tga"); },
                  "credz.tga: No such file or directory\n"},
        DataFault{"RunLengthLogo", RunLengthLogo, "logo.tga: RLE-compressed (type 10)\n"},
        DataFault{"SixteenBitLogo", [](const TempDir& d) { SetByte(d, "logo.tga", 16, 16); },
                  "logo.tga: 16 bits a pixel (24 or 32 are read)\n"},
        DataFault{"ColourMappedCredits", [](const TempDir& d) { SetByte(d, "credz.tga", 2, 1); },
                  "credz.tga: colour-mapped (type 1)\n"},
        DataFault{"EmptyFont", [](const TempDir& d) { WriteFile(d / "font.tga", ""); },
                  "font.tga: header cut short (0 of 18 bytes)\n"},
        DataFault{"FontCutAfterTenBytes",
                  [](const TempDir& d) { std::filesystem::resize_file(d / "font.tga", 10); },
                  "font.tga: header cut short (10 of 18 bytes)\n"},
        DataFault{"HugeHeaderAsLogo", HugeHeaderAsLogo,
                  "logo.tga: too large for its file (16384x16384 pixels, far more than it "
                  "holds)\n"},
        DataFault{"MissingMusic", [](const TempDir& d) { std::filesystem::remove(d / "music.xm"); },
                  "music.xm: No such file or directory\n"},
        DataFault{"TruncatedMusic", CutMusicInHalf, "music.xm: cut short\n"},
        DataFault{"RandomBytesAsMusic", RandomBytesAsMusic,
                  "music.xm: libopenmpt: error loading file\n"},
        DataFault{"EmptyMusic", [](const TempDir& d) { WriteFile(d / "music.xm", ""); },
                  "music.xm: empty\n"},
        DataFault{"MusicOf256Channels",
                  [](const TempDir& d) {
                    SetByte(d, "music.xm", 68, 0);
                    SetByte(d, "music.xm", 69, 1);
                  },
                  "music.xm: 256 channels (an XM has at most 32)\n"},
        DataFault{"ManyPatternsAsMusic", ManyPatternsAsMusic,
                  "music.xm: 65535 patterns (an XM has at most 256)\n"},
        DataFault{"FolderAsMusic", FolderAsMusic, "music.xm: not a regular file (a directory)\n"},
        DataFault{"MusicLinkedToDevZero",
                  [](const TempDir& d) { LinkInPlace(d, "music.xm", "/dev/zero"); },
                  "music.xm: not a regular file (a device)\n"},
        DataFault{"MusicLinkedToFolder",
                  [](const TempDir& d) { LinkInPlace(d, "music.xm", d.path()); },
                  "music.xm: not a regular file (a directory)\n"},
        DataFault{"MusicIsFifo", [](const TempDir& d) { FifoInPlace(d, "music.xm"); },
                  "music.xm: not a regular file (a FIFO)\n"},
        DataFault{"MusicTooLarge", MusicTooLarge, "music.xm: larger than 128 MiB\n"},
        DataFault{"FontIsFifo", [](const TempDir& d) { FifoInPlace(d, "font.tga"); },
                  "font.tga: not a regular file (a FIFO)\n"}),
    [](const testing::TestParamInfo<DataFault>& info) { return std::string(info.param.name); });

// A tiny file whose header promises gigabytes (a picture of 16384 x 16384, 65535 patterns) costs
// the intro no more than a bounded amount above its usual peak: it is refused, and named, before
// the memory is taken. The usual peak is the intro's own with its default data in the same run,
// started, shown and ended with Escape. The address-space limit only keeps a faulty build from
// taking the machine: it is far above the gigabytes such a build would take.
constexpr uint64_t kMostAboveUsualPeak = uint64_t(256) << 20;
constexpr uint64_t kFaultyIntroAddressSpace = uint64_t(12) << 30;

uint64_t UsualPeak() {
  TempDir data;
  CopyDefaultData(data);
  XvfbServer x("800x600x16", true);
  if (!x.ok()) return 0;
  IntroBinary intro(x, {}, data.path(), AddressSpaceLimit(kFaultyIntroAddressSpace));
  unsigned long window = intro.WaitForMode(true);
  if (window == 0) return 0;
  ProcessResult result = intro.EndWith(window, "Escape");
  return result.exitCode == 0 ? result.peakResidentBytes : 0;
}

TEST(IntroMemoryTest, TinyFilesThatPromiseGigabytesAreRefusedWithinTheBound) {
  uint64_t usual = UsualPeak();
  ASSERT_GT(usual, 0u);
  const DataFault cases[] = {
      {"HugeHeaderAsLogo", HugeHeaderAsLogo,
       "logo.tga: too large for its file (16384x16384 pixels, far more than it holds)\n"},
      {"ManyPatternsAsMusic", ManyPatternsAsMusic,
       "music.xm: 65535 patterns (an XM has at most 256)\n"},
  };
  for (const DataFault& fault : cases) {
    SCOPED_TRACE(fault.name);
    TempDir data;
    CopyDefaultData(data);
    fault.apply(data);
    XvfbServer x("800x600x16", true);
    ASSERT_TRUE(x.ok());
    IntroBinary intro(x, {}, data.path(), AddressSpaceLimit(kFaultyIntroAddressSpace));
    unsigned long box = intro.WaitForWindow("ERROR");
    EXPECT_NE(box, 0u) << "the file was not refused";
    // An intro that took the file runs on: its peak so far is read after it is ended.
    ProcessResult result = box ? intro.EndWith(box, "Return") : intro.Finish(0);
    if (box)
      ExpectEnd(result, 1, std::string(fault.says) + "InitGL(); failed - Error initializing\n");
    std::printf("peak %llu MiB, usual %llu MiB\n",
                (unsigned long long)(result.peakResidentBytes >> 20),
                (unsigned long long)(usual >> 20));
    EXPECT_LT(result.peakResidentBytes, usual + kMostAboveUsualPeak)
        << "usual peak " << (usual >> 20) << " MiB";
  }
}

// True once the process has a handler for the signal: the SigCgt mask in /proc.
bool CatchesSignal(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("SigCgt:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  return false;
}

class IntroStartUpSignalTest : public testing::TestWithParam<int> {};

// A termination request during the start-up, before any box, is not lost: with a FIFO in place
// of the font (which an ordinary open would wait on for good) the start-up fails, and the
// request ends the intro as the failure box's OK would, with no box left waiting. The signal is
// sent as soon as the intro catches it: at the start of its start-up.
TEST_P(IntroStartUpSignalTest, EndsWithStatusOneAndNoBoxWaiting) {
  TempDir data;
  CopyDefaultData(data);
  FifoInPlace(data, "font.tga");
  XvfbServer x("800x600x16", true);
  ASSERT_TRUE(x.ok());
  IntroBinary intro(x, {}, data.path());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!CatchesSignal(intro.Pid(), GetParam()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(CatchesSignal(intro.Pid(), GetParam())) << intro.Finish(0).stderrText;
  ASSERT_EQ(kill(intro.Pid(), GetParam()), 0);
  ProcessResult result = intro.Finish(10);
  EXPECT_FALSE(result.timedOut) << "the request was lost: " << result.stderrText;
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.stderrText.find("InitGL(); failed - Error initializing\n"), std::string::npos)
      << result.stderrText;
  EXPECT_TRUE(FindWindows(x.display(), "ERROR").empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, IntroStartUpSignalTest, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "Terminate" : "Interrupt");
                         });

// How one run of the start-up below chose the moment of its request.
enum class Moment {
  kAnyTime,  // a random delay across the start-up, up to a little past the box's coming
  kAtAFork,  // the first process the intro forks after a random delay: a box is shown from
             // a forked process, and a request just after that fork falls between the checks
};

struct RequestRun {
  Moment moment = Moment::kAnyTime;
  double delay = 0;  // seconds after the start
  std::unique_ptr<IntroBinary> intro;
  std::chrono::steady_clock::time_point start;
  std::vector<pid_t> childrenBefore;  // kAtAFork: the processes forked before the delay
  bool watching = false, sent = false;
};

// Sends the run's request once its moment has come; true once it has been sent.
bool SendWhenDue(RequestRun& run, double latestSeconds) {
  if (run.sent) return true;
  double since =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - run.start).count();
  if (since < run.delay) return false;
  if (run.moment == Moment::kAtAFork && since < latestSeconds) {
    std::vector<pid_t> children = ChildProcesses(run.intro->Pid());
    if (!run.watching) {
      run.childrenBefore = children;
      run.watching = true;
      return false;
    }
    bool forked = std::any_of(children.begin(), children.end(), [&](pid_t child) {
      return std::find(run.childrenBefore.begin(), run.childrenBefore.end(), child) ==
             run.childrenBefore.end();
    });
    if (!forked) return false;
  }
  kill(run.intro->Pid(), SIGTERM);
  run.sent = true;
  return true;
}

// Waits for the boxes of ended runs to go: a box process killed by the intro leaves its window
// to the X server, which removes it when it sees the connection close.
bool NoBoxLeft(const std::string& display) {
  for (int waits = 0; waits < 200; ++waits) {
    if (FindWindows(display, "ERROR").empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

struct RequestCounts {
  int runs = 0, ended = 0, beforeHandler = 0;
};

// A start-up that ends with the failure box (music.xm is /dev/zero, refused once the window is
// made), with SIGTERM at a moment of each run's own: every request ends the intro, by the box's
// default answer (status 1, no box left waiting) or, before its handler is in place, by the
// signal itself. The moments follow the start-up as this machine takes it: the first run, with
// no request, measures how long its box takes to come. Runs go in parallel batches; the counts
// are printed.
TEST(IntroTerminationTest, NoRequestIsLostAtAnyMomentOfTheStartUp) {
  constexpr int kRunsOfEachMoment = 96;
  constexpr int kBatch = 8;
  TempDir data;
  CopyDefaultData(data);
  LinkInPlace(data, "music.xm", "/dev/zero");
  XvfbServer x("800x600x16", true);
  ASSERT_TRUE(x.ok());

  auto start = std::chrono::steady_clock::now();
  IntroBinary first(x, {}, data.path());
  ASSERT_NE(first.WaitForWindow("ERROR"), 0u) << first.Finish(0).stderrText;
  double boxSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(kill(first.Pid(), SIGTERM), 0);
  EXPECT_EQ(first.Finish(20).exitCode, 1) << "a request while the box is up ends it";

  std::random_device device;
  unsigned seed = device();
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> delay(0, 1.25 * boxSeconds);
  std::vector<RequestRun> runs;
  for (Moment moment : {Moment::kAnyTime, Moment::kAtAFork})
    for (int i = 0; i < kRunsOfEachMoment; ++i) {
      RequestRun run;
      run.moment = moment;
      run.delay = delay(random);
      runs.push_back(std::move(run));
    }
  std::shuffle(runs.begin(), runs.end(), random);

  RequestCounts counts[2];
  for (size_t from = 0; from < runs.size(); from += kBatch) {
    size_t to = std::min(runs.size(), from + kBatch);
    for (size_t i = from; i < to; ++i) {
      runs[i].start = std::chrono::steady_clock::now();
      runs[i].intro = std::make_unique<IntroBinary>(x, std::vector<std::string>{}, data.path());
    }
    // Without a fork after its delay, a run sends its request while the box is up. A run
    // watching for a fork is looked at without a pause: the moment after a fork is short.
    for (bool allSent = false; !allSent;) {
      allSent = true;
      bool watching = false;
      for (size_t i = from; i < to; ++i) {
        allSent = SendWhenDue(runs[i], 2 * boxSeconds) && allSent;
        watching = watching || (runs[i].watching && !runs[i].sent);
      }
      if (!watching) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Each batch has 20 s to end, all its runs together.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (size_t i = from; i < to; ++i) {
      double left =
          std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
      ProcessResult result = runs[i].intro->Finish(std::max(left, 0.1));
      RequestCounts& count = counts[int(runs[i].moment)];
      ++count.runs;
      bool byHandler =
          result.exitCode == 1 &&
          result.stderrText.find("InitGL(); failed - Error initializing\n") != std::string::npos;
      bool bySignal = result.signal == SIGTERM && !result.timedOut;
      count.ended += byHandler || bySignal;
      count.beforeHandler += bySignal;
      EXPECT_TRUE(byHandler || bySignal)
          << (result.timedOut ? "the request was lost, the box waited" : "another end")
          << " (request " << runs[i].delay << " s after the start"
          << (runs[i].moment == Moment::kAtAFork ? ", at the next fork" : "") << "; status "
          << result.exitCode << ", signal " << result.signal << "): " << result.stderrText;
      runs[i].intro.reset();
    }
    EXPECT_TRUE(NoBoxLeft(x.display())) << "a box was left behind";
  }
  std::printf("box after %.3f s; seed %u\n", boxSeconds, seed);
  for (Moment moment : {Moment::kAnyTime, Moment::kAtAFork}) {
    const RequestCounts& count = counts[int(moment)];
    std::printf("%s: %d of %d requests ended the intro (%d before its handler was in place)\n",
                moment == Moment::kAnyTime ? "at any time" : "at a fork", count.ended, count.runs,
                count.beforeHandler);
  }
}

// The device starts paused and plays a buffer of silence before the music, so the file begins
// with whole buffers of silence, as many as the start took on a busy machine; after them it must
// hold the module from its very first sample.
struct Playback {
  size_t silentFrames = 0;   // leading whole blocks of silence
  size_t matchedFrames = 0;  // then this many frames equal to the module's start
  size_t totalFrames = 0;
};

// `reference` is the module's start as our offline renderer makes it (the music tests show that
// it equals libopenmpt's own render and what reaches the device).
Playback CompareWithModuleStart(const Samples& written, const Samples& reference) {
  // A decoder block: every device buffer holds whole ones, so music that began inside a block
  // (a start skipped by a few frames) is not passed over with the silence before it.
  constexpr size_t kBlock = 1024;
  size_t skip = 0;
  while (skip + kBlock <= FrameCount(written) && FirstSoundFrame(written, skip) >= skip + kBlock)
    skip += kBlock;
  return Playback{skip, MatchingFrames(written, skip, reference, 0), FrameCount(written)};
}

constexpr size_t kSecond = 44100;

// Reads the file until it holds `music` frames of the module after its leading silence: the start
// takes longer on a busy machine, and the sound is written as it plays. Stops at anything that is
// not the module, and after 10 s.
Playback WaitForMusic(const std::filesystem::path& file, const Samples& reference, size_t music) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  Playback seen = CompareWithModuleStart(ReadSamples(file), reference);
  while (seen.matchedFrames < music && seen.silentFrames + seen.matchedFrames == seen.totalFrames &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    seen = CompareWithModuleStart(ReadSamples(file), reference);
  }
  return seen;
}

// SDL's disk driver writes what the intro plays to a file, reopened (emptied) whenever the sound
// system starts again.
TEST(IntroMusicTest, PlaysTheModuleFromItsStartAndAgainFromItsStartAfterF1) {
  TempDir data;
  CopyDefaultData(data);
  std::filesystem::path out = data / "sound.raw";
  XvfbServer x("800x600x16", true);
  ASSERT_TRUE(x.ok());
  IntroBinary intro(x, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + out.string()}, data.path());
  unsigned long window = intro.WaitForMode(true);
  ASSERT_NE(window, 0u);
  Samples reference = ModuleStart(4 * kSecond);
  Playback first = WaitForMusic(out, reference, 2 * kSecond);
  std::printf("at the start %zu frames of silence, then %zu of the module\n", first.silentFrames,
              first.matchedFrames);
  EXPECT_GE(first.matchedFrames, 2 * kSecond);
  EXPECT_EQ(first.silentFrames + first.matchedFrames, first.totalFrames)
      << "everything after the leading silence is the module";

  unsigned long windowed = intro.SwitchTo(window, false);
  ASSERT_NE(windowed, 0u);
  // The file the sound system opened again is read once it has had time to be: before, it still
  // holds the first playback, too long to pass for the second.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  Playback second = WaitForMusic(out, reference, 2 * kSecond);
  ASSERT_TRUE(intro.Press(windowed, "Escape"));
  ProcessResult result = intro.Finish();
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;

  EXPECT_GE(second.matchedFrames, 2 * kSecond) << "after F1 the music starts again from its start";
  EXPECT_LE(second.totalFrames, 4 * kSecond) << "the file holds only what played after F1";
}

}  // namespace

// What a Windows user gets besides the picture: the program's resources (icon, version, manifest)
// read back from keldrovan.exe, its icon on the window under Wine, the texts of the zip, the
// desktop's own mode back when the fullscreen intro loses the focus, and an 800x600 window on a
// desktop scaled to 150 %.
#define STB_IMAGE_IMPLEMENTATION
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/randr_watch.h"
#include "support/screen_grab.h"
#include "support/temp_dir.h"
#include "support/x11_window.h"
#include "support/xorg_server.h"
#include "windows/client_area.h"
#include "windows/windows_intro.h"
#include "windows/wine_session.h"

namespace {

namespace fs = std::filesystem;

struct Rgba {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // rows top first
};

Rgba DecodePng(const std::string& path) {
  Rgba picture;
  int channels = 0;
  stbi_uc* data = stbi_load(path.c_str(), &picture.width, &picture.height, &channels, 4);
  if (!data) return picture;
  picture.pixels.assign(data, data + size_t(picture.width) * picture.height * 4);
  stbi_image_free(data);
  return picture;
}

int ExitCode(const std::vector<std::string>& argv) {
  ProcessOptions options;
  options.argv = argv;
  return RunProcess(options, 60).exitCode;
}

// The icon our generator draws at this size, from the Linux build's make_icon.
Rgba OurIcon(int size, const std::string& folder) {
  std::string png = folder + "/ours-" + std::to_string(size) + ".png";
  ExitCode({BuildPath("make_icon"), std::to_string(size), png});
  return DecodePng(png);
}

std::string Resource(const std::string& type) {
  return CommandOutput(
      {"wrestool", "-x", "--raw", "--type=" + type, WindowsBuildPath("keldrovan.exe")});
}

// The UTF-16 form in which version resources hold their strings.
std::string Utf16(const std::string& text) {
  std::string wide;
  for (char c : text) wide += {c, '\0'};
  return wide;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(WindowsResourcesTest, IconGroupHoldsOurIconAtFiveSizes) {
  TempDir scratch;
  ASSERT_FALSE(scratch.path().empty());
  std::string ico = scratch / "group.ico";
  ASSERT_EQ(ExitCode({"wrestool", "-x", "--type=14", "--name=1", "-o", ico,
                      WindowsBuildPath("keldrovan.exe")}),
            0);
  std::string listing = CommandOutput({"icotool", "-l", ico});
  std::vector<int> sizes;
  for (const std::string& line : Lines(listing)) {
    auto at = line.find("--width=");
    if (at != std::string::npos) sizes.push_back(std::stoi(line.substr(at + 8)));
    EXPECT_NE(line.find("--bit-depth=32"), std::string::npos) << line;
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 256})) << listing;

  // Each picture is the one our generator draws at that size, pixel for pixel.
  ASSERT_EQ(ExitCode({"icotool", "-x", "-o", scratch.path().string(), ico}), 0);
  for (int size : sizes) {
    std::string name = std::to_string(size) + "x" + std::to_string(size) + "x32.png";
    std::string extracted;
    for (const auto& entry : fs::directory_iterator(scratch.path()))
      if (entry.path().filename().string().find(name) != std::string::npos)
        extracted = entry.path().string();
    ASSERT_NE(extracted, "") << name;
    Rgba fromExe = DecodePng(extracted), ours = OurIcon(size, scratch.path().string());
    ASSERT_EQ(fromExe.width, size);
    ASSERT_EQ(ours.width, size);
    EXPECT_TRUE(fromExe.pixels == ours.pixels) << size;
  }
}

TEST(WindowsResourcesTest, VersionResourceGivesTheProjectsVersionAndCopyright) {
  std::string version = Resource("16");
  ASSERT_FALSE(version.empty()) << "no version resource";
  // The fixed part: its signature, then the file and product versions as major.minor, patch.0.
  const uint8_t kSignature[] = {0xBD, 0x04, 0xEF, 0xFE};
  auto at = version.find(std::string(reinterpret_cast<const char*>(kSignature), 4));
  ASSERT_NE(at, std::string::npos);
  ASSERT_LE(at + 24, version.size());
  auto word = [&](size_t offset) {
    uint32_t value;
    std::memcpy(&value, version.data() + at + offset, 4);
    return value;
  };
  int major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(KELDROVAN_VERSION, "%d.%d.%d", &major, &minor, &patch), 3);
  for (size_t offset : {8, 16}) {  // file version, product version
    EXPECT_EQ(word(offset), uint32_t(major << 16 | minor));
    EXPECT_EQ(word(offset + 4), uint32_t(patch << 16));
  }
  std::string license = ReadFileText(std::string(KELDROVAN_SOURCE_DIR) + "/LICENSE");
  std::string copyright = Lines(license).at(2);
  ASSERT_EQ(copyright.rfind("Copyright ", 0), 0u) << copyright;
  for (const std::string& text :
       {std::string("ProductName"), std::string("Keldrovan"), std::string("FileVersion"),
        std::string(KELDROVAN_VERSION), std::string("OriginalFilename"),
        std::string("keldrovan.exe"), std::string("FileDescription"), copyright})
    EXPECT_NE(version.find(Utf16(text)), std::string::npos) << text;
}

TEST(WindowsResourcesTest, ManifestAsksForPerMonitorDpiSupportedSystemsAndCommonControls6) {
  std::string manifest = Resource("24");
  ASSERT_FALSE(manifest.empty()) << "no manifest";
  for (const char* text : {
           ">PerMonitorV2, PerMonitor</dpiAwareness>", ">true/pm</dpiAware>",
           "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", "level=\"asInvoker\"",
           "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
           "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
       })
    EXPECT_NE(manifest.find(text), std::string::npos) << text << "\n" << manifest;
  // The section objdump lists is where the system looks for all of this.
  std::string sections =
      CommandOutput({"x86_64-w64-mingw32-objdump", "-h", WindowsBuildPath("keldrovan.exe")});
  EXPECT_NE(sections.find(".rsrc"), std::string::npos) << sections;
}

// The zip's texts open as lines in any editor: every line ends with CR LF.
bool AllLinesEndInCrLf(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
  }
  return !text.empty() && text.back() == '\n';
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

TEST(WindowsZipTest, TextsHaveCrLfEndingsAndCarryOursAndTheLinkedLibrariesLicences) {
  TempDir scratch;
  ASSERT_FALSE(scratch.path().empty());
  ASSERT_EQ(ExitCode({"unzip", "-q", WindowsBuildPath("keldrovan-windows.zip"), "-d",
                      scratch.path().string()}),
            0);
  auto fromZip = [&](const std::string& name) {
    return ReadFileText(scratch / ("keldrovan/" + name));
  };
  for (const char* name : {"README.txt", "LICENSE.txt", "THIRD-PARTY.txt"})
    EXPECT_TRUE(AllLinesEndInCrLf(fromZip(name))) << name;
  EXPECT_EQ(fromZip("LICENSE.txt"),
            WithCrLf(ReadFileText(std::string(KELDROVAN_SOURCE_DIR) + "/LICENSE")));
  std::string readme = fromZip("README.txt");
  for (const char* text : {"64-bit Windows 7 or later", "Run in windowed mode?", "150 %",
                           "right-click keldrovan.scr", "choose Install", "Play the music"})
    EXPECT_NE(readme.find(text), std::string::npos) << text;
  // The notices are the Debian packages' copyright files, whole.
  std::string notices = fromZip("THIRD-PARTY.txt");
  for (const char* copyright :
       {"/usr/share/doc/libopenmpt0/copyright", "/usr/share/doc/mingw-w64-x86-64-dev/copyright"}) {
    std::string text = ReadFileText(copyright);
    ASSERT_FALSE(text.empty()) << copyright;
    EXPECT_NE(notices.find(WithCrLf(text)), std::string::npos) << copyright;
  }
  EXPECT_NE(notices.find("Redistribution and use in source and binary forms"), std::string::npos);
}

// Wine hands the class icon to the X window as _NET_WM_ICON: our drawing at the sizes Windows
// takes for large and small icons (32 and 16 pixels at 96 dpi).
TEST(WindowsIconTest, WindowShowsOurIconAsLargeAndSmallIcon) {
  WineSession wine("800x600x24", true, true);
  ASSERT_EQ(wine.error(), "");
  WindowsIntro intro(wine);
  unsigned long window = intro.WaitForMode(true);
  ASSERT_NE(window, 0u) << intro.Finish(0).stderrText;
  std::vector<WindowIcon> icons;
  for (int tries = 0; tries < 50 && icons.empty(); ++tries) {
    icons = ReadWindowIcons(wine.display(), window);
    if (icons.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::vector<int> sizes;
  for (const WindowIcon& icon : icons) {
    sizes.push_back(icon.width);
    Rgba ours = OurIcon(icon.width, wine.folder());
    ASSERT_EQ(ours.height, icon.height);
    size_t differing = 0;
    for (size_t i = 0; i < icon.argb.size(); ++i) {
      const uint8_t* p = &ours.pixels[i * 4];
      uint32_t expected = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      differing += icon.argb[i] != expected;
    }
    EXPECT_EQ(differing, 0u) << icon.width << "x" << icon.height;
  }
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<int>{16, 32}));
  ASSERT_TRUE(intro.Press(window, "Escape"));
  EXPECT_EQ(intro.Finish().exitCode, 0);
}

// --- Focus loss in fullscreen ---

// The intro's buffer swaps, as Wine's GL driver traces them into the intro's standard error.
size_t SwapsSoFar(const std::string& log) {
  std::string text = ReadFileText(log);
  size_t swaps = 0;
  for (size_t at = text.find("wglSwapBuffers"); at != std::string::npos;
       at = text.find("wglSwapBuffers", at + 1))
    ++swaps;
  return swaps;
}

size_t SwapsDuring(const std::string& log, double seconds) {
  size_t before = SwapsSoFar(log);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return SwapsSoFar(log) - before;
}

// Waits for the screen to show a mode of that size.
bool WaitForScreenMode(const std::string& display, int width, int height, ScreenMode* mode) {
  for (int tries = 0; tries < 100; ++tries) {
    if (CurrentScreenMode(display, mode) && mode->width == width && mode->height == height)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Asks the window manager to activate a window, as a click on a task bar does.
void Activate(const std::string& display, unsigned long id) {
  CommandOutput({"xdotool", "windowactivate", std::to_string(id)}, {"DISPLAY=" + display});
}

// Another X client (xmessage) started and given the focus, as the user switching to it would.
RunningProcess ActivateAnotherProgram(const std::string& display) {
  ProcessOptions other;
  other.argv = {"xmessage", "-title", "OTHER", "another program"};
  other.env = {"DISPLAY=" + display};
  RunningProcess program = StartProcess(other);
  unsigned long window = WaitForWindow(display, "OTHER", 30);
  EXPECT_NE(window, 0u) << "the other program's window did not show";
  if (window) Activate(display, window);
  return program;
}

TEST(WindowsFocusTest, AnotherWindowGetsTheDesktopModeBackAndTheIntroWaitsUntilItsTurn) {
  if (const char* reason = XorgUnavailableReason()) GTEST_SKIP() << reason;
  XorgOptions xorg{.desktop = "1024x768@60",
                   .modes = {"800x600@60"},
                   .minHz = 59,
                   .maxHz = 61,
                   .windowManager = true};
  WineSession wine(xorg);
  ASSERT_EQ(wine.error(), "");
  std::string log = wine.folder() + "/stderr.log";
  WindowsIntro intro(wine, {"WINEDEBUG=trace+wgl"}, log);
  unsigned long window = intro.WaitForMode(true);
  ASSERT_NE(window, 0u) << ReadFileText(log).substr(0, 4000);
  ScreenMode mode;
  ASSERT_TRUE(WaitForScreenMode(wine.display(), 800, 600, &mode)) << DescribeMode(mode);
  EXPECT_GE(SwapsDuring(log, 2), 2u) << "the intro does not draw";

  // Another program takes the focus: the desktop's own mode comes back, the intro stops drawing.
  RunningProcess otherProgram = ActivateAnotherProgram(wine.display());
  EXPECT_TRUE(WaitForScreenMode(wine.display(), 1024, 768, &mode)) << DescribeMode(mode);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  size_t away = SwapsDuring(log, 3);
  EXPECT_EQ(away, 0u) << "frames drawn while away";
  EXPECT_TRUE(FindWindows(wine.display(), "KELDROVAN").empty()) << "the intro is not minimised";

  // Back to the intro: its mode again, and frames again.
  Activate(wine.display(), window);
  EXPECT_TRUE(WaitForScreenMode(wine.display(), 800, 600, &mode)) << DescribeMode(mode);
  unsigned long back = intro.WaitForMode(true, 30);
  ASSERT_NE(back, 0u);
  EXPECT_GE(SwapsDuring(log, 2), 2u) << "the intro does not draw again";

  ASSERT_TRUE(intro.Press(back, "Escape"));
  ProcessResult result = intro.Finish();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(WaitForScreenMode(wine.display(), 1024, 768, &mode)) << DescribeMode(mode);
  kill(otherProgram.pid, SIGTERM);
  WaitProcess(otherProgram, 5);
}

// --- Fullscreen at the desktop's own resolution, asked for with KELDROVAN_FULLSCREEN ---

// The scene's white rules span the centred 4:3 rectangle of the screen (within a pixel), and
// nothing outside it is lit.
struct ShapeSeen {
  int rule = 0, ruleX = -1, ruleRows = 0, litOutside = -1;
};

ShapeSeen LookAtShape(const ScreenGrab& grab, int rectX, int rectWidth) {
  ShapeSeen seen;
  int row = 0;
  seen.rule = grab.LongestWhiteRun(&seen.ruleRows, &row, &seen.ruleX);
  seen.litOutside = 0;
  for (int y = 0; y < grab.height; ++y)
    for (int x = 0; x < grab.width; ++x) {
      uint32_t p = grab.at(x, y);
      bool dark = ((p >> 16) & 255) <= 8 && ((p >> 8) & 255) <= 8 && (p & 255) <= 8;
      if ((x < rectX || x >= rectX + rectWidth) && !dark) ++seen.litOutside;
    }
  return seen;
}

// On an Xorg server with a real 800x600 mode, =desktop leaves RandR alone and shows the picture
// in the 1440x1080 rectangle of the 1920x1080 desktop, black bars beside it.
TEST(WindowsDesktopFullscreenTest, KeepsTheDesktopModeAndShowsTheFrameIn4By3) {
  if (const char* reason = XorgUnavailableReason()) GTEST_SKIP() << reason;
  XorgOptions xorg{.desktop = "1920x1080@60", .modes = {"800x600@60"}, .windowManager = true};
  WineSession wine(xorg);
  ASSERT_EQ(wine.error(), "");
  RandrWatch watch(wine.display());
  ASSERT_TRUE(watch.ok());
  std::string log = wine.folder() + "/stderr.log";
  WindowsIntro intro(wine, {"KELDROVAN_FULLSCREEN=desktop", "WINEDEBUG=trace+wgl"}, log);
  unsigned long window = intro.WaitForWindow("KELDROVAN");
  ASSERT_NE(window, 0u) << ReadFileText(log).substr(0, 4000);

  constexpr int kRectX = 240, kRectWidth = 1440;
  ScreenGrab grab;
  ShapeSeen seen;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (GrabScreen(wine.display(), &grab)) {
      seen = LookAtShape(grab, kRectX, kRectWidth);
      if (std::abs(seen.rule - kRectWidth) <= 1 && seen.ruleRows >= 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(grab.width, 1920);
  EXPECT_EQ(grab.height, 1080);
  EXPECT_NEAR(seen.rule, kRectWidth, 1);
  EXPECT_NEAR(seen.ruleX, kRectX, 1);
  EXPECT_GE(seen.ruleRows, 2) << "both rules";
  EXPECT_EQ(seen.litOutside, 0);
  EXPECT_EQ(watch.modeChanges(), 0) << "the display mode was changed";

  // Another program takes the focus: with no mode to give back the intro is left as the system
  // leaves any window, and draws on behind the other one.
  RunningProcess otherProgram = ActivateAnotherProgram(wine.display());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Drawing on, not its speed: a loaded machine draws the scaled frame at a few a second.
  EXPECT_GE(SwapsDuring(log, 2), 2u) << "the intro stopped drawing while away";
  EXPECT_FALSE(FindWindows(wine.display(), "KELDROVAN").empty()) << "the intro was minimised";
  EXPECT_EQ(watch.modeChanges(), 0) << "the display mode was changed";
  kill(otherProgram.pid, SIGTERM);
  WaitProcess(otherProgram, 5);

  Activate(wine.display(), window);
  ASSERT_TRUE(intro.Press(window, "Escape"));
  ProcessResult result = intro.Finish();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(watch.modeChanges(), 0) << "the display mode was changed";
  if (testing::Test::HasFailure())
    SaveGrab(grab, testing::TempDir() + "windows-desktop-fullscreen.ppm");
}

// --- Display scaling ---

struct ScaledRun {
  ClientArea box;     // the question box, drawn by the system at the desktop's scale
  ClientArea window;  // the intro's window after Yes
  int exitCode = -1;
};

// The intro on a screen without an 800x600 mode, at the given desktop dpi: the question, Yes,
// the window, Escape.
ScaledRun RunWindowedAt(int dpi) {
  ScaledRun run;
  WineSession wine("1600x1200x24", true, true);
  EXPECT_EQ(wine.error(), "");
  if (!wine.error().empty()) return run;
  EXPECT_TRUE(wine.RunInPrefix({"reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels",
                                "/t", "REG_DWORD", "/d", std::to_string(dpi), "/f"}));
  WindowsIntro intro(wine);
  unsigned long question = intro.WaitForWindow("ZAPRU");
  EXPECT_NE(question, 0u) << intro.Finish(0).stderrText;
  if (question == 0) return run;
  run.box = intro.Area(question);
  intro.Press(question, "Return");
  unsigned long window = intro.WaitForMode(false);
  EXPECT_NE(window, 0u);
  if (window == 0) return run;
  run.window = intro.Area(window);
  intro.Press(window, "Escape");
  run.exitCode = intro.Finish().exitCode;
  return run;
}

// A desktop scaled to 150 % (144 dpi): the system draws its own boxes larger, and the intro's
// window keeps a client area of 800x600 real pixels, as at 100 %. (Wine 8 gives every program
// the real pixels, whatever its manifest says; on Windows the manifest's per-monitor awareness,
// checked above, is what keeps the window from being stretched to 1200x900.)
TEST(WindowsScalingTest, WindowedClientAreaIs800x600At150Percent) {
  ScaledRun normal = RunWindowedAt(96), scaled = RunWindowedAt(144);
  EXPECT_GT(scaled.box.width, normal.box.width * 5 / 4) << "144 dpi is not in force";
  for (const ScaledRun& run : {normal, scaled}) {
    EXPECT_EQ(run.window.width, 800);
    EXPECT_EQ(run.window.height, 600);
    EXPECT_EQ(run.exitCode, 0);
  }
}

}  // namespace

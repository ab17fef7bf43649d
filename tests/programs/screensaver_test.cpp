// The real keldrovan-screensaver in a private Xvfb, as screensaver hosts run it: in a window of
// the host's own (given by -window-id or XSCREENSAVER_WINDOW), on the root window, and under
// xscreensaver itself. What it shows is read back from the X server.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/param_names.h"
#include "support/process.h"
#include "support/randr_watch.h"
#include "support/read_file.h"
#include "support/screen_grab.h"
#include "support/temp_dir.h"
#include "support/tga_file.h"
#include "support/x11_window.h"
#include "support/xm_file.h"
#include "support/xvfb_server.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kScreen = "1920x1080x24";
constexpr double kPictureTimeout = 30;
// The host waits a second for a hack it has sent SIGTERM; a loaded machine may take longer to
// even run the hack's handler, so the wait of the test is longer and the time is reported.
constexpr double kStopContract = 1.0;
constexpr double kStopTimeout = 10.0;

ProcessOptions SaverOptions(const XvfbServer& x, std::vector<std::string> args,
                            std::vector<std::string> env = {}) {
  ProcessOptions options;
  options.argv = {BuildPath("keldrovan-screensaver")};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = {x.envEntry()};
  options.env.insert(options.env.end(), env.begin(), env.end());
  // Run as a host runs it: paced, from wherever the host stands, with no sound device asked for.
  options.unsetEnv = {"KELDROVAN_NO_PACING", "SDL_AUDIODRIVER", "XSCREENSAVER_WINDOW"};
  options.cwd = "/";
  return options;
}

// SIGTERM, as a host ends its hack: the status and how long the hack took.
ProcessResult Terminate(RunningProcess& process, double* seconds) {
  auto start = Clock::now();
  kill(process.pid, SIGTERM);
  ProcessResult result = WaitProcess(process, kStopTimeout);
  *seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (*seconds > kStopContract)
    std::fprintf(stderr, "note: the hack took %.2f s after SIGTERM (a host waits %.0f s)\n",
                 *seconds, kStopContract);
  return result;
}

struct HostCase {
  const char* name;
  Placement first, resized;
  bool byVariable;  // the window named by XSCREENSAVER_WINDOW with -root, as xscreensaver does
};

const HostCase kHostCases[] = {
    {"Xga", {1024, 768, 0, 0, 1024, 768}, {1280, 720, 160, 0, 960, 720}, false},
    {"Hd720", {1280, 720, 160, 0, 960, 720}, {1024, 768, 0, 0, 1024, 768}, false},
    {"Hd720ByVariable", {1280, 720, 160, 0, 960, 720}, {800, 800, 0, 100, 800, 600}, true},
};

class ScreensaverHostTest : public testing::TestWithParam<HostCase> {};

TEST_P(ScreensaverHostTest, DrawsInTheHostWindowFollowsItsSizeAndEndsOnSigterm) {
  const HostCase& test = GetParam();
  XvfbServer x(kScreen);
  ASSERT_TRUE(x.ok());
  HostWindow host(x.display(), test.first.width, test.first.height);
  ASSERT_TRUE(host.ok());
  RandrWatch randr(x.display());
  ASSERT_TRUE(randr.ok());
  std::vector<unsigned long> windowsBefore = TopLevelWindows(x.display());

  ProcessOptions options = test.byVariable
                               ? SaverOptions(x, {"-root"}, {"XSCREENSAVER_WINDOW=" + host.hexId()})
                               : SaverOptions(x, {"-window-id", host.hexId()});
  RunningProcess saver = StartProcess(options);
  std::string seen;
  ASSERT_TRUE(WaitForFrame(x.display(), host.id(), test.first, kPictureTimeout, &seen))
      << seen << "\n"
      << WaitProcess(saver, 0).stderrText;

  // A hack leaves the screen as the host has it: no window of its own, no mode, no grab.
  EXPECT_EQ(TopLevelWindows(x.display()), windowsBefore);
  EXPECT_EQ(randr.modeChanges(), 0);
  EXPECT_TRUE(CanGrabInput(x.display()));

  ASSERT_TRUE(host.Resize(test.resized.width, test.resized.height));
  EXPECT_TRUE(WaitForFrame(x.display(), host.id(), test.resized, kPictureTimeout, &seen)) << seen;

  double seconds = 0;
  ProcessResult result = Terminate(saver, &seconds);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
  EXPECT_EQ(result.stderrText, "");
  EXPECT_EQ(randr.modeChanges(), 0);
}

INSTANTIATE_TEST_SUITE_P(Hosts, ScreensaverHostTest, testing::ValuesIn(kHostCases), NameByField());

TEST(ScreensaverTest, DrawsOnTheRootWindow) {
  XvfbServer x("1280x720x24");
  ASSERT_TRUE(x.ok());
  RandrWatch randr(x.display());
  std::vector<unsigned long> windowsBefore = TopLevelWindows(x.display());
  RunningProcess saver = StartProcess(SaverOptions(x, {"-root"}));
  std::string seen;
  ASSERT_TRUE(WaitForFrame(x.display(), 0, {1280, 720, 160, 0, 960, 720}, kPictureTimeout, &seen))
      << seen << "\n"
      << WaitProcess(saver, 0).stderrText;
  EXPECT_EQ(TopLevelWindows(x.display()), windowsBefore);
  EXPECT_EQ(randr.modeChanges(), 0);
  EXPECT_TRUE(CanGrabInput(x.display()));
  double seconds = 0;
  ProcessResult result = Terminate(saver, &seconds);
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
}

// For trying it: a window of its own, 800x600 and titled as the intro's, closed as any window.
TEST(ScreensaverTest, WindowOfItsOwnShowsTheFrameAndClosesOnRequest) {
  XvfbServer x("1024x768x24", true);
  ASSERT_TRUE(x.ok());
  RunningProcess saver = StartProcess(SaverOptions(x, {"-window"}));
  unsigned long window = WaitForWindow(x.display(), "KELDROVAN", kPictureTimeout);
  ASSERT_NE(window, 0u) << WaitProcess(saver, 0).stderrText;
  X11WindowInfo info;
  ASSERT_TRUE(DescribeWindow(x.display(), window, &info));
  EXPECT_EQ(info.wmClass, "TOLV");
  std::string seen;
  EXPECT_TRUE(WaitForFrame(x.display(), window, {800, 600, 0, 0, 800, 600}, kPictureTimeout, &seen))
      << seen;
  ASSERT_TRUE(SendCloseRequest(x.display(), window));
  ProcessResult result = WaitProcess(saver, kStopTimeout);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
}

// A host that destroys its window before it ends the hack: the hack ends with it, quietly.
TEST(ScreensaverTest, EndsWhenTheHostWindowGoes) {
  XvfbServer x(kScreen);
  ASSERT_TRUE(x.ok());
  HostWindow host(x.display(), 1024, 768);
  RunningProcess saver = StartProcess(SaverOptions(x, {"-window-id", host.hexId()}));
  std::string seen;
  ASSERT_TRUE(
      WaitForFrame(x.display(), host.id(), {1024, 768, 0, 0, 1024, 768}, kPictureTimeout, &seen))
      << seen;
  host.Destroy();
  ProcessResult result = WaitProcess(saver, kStopTimeout);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
}

// Silent unless asked: SDL's disk driver, named for the hack, writes whatever it would play.
struct SoundCase {
  const char* name;
  std::vector<std::string> args;
  bool plays;
};

const SoundCase kSoundCases[] = {
    {"SilentByDefault", {"-root"}, false},
    {"SoundWhenAsked", {"-root", "-sound"}, true},
};

class ScreensaverSoundTest : public testing::TestWithParam<SoundCase> {};

TEST_P(ScreensaverSoundTest, PlaysTheMusicOnlyWithSound) {
  XvfbServer x("800x600x24");
  ASSERT_TRUE(x.ok());
  TempDir folder;
  std::string played = folder / "played.raw";
  RunningProcess saver = StartProcess(
      SaverOptions(x, GetParam().args, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + played}));
  std::string seen;
  ASSERT_TRUE(WaitForFrame(x.display(), 0, {800, 600, 0, 0, 800, 600}, kPictureTimeout, &seen))
      << seen;
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the module's first notes
  double seconds = 0;
  ProcessResult result = Terminate(saver, &seconds);
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
  std::string samples = ReadFileText(played);
  bool sound = samples.find_first_not_of('\0') != std::string::npos;
  EXPECT_EQ(sound, GetParam().plays) << samples.size() << " bytes written";
}

INSTANTIATE_TEST_SUITE_P(Sound, ScreensaverSoundTest, testing::ValuesIn(kSoundCases),
                         NameByField());

// Asked for the music where none can play, a screensaver still runs: SDL's own drivers, made to
// fail as they do on a machine without sound. "alsaConfig" gives ALSA an empty configuration, in
// which no PCM "default" exists.
struct NoSoundCase {
  const char* name;
  std::vector<std::string> env;
  bool alsaConfig;
};

const NoSoundCase kNoSoundCases[] = {
    // The driver itself will not start: the server it talks to is not there.
    {"NoPulseServer",
     {"SDL_AUDIODRIVER=pulseaudio", "PULSE_SERVER=unix:/nonexistent/native"},
     false},
    // The driver starts but the device will not open.
    {"NoAlsaDevice", {"SDL_AUDIODRIVER=alsa"}, true},
};

class ScreensaverNoSoundTest : public testing::TestWithParam<NoSoundCase> {};

TEST_P(ScreensaverNoSoundTest, DrawsSilentlyAndEndsWithStatusZero) {
  XvfbServer x("800x600x24");
  ASSERT_TRUE(x.ok());
  TempDir folder;
  std::vector<std::string> env = GetParam().env;
  if (GetParam().alsaConfig) {
    std::ofstream(folder / "asound.conf").close();
    env.push_back("ALSA_CONFIG_PATH=" + folder / "asound.conf");
  }
  RunningProcess saver = StartProcess(SaverOptions(x, {"-root", "-sound"}, env));
  std::string seen;
  ASSERT_TRUE(WaitForFrame(x.display(), 0, {800, 600, 0, 0, 800, 600}, kPictureTimeout, &seen))
      << seen << "\n"
      << WaitProcess(saver, 0).stderrText;
  double seconds = 0;
  ProcessResult result = Terminate(saver, &seconds);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
  // What it says goes to standard error alone: a host may read nothing else into its log.
  EXPECT_NE(result.stderrText.find("going on without the music"), std::string::npos)
      << result.stderrText;
  EXPECT_EQ(result.stdoutText, "");
}

INSTANTIATE_TEST_SUITE_P(NoSound, ScreensaverNoSoundTest, testing::ValuesIn(kNoSoundCases),
                         NameByField());

struct RefusalCase {
  const char* name;
  std::vector<std::string> args;  // kInputOnlyHost: the id of an InputOnly window of the test's
  const char* says;
};

constexpr const char* kInputOnlyHost = "INPUT-ONLY-HOST";

const RefusalCase kRefusalCases[] = {
    {"UnknownOption",
     {"-fullscreen"},
     "keldrovan-screensaver: unrecognised option \"-fullscreen\""},
    {"IdThatIsNoNumber", {"-window-id", "main"}, "unrecognised option \"-window-id main\""},
    {"IdMissing", {"-window-id"}, "unrecognised option \"-window-id\""},
    {"NoSuchWindow", {"-window-id", "0x7ffffff"}, "keldrovan-screensaver: no window 0x7ffffff"},
    // A window that takes events but shows nothing: a host's mistake, said as such.
    {"InputOnlyWindow",
     {"-window-id", kInputOnlyHost},
     " is InputOnly: nothing drawn in it can show\n"},
};

class ScreensaverRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(ScreensaverRefusalTest, SaysWhyWithStatusOne) {
  XvfbServer x("800x600x24");
  ASSERT_TRUE(x.ok());
  HostWindow inputOnly(x.display(), 640, 480, true);
  ASSERT_TRUE(inputOnly.ok());
  std::vector<unsigned long> windowsBefore = TopLevelWindows(x.display());
  std::vector<std::string> args = GetParam().args;
  std::replace(args.begin(), args.end(), std::string(kInputOnlyHost), inputOnly.hexId());
  ProcessResult result = RunProcess(SaverOptions(x, args), 20);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.stderrText.find(GetParam().says), std::string::npos) << result.stderrText;
  EXPECT_EQ(TopLevelWindows(x.display()), windowsBefore);  // none of its own
}

INSTANTIATE_TEST_SUITE_P(Refusals, ScreensaverRefusalTest, testing::ValuesIn(kRefusalCases),
                         NameByField());

// True when the process talks to the display (":N", or ":N.0" as xscreensaver names it for
// the hacks of its first screen).
bool RunsOnDisplay(pid_t pid, const std::string& display) {
  std::ifstream environ("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::string item;
  while (std::getline(environ, item, '\0'))
    if (item == "DISPLAY=" + display || item == "DISPLAY=" + display + ".0") return true;
  return false;
}

// The processes running the given program on the display, by their executable: other tests may
// run the same program on displays of their own.
std::vector<pid_t> ProcessesOf(const std::string& program, const std::string& display) {
  std::vector<pid_t> pids;
  std::error_code error;
  std::filesystem::path wanted = std::filesystem::canonical(program, error);
  DIR* proc = opendir("/proc");
  if (!proc) return pids;
  while (dirent* entry = readdir(proc)) {
    pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::filesystem::path exe =
        std::filesystem::read_symlink("/proc/" + std::string(entry->d_name) + "/exe", error);
    if (!error && exe == wanted && !ProcessGone(pid) && RunsOnDisplay(pid, display))
      pids.push_back(pid);
  }
  closedir(proc);
  return pids;
}

std::vector<pid_t> WaitForProcessesOf(const std::string& program, const std::string& display,
                                      double seconds) {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  std::vector<pid_t> pids;
  while ((pids = ProcessesOf(program, display)).empty() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return pids;
}

// The line the man page tells a user to add to xscreensaver's list, from the page's source: its
// roff escapes made plain again.
std::string ManPageProgramsLine() {
  std::ifstream page(std::string(KELDROVAN_SOURCE_DIR) + "/packaging/keldrovan-screensaver.6");
  for (std::string line; std::getline(page, line);) {
    if (line.rfind(".B GL: ", 0) != 0) continue;
    std::string plain;
    for (size_t at = 3; at < line.size(); ++at) {
      if (line.compare(at, 2, "\\&") == 0) {
        ++at;
      } else if (line.compare(at, 2, "\\-") == 0) {
        plain += '-';
        ++at;
      } else if (line.compare(at, 4, "\\(rs") == 0) {
        plain += '\\';
        at += 3;
      } else {
        plain += line[at];
      }
    }
    return plain;
  }
  return "";
}

// How a test names our hack in the list: by the build's full path alone, or by the man page's line,
// which names the program and leaves it to xscreensaver's PATH (the build folder put first, where
// the package's folder would be /usr/libexec/xscreensaver, which xscreensaver puts first itself).
struct ListCase {
  const char* name;
  bool asTheManPageSays;
};

const ListCase kListCases[] = {{"ByItsPath", false}, {"AsTheManPageSays", true}};

// xscreensaver as a user runs it, with a settings file of the test's own that names our hack
// first. xscreensaver launches no hacks for root, so as root it runs as nobody.
class XscreensaverSession {
 public:
  XscreensaverSession(const XvfbServer& x, const ListCase& list) : display_(x.display()) {
    if (getuid() == 0 && !CopyHackForNobody()) return;
    std::ofstream settings(home_ / ".xscreensaver");
    settings << "mode:\t\tone\nselected:\t0\nlock:\t\tFalse\nfade:\t\tFalse\nunfade:\t\tFalse\n"
                "splash:\t\tFalse\ntimeout:\t1:00:00\n";
    if (list.asTheManPageSays) {
      settings << "programs:\t\\\n  " << ManPageProgramsLine()
               << "\n  \"Nothing\" /bin/false \\n\n";
      path_ = "PATH=" + std::filesystem::path(hack_).parent_path().string() + ":/usr/bin:/bin";
    } else {
      settings << "programs:\t\"Keldrovan\" " << hack_ << " -root \\n\n";
    }
    settings.close();
    if (getuid() == 0) {
      std::filesystem::permissions(home_.path(), std::filesystem::perms::all);
      asUser_ = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
      if (chown((home_ / ".xscreensaver").c_str(), 65534, 65534) != 0 ||
          chown(home_.path().c_str(), 65534, 65534) != 0)
        return;
    }
    ProcessOptions options = Command({"xscreensaver", "-no-splash"});
    daemon_ = StartProcess(options);
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && !ok_) {
      ok_ = RunProcess(Command({"xscreensaver-command", "-time"}), 10).exitCode == 0;
      if (!ok_) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  ~XscreensaverSession() { StopProcess(daemon_); }

  bool ok() const { return ok_; }
  const std::string& hack() const { return hack_; }
  bool Send(const std::string& command) {
    return RunProcess(Command({"xscreensaver-command", command}), 20).exitCode == 0;
  }
  std::string Log() { return WaitProcess(daemon_, 0).stderrText; }

 private:
  ProcessOptions Command(std::vector<std::string> argv) const {
    ProcessOptions options;
    options.argv = asUser_;
    options.argv.insert(options.argv.end(), argv.begin(), argv.end());
    options.env = {"DISPLAY=" + display_, "HOME=" + home_.path().string()};
    if (!path_.empty()) options.env.push_back(path_);
    options.unsetEnv = {"KELDROVAN_NO_PACING", "SDL_AUDIODRIVER", "XAUTHORITY"};
    options.cwd = home_.path().string();
    return options;
  }

  // nobody may not reach the build tree (a clone under /root, mode 700): the hack and its data
  // folder are copied into the session's home, whose layout is the build tree's.
  bool CopyHackForNobody() {
    std::error_code error;
    std::filesystem::path bin = home_ / "bin";
    std::filesystem::create_directories(bin / "data", error);
    std::filesystem::copy(BuildPath("data"), bin / "data", std::filesystem::copy_options::recursive,
                          error);
    if (error) return false;
    hack_ = (bin / "keldrovan-screensaver").string();
    return std::filesystem::copy_file(BuildPath("keldrovan-screensaver"), hack_, error);
  }

  std::string display_;
  TempDir home_;
  std::string hack_ = BuildPath("keldrovan-screensaver");
  std::vector<std::string> asUser_;
  std::string path_;  // PATH=..., when the list names the hack by its name alone
  RunningProcess daemon_;
  bool ok_ = false;
};

class XscreensaverTest : public testing::TestWithParam<ListCase> {};

TEST_P(XscreensaverTest, RunsItWhenActivatedAndEndsItWhenDeactivated) {
  XvfbServer x("1280x720x24");
  ASSERT_TRUE(x.ok());
  if (GetParam().asTheManPageSays) {
    ASSERT_NE(ManPageProgramsLine(), "") << "no \".B GL:\" line in the man page";
  }
  XscreensaverSession session(x, GetParam());
  ASSERT_TRUE(session.ok()) << session.Log();
  const std::string hack = session.hack();
  ASSERT_TRUE(ProcessesOf(hack, x.display()).empty());

  ASSERT_TRUE(session.Send("-activate"));
  std::vector<pid_t> hacks = WaitForProcessesOf(hack, x.display(), 20);
  ASSERT_EQ(hacks.size(), 1u) << session.Log();
  // xscreensaver's window covers the screen; the hack draws the frame into its 4:3 middle.
  std::string seen;
  EXPECT_TRUE(WaitForFrame(x.display(), 0, {1280, 720, 160, 0, 960, 720}, kPictureTimeout, &seen))
      << seen;

  ASSERT_TRUE(session.Send("-deactivate"));
  EXPECT_TRUE(AllProcessesGone(hacks, kStopTimeout)) << session.Log();
}

INSTANTIATE_TEST_SUITE_P(Lists, XscreensaverTest, testing::ValuesIn(kListCases), NameByField());

}  // namespace

namespace {

// A bad data file in the folder the hack plays from is named on one line with its reason
// before the hack's own line, and one whose header promises gigabytes costs no more than a
// bounded amount above the hack's usual peak (its own with the default data, in the same run).
constexpr uint64_t kMostAboveUsualPeak = uint64_t(256) << 20;
constexpr uint64_t kFaultySaverAddressSpace = uint64_t(12) << 30;

struct SaverDataCase {
  const char* name;
  const char* file;
  std::vector<uint8_t> bytes;
  const char* says;
};

ProcessOptions SaverInFolder(const XvfbServer& x, const TempDir& folder) {
  ProcessOptions options = SaverOptions(x, {"-window"});
  options.cwd = folder.path();
  options.addressSpaceBytes = AddressSpaceLimit(kFaultySaverAddressSpace);
  return options;
}

void CopyData(const TempDir& folder) {
  for (const char* file : {"font.tga", "logo.tga", "credz.tga", "music.xm"})
    std::filesystem::copy_file(BuildPath("data/") + file, folder / file,
                               std::filesystem::copy_options::overwrite_existing);
}

TEST(ScreensaverDataTest, NamesTheRefusedFileWithinTheMemoryBound) {
  XvfbServer x("1024x768x24", true);
  ASSERT_TRUE(x.ok());
  TempDir folder;
  CopyData(folder);
  RunningProcess usualRun = StartProcess(SaverInFolder(x, folder));
  unsigned long window = WaitForWindow(x.display(), "KELDROVAN", kPictureTimeout);
  ASSERT_NE(window, 0u) << WaitProcess(usualRun, 0).stderrText;
  ASSERT_TRUE(SendCloseRequest(x.display(), window));
  ProcessResult usual = WaitProcess(usualRun, kStopTimeout);
  ASSERT_EQ(usual.exitCode, 0) << usual.stderrText;

  const SaverDataCase cases[] = {
      {"RunLengthLogo", "logo.tga", TgaFile(10, 2, 2, 24, std::vector<uint8_t>(12, 1)),
       "logo.tga: RLE-compressed (type 10)\n"},
      {"HugeHeaderAsCredits", "credz.tga", TgaFile(2, 16384, 16384, 32),
       "credz.tga: too large for its file (16384x16384 pixels, far more than it holds)\n"},
      {"ManyPatternsAsMusic", "music.xm", EmptyPatternsXm(65535, 256, 32),
       "music.xm: 65535 patterns (an XM has at most 256)\n"},
  };
  for (const SaverDataCase& c : cases) {
    SCOPED_TRACE(c.name);
    CopyData(folder);
    ASSERT_TRUE(WriteBytes(folder / c.file, c.bytes));
    ProcessResult run = RunProcess(SaverInFolder(x, folder), 60);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.stderrText, std::string(c.says) +
                                  "keldrovan-screensaver: InitGL(); failed - Error initializing\n");
    std::printf("peak %llu MiB, usual %llu MiB\n",
                (unsigned long long)(run.peakResidentBytes >> 20),
                (unsigned long long)(usual.peakResidentBytes >> 20));
    EXPECT_LT(run.peakResidentBytes, usual.peakResidentBytes + kMostAboveUsualPeak)
        << "usual peak " << (usual.peakResidentBytes >> 20) << " MiB";
  }
}

}  // namespace

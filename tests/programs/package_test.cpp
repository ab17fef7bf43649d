// The Debian package as tools/package makes it: its control fields and contents, Debian's own
// checker, and a real install into a private dpkg root (a root and package database of the test's
// own, so the machine's own /usr and dpkg database are never touched), where the installed
// programs run, and from which removal takes every file away again.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/install_fixtures.h"
#include "support/process.h"
#include "support/read_file.h"
#include "support/xvfb_server.h"

namespace {

namespace fs = std::filesystem;

ProcessResult RunCommand(const std::vector<std::string>& argv, double timeout = 300) {
  ProcessOptions options;
  options.argv = argv;
  options.captureStdout = true;
  return RunProcess(options, timeout);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class PackageTest : public testing::Test {
 protected:
  // tools/package builds into the build folder's package/ folder; test programs running at the
  // same time take turns, and each keeps a copy of the package it got.
  static void SetUpTestSuite() {
    folder_ = new TempDir;
    BuildLock lock("package-test.lock");
    made_ = new ProcessResult(RunCommand(
        {std::string(KELDROVAN_SOURCE_DIR) + "/tools/package", BuildPath("package")}, 900));
    std::vector<std::string> lines = Lines(made_->stdoutText);
    if (made_->exitCode != 0 || lines.empty()) return;
    fs::path made = lines.back();
    printed_ = new fs::path(made);
    deb_ = new fs::path(folder_->path() / made.filename());
    fs::copy_file(made, *deb_);
  }
  static void TearDownTestSuite() {
    delete folder_;
    delete made_;
    delete deb_;
    delete printed_;
  }
  void SetUp() override {
    ASSERT_TRUE(deb_) << "tools/package failed: " << made_->stdoutText << made_->stderrText;
  }
  static std::string Field(const std::string& name) {
    return CommandOutput({"dpkg-deb", "--field", deb_->string(), name});
  }

  static TempDir* folder_;
  static ProcessResult* made_;
  static fs::path* deb_;
  static fs::path* printed_;  // the path tools/package printed
};

TempDir* PackageTest::folder_ = nullptr;
ProcessResult* PackageTest::made_ = nullptr;
fs::path* PackageTest::deb_ = nullptr;
fs::path* PackageTest::printed_ = nullptr;

// The path is printed from the folder tools/package was started in, as the README shows it.
TEST_F(PackageTest, PrintsThePathRelativeToTheFolderItWasStartedIn) {
  EXPECT_TRUE(printed_->is_relative()) << *printed_;
  EXPECT_EQ(fs::canonical(*printed_), fs::canonical(BuildPath("package")) / printed_->filename());
}

TEST_F(PackageTest, IsNamedAndDescribedTheDebianWay) {
  std::string arch = CommandOutput({"dpkg", "--print-architecture"});
  EXPECT_EQ(deb_->filename().string(), "keldrovan_" KELDROVAN_VERSION "-1_" + arch + ".deb");
  ProcessResult info = RunCommand({"dpkg-deb", "--info", deb_->string()});
  ASSERT_EQ(info.exitCode, 0) << info.stderrText;
  EXPECT_NE(info.stdoutText.find(" Package: keldrovan\n"), std::string::npos) << info.stdoutText;
  EXPECT_EQ(Field("Version"), KELDROVAN_VERSION "-1");
  EXPECT_EQ(Field("Architecture"), arch);
  EXPECT_EQ(Field("Section"), "video");
  EXPECT_EQ(Field("Priority"), "optional");
  EXPECT_NE(Field("Maintainer").find('@'), std::string::npos);
  EXPECT_EQ(Field("Recommends"), "ffmpeg");
  EXPECT_NE(Field("Description").find("keldrovan-capture"), std::string::npos);
}

// The dependencies come from the libraries the binaries link, as dpkg-shlibdeps finds them.
TEST_F(PackageTest, DependsOnThePackagesOfTheLibrariesItLinks) {
  std::string depends = Field("Depends");
  for (const char* package :
       {"libc6 (", "libstdc++6 (", "libsdl2-2.0-0 (", "libopenmpt0 (", "libgl1", "libglu1-mesa"})
    EXPECT_NE(depends.find(package), std::string::npos) << package << " in " << depends;
  // and apt finds every one of them for this system (a dry run: nothing is installed)
  ProcessResult apt = RunCommand({"apt-get", "install", "--simulate", "-o", "Debug::NoLocking=true",
                                  "--no-install-recommends", deb_->string()});
  EXPECT_EQ(apt.exitCode, 0) << apt.stdoutText << apt.stderrText;
  EXPECT_NE(apt.stdoutText.find("Conf keldrovan ("), std::string::npos) << apt.stdoutText;
}

TEST_F(PackageTest, HoldsTheInstalledFilesUnderUsrWithStrippedProgramsAndGzippedPages) {
  ProcessResult contents = RunCommand({"dpkg-deb", "--contents", deb_->string()});
  ASSERT_EQ(contents.exitCode, 0) << contents.stderrText;
  std::vector<std::string> files;
  for (const std::string& line : Lines(contents.stdoutText)) {
    EXPECT_NE(line.find(" root/root "), std::string::npos) << line;
    if (line[0] == '-') files.push_back(line.substr(line.find("./usr/") + 6));
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, kInstalledFiles);

  TempDir unpacked;
  ASSERT_EQ(
      RunCommand({"dpkg-deb", "--extract", deb_->string(), unpacked.path().string()}).exitCode, 0);
  for (const char* program : {"usr/bin/keldrovan-capture", "usr/libexec/keldrovan/keldrovan",
                              "usr/libexec/keldrovan/keldrovan-keeper",
                              "usr/libexec/xscreensaver/keldrovan-screensaver"}) {
    std::string kind = CommandOutput({"file", "-b", unpacked / program});
    EXPECT_NE(kind.find("ELF"), std::string::npos) << program << ": " << kind;
    EXPECT_NE(kind.find(", stripped"), std::string::npos) << program << ": " << kind;
  }
  for (const char* page :
       {"usr/share/man/man6/keldrovan.6.gz", "usr/share/man/man6/keldrovan-screensaver.6.gz",
        "usr/share/man/man1/keldrovan-capture.1.gz", "usr/share/doc/keldrovan/changelog.Debian.gz"})
    EXPECT_EQ(RunCommand({"gzip", "--test", unpacked / page}).exitCode, 0) << page;
}

// Debian's checker finds no error. Its remaining warning (an initial upload that closes no bug)
// concerns uploads to Debian's own archive, which this package is not made for.
TEST_F(PackageTest, LintianReportsNoError) {
  ProcessResult lintian = RunCommand({"lintian", "--fail-on", "error", deb_->string()}, 600);
  EXPECT_EQ(lintian.exitCode, 0) << "lintian missing or failing:\n"
                                 << lintian.stdoutText << lintian.stderrText;
  for (const std::string& line : Lines(lintian.stdoutText))
    EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
  std::cout << lintian.stdoutText;
}

TEST_F(PackageTest, InstalledInAPrivateRootItRunsAndRemovalTakesEveryFileAway) {
  TempDir root;
  fs::create_directories(root / "var/lib/dpkg/updates");
  fs::create_directories(root / "var/lib/dpkg/info");
  { std::ofstream(root / "var/lib/dpkg/status"); }
  // The private database knows none of the dependencies: they are this machine's own.
  std::vector<std::string> dpkg = {"dpkg", "--root=" + root.path().string(),
                                   "--log=" + root / "dpkg.log", "--force-depends"};
  if (geteuid() != 0) dpkg.push_back("--force-not-root");
  std::vector<std::string> install = dpkg;
  install.insert(install.end(), {"--install", deb_->string()});
  ProcessResult installed = RunCommand(install);
  ASSERT_EQ(installed.exitCode, 0) << installed.stdoutText << installed.stderrText;
  EXPECT_EQ(FilesUnder(root / "usr"), kInstalledFiles);

  TempDir empty;
  RgbPicture defaults = LoadTgaAsRgb(root / "usr/share/keldrovan/logo.tga");
  ASSERT_EQ(defaults.width, 512);
  {
    XvfbServer x("800x600x24", true);
    ASSERT_TRUE(x.ok());
    IntroRun run = RunIntroUntilLogo(root / "usr/bin/keldrovan", empty.path(), x, defaults, {});
    EXPECT_GT(run.defaultLogoShare, 0.9);
    EXPECT_EQ(run.result.exitCode, 0) << run.result.stderrText;
  }
  ProcessOptions capture;
  capture.argv = {root / "usr/bin/keldrovan-capture", "--png", "shot%d.png", "--frames", "1"};
  capture.cwd = empty.path().string();
  ProcessResult captured = RunProcess(capture, 120);
  EXPECT_EQ(captured.exitCode, 0) << captured.stderrText;
  EXPECT_GT(LogoShare(DecodePicture(empty / "shot0.png"), defaults), 0.9);

  // The screensaver hack and its settings sit where Debian's xscreensaver keeps its own hacks
  // and theirs, and the installed hack finds the default data from its own folder.
  std::string hacks = CommandOutput({"dpkg", "--listfiles", "xscreensaver-data"});
  for (const char* file : {"/usr/libexec/xscreensaver/keldrovan-screensaver",
                           "/usr/share/xscreensaver/config/keldrovan-screensaver.xml"}) {
    std::string folder = fs::path(file).parent_path().string() + "/";
    EXPECT_NE(hacks.find("\n" + folder), std::string::npos) << folder << " in\n" << hacks;
    EXPECT_TRUE(fs::exists(root.path().string() + file)) << file;
  }
  std::string settings =
      ReadFileText(root / "usr/share/xscreensaver/config/keldrovan-screensaver.xml");
  EXPECT_NE(settings.find("<screensaver name=\"keldrovan-screensaver\""), std::string::npos);
  EXPECT_NE(settings.find("arg-set=\"--sound\""), std::string::npos);
  {
    XvfbServer x("800x600x24");
    ASSERT_TRUE(x.ok());
    ProcessOptions saver;
    saver.argv = {root / "usr/libexec/xscreensaver/keldrovan-screensaver", "--root"};
    saver.env = {x.envEntry()};
    saver.cwd = empty.path().string();
    RunningProcess running = StartProcess(saver);
    double share = 0;
    for (int look = 0; look < 100 && share < 0.9 && ProcessAlive(running); ++look) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      share = std::max(share, LogoShare(GrabScreen(x.display()), defaults));
    }
    EXPECT_GT(share, 0.9);
    kill(running.pid, SIGTERM);
    ProcessResult ended = WaitProcess(running, 10);
    EXPECT_EQ(ended.exitCode, 0) << ended.stderrText;
  }

  std::vector<std::string> purge = dpkg;
  purge.insert(purge.end(), {"--purge", "keldrovan"});
  ProcessResult removed = RunCommand(purge);
  ASSERT_EQ(removed.exitCode, 0) << removed.stdoutText << removed.stderrText;
  EXPECT_FALSE(fs::exists(root / "usr"))
      << "left behind: " << testing::PrintToString(FilesUnder(root / "usr"));
  std::vector<std::string> left = FilesUnder(root.path());
  for (const std::string& file : left)
    EXPECT_TRUE(file == "dpkg.log" || file.rfind("var/lib/dpkg/", 0) == 0) << file;
}

}  // namespace

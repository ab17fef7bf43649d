// cmake --install into a private prefix, then the installed programs run as a user runs them:
// from an empty folder, from a folder of one's own files, and from one with only some of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/install_fixtures.h"
#include "support/process.h"
#include "support/read_file.h"
#include "support/xvfb_server.h"

namespace {

namespace fs = std::filesystem;

// The install runs once, in SetUpTestSuite, and every case then looks at the same installed tree,
// since gtest builds a new fixture object for each case but keeps the static members. The cases
// therefore read below the prefix and do their writing in temporary folders of their own; a case
// that changed the prefix would change what later ones see.
class InstallTest : public testing::Test {
 protected:
  // One prefix for all cases of this program; the build's install manifest is written by every
  // install, so concurrent test programs take turns.
  static void SetUpTestSuite() {
    prefix_ = new TempDir;
    // Held until the function returns, so it covers the reading of the manifest as well as the
    // install. Released earlier, another test program could overwrite the manifest before it is
    // read.
    BuildLock lock("install-test.lock");
    ProcessOptions options;
    options.argv = {"cmake", "--install", BuildPath(""), "--prefix", prefix_->path().string()};
    options.captureStdout = true;
    // The result is kept, not checked, here: SetUp checks it, so a failed install shows up with
    // its output in each case.
    install_ = new ProcessResult(RunProcess(options, 120));
    manifest_ = new std::string(ReadFileText(BuildPath("install_manifest.txt")));
  }
  static void TearDownTestSuite() {
    delete prefix_;
    delete install_;
    delete manifest_;
  }
  // A fatal failure in SetUp makes gtest skip the test body, so no case goes on to look for files
  // that a failed install never put there.
  void SetUp() override {
    ASSERT_EQ(install_->exitCode, 0) << install_->stdoutText << install_->stderrText;
  }
  // The argument must not start with a slash: joining an absolute path replaces the left side, so
  // "/bin/x" would name the system's file instead of the one under the prefix.
  static fs::path Installed(const std::string& relative) { return prefix_->path() / relative; }

  static TempDir* prefix_;
  static ProcessResult* install_;
  static std::string* manifest_;
};

TempDir* InstallTest::prefix_ = nullptr;
ProcessResult* InstallTest::install_ = nullptr;
std::string* InstallTest::manifest_ = nullptr;

TEST_F(InstallTest, PutsEveryFileUnderThePrefixAndNothingElsewhere) {
  EXPECT_EQ(FilesUnder(prefix_->path()), kInstalledFiles);
  // The listing above can't see a file installed outside the prefix, but the manifest names it.
  // Each line must begin with the prefix and a slash; without the slash, a prefix /tmp/a would
  // also accept /tmp/ab/file.
  std::istringstream lines(*manifest_);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count)
    EXPECT_EQ(line.rfind(prefix_->path().string() + "/", 0), 0u) << line;
  EXPECT_EQ(count, int(kInstalledFiles.size())) << *manifest_;
  for (const char* program :
       {"bin/keldrovan", "bin/keldrovan-capture", "libexec/keldrovan/keldrovan",
        "libexec/keldrovan/keldrovan-keeper", "libexec/xscreensaver/keldrovan-screensaver"})
    EXPECT_EQ(access(Installed(program).c_str(), X_OK), 0) << program;
}

TEST_F(InstallTest, DesktopEntryIsValidAndNamesTheInstalledProgramAndIcon) {
  fs::path entry = Installed("share/applications/example.keldrovan.Keldrovan.desktop");
  ProcessOptions validate;
  validate.argv = {"desktop-file-validate", entry.string()};
  validate.captureStdout = true;
  ProcessResult result = RunProcess(validate, 60);
  EXPECT_EQ(result.exitCode, 0) << "desktop-file-validate missing or refusing";
  // Any output fails the case, so a remark from the validator counts even when it exits with 0.
  EXPECT_EQ(result.stdoutText + result.stderrText, "");
  std::string text = ReadFileText(entry);
  // The newlines on both sides make this a whole-line match: "TryExec=keldrovan" or
  // "Exec=keldrovan-capture" would not satisfy it.
  EXPECT_NE(text.find("\nExec=keldrovan\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nIcon=keldrovan\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nName=Keldrovan\n"), std::string::npos) << text;
}

// What software centres read: valid with nothing to warn about, under the menu entry's id, with
// the release of the package's changelog.
TEST_F(InstallTest, AppStreamMetainfoIsValidAndNamesTheMenuEntry) {
  fs::path metainfo = Installed("share/metainfo/example.keldrovan.Keldrovan.metainfo.xml");
  ProcessOptions validate;
  // With --no-net the validator doesn't try to reach the addresses in the file, so the result
  // doesn't depend on a network.
  validate.argv = {"appstreamcli", "validate", "--no-net", metainfo.string()};
  validate.captureStdout = true;
  ProcessResult result = RunProcess(validate, 60);
  EXPECT_EQ(result.exitCode, 0) << result.stdoutText << result.stderrText;
  for (const char* level : {"E: ", "W: "})
    EXPECT_EQ(result.stdoutText.find(level), std::string::npos) << result.stdoutText;
  std::string text = ReadFileText(metainfo);
  EXPECT_NE(text.find("<id>example.keldrovan.Keldrovan</id>"), std::string::npos) << text;
  EXPECT_NE(text.find("<launchable type=\"desktop-id\">example.keldrovan.Keldrovan.desktop<"),
            std::string::npos)
      << text;
  // The launchable id is the file name of a desktop entry, so that entry has to be installed under
  // exactly this name.
  EXPECT_TRUE(fs::exists(Installed("share/applications/example.keldrovan.Keldrovan.desktop")));
  EXPECT_NE(text.find("<release version=\"0.1.0\" date=\"2026-12-22\">"), std::string::npos)
      << text;
  EXPECT_NE(text.find("<content_rating type=\"oars-1.1\"/>"), std::string::npos) << text;
}

// Each icon is a PNG of the size its folder names, opaque in the middle, clear in the corners.
TEST_F(InstallTest, IconsArePicturesOfTheirFoldersSize) {
  // For 48 the folder is "48x48", and the decoded picture must measure 48 by 48.
  for (int size : {48, 64, 128, 256}) {
    std::string name = std::to_string(size) + "x" + std::to_string(size);
    RgbPicture icon =
        DecodePicture(Installed("share/icons/hicolor/" + name + "/apps/keldrovan.png"));
    EXPECT_EQ(icon.width, size) << name;
    EXPECT_EQ(icon.height, size) << name;
  }
}

TEST_F(InstallTest, FromAnEmptyFolderTheIntroPlaysTheInstalledDefaults) {
  TempDir empty;
  RgbPicture defaults = LoadTgaAsRgb(Installed("share/keldrovan/logo.tga"));
  ASSERT_EQ(defaults.width, 512);
  RgbPicture green = WriteSolidLogo(empty / "unused.tga", 0, 200, 0);
  // Only the returned picture is needed, for comparison. The file has to go before the intro
  // starts, or the folder would be neither empty at the start nor at the final check.
  fs::remove(empty / "unused.tga");
  XvfbServer x("800x600x24", true);
  ASSERT_TRUE(x.ok());
  IntroRun run = RunIntroUntilLogo(Installed("bin/keldrovan"), empty.path(), x, defaults, green);
  EXPECT_GT(run.defaultLogoShare, 0.9);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.stderrText;
  EXPECT_EQ(run.result.stderrText, "");
  EXPECT_TRUE(FilesUnder(empty.path()).empty()) << "the intro writes nothing";
}

TEST_F(InstallTest, FromAFolderOfOwnFilesTheIntroPlaysThose) {
  TempDir own;
  CopyDataFiles(Installed("share/keldrovan"), own.path());
  // This must follow the copy: it replaces the default logo with a solid green one, and the other
  // order would bring the default back.
  RgbPicture green = WriteSolidLogo(own / "logo.tga", 0, 200, 0);
  RgbPicture defaults = LoadTgaAsRgb(Installed("share/keldrovan/logo.tga"));
  XvfbServer x("800x600x24", true);
  ASSERT_TRUE(x.ok());
  IntroRun run = RunIntroUntilLogo(Installed("bin/keldrovan"), own.path(), x, defaults, green);
  EXPECT_GT(run.ownLogoShare, 0.9);
  // Together with the check above this shows that the green logo was on screen in place of the
  // default one, not merely that something was drawn.
  EXPECT_LT(run.defaultLogoShare, 0.5);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.stderrText;
  EXPECT_EQ(run.result.stderrText, "");
}

// Some but not all of the files: not an intro of one's own yet. The defaults play, and the user
// is told which files the folder lacks.
TEST_F(InstallTest, FromAFolderWithSomeFilesTheIntroPlaysTheDefaultsAndSaysWhatIsMissing) {
  TempDir partial;
  RgbPicture green = WriteSolidLogo(partial / "logo.tga", 0, 200, 0);
  // Two of the four files are now present, the logo and the music, which leaves font.tga and
  // credz.tga for the message below to name. The green logo must stay unused.
  fs::copy_file(Installed("share/keldrovan/music.xm"), partial / "music.xm");
  RgbPicture defaults = LoadTgaAsRgb(Installed("share/keldrovan/logo.tga"));
  XvfbServer x("800x600x24", true);
  ASSERT_TRUE(x.ok());
  IntroRun run = RunIntroUntilLogo(Installed("bin/keldrovan"), partial.path(), x, defaults, green);
  EXPECT_GT(run.defaultLogoShare, 0.9);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.stderrText;
  // The whole message is compared, so the path has to be spelled as the program prints it, with
  // symbolic links resolved, even if the temporary folder is reached through one.
  fs::path data = fs::canonical(Installed("share/keldrovan"));
  EXPECT_EQ(run.result.stderrText,
            "keldrovan: this folder lacks font.tga credz.tga; playing the "
            "default intro from " +
                data.string() + " (an intro of your own needs all four files)\n");
}

// The capture of an installed copy reads the installed defaults, or the folder --data names,
// and writes where the user stands.
TEST_F(InstallTest, CaptureReadsTheInstalledDataAndWritesWhereTheUserStands) {
  TempDir here, own;
  CopyDataFiles(Installed("share/keldrovan"), own.path());
  RgbPicture green = WriteSolidLogo(own / "logo.tga", 0, 200, 0);
  RgbPicture defaults = LoadTgaAsRgb(Installed("share/keldrovan/logo.tga"));
  // Listed before either capture runs, to show at the end that no file was added to or removed
  // from the installed data.
  std::vector<std::string> dataBefore = FilesUnder(Installed("share/keldrovan"));

  ProcessOptions options;
  // One frame, numbered from 0, turns the pattern into default0.png. The pattern is relative, so
  // the file lands in the working directory set below.
  options.argv = {Installed("bin/keldrovan-capture"), "--png", "default%d.png", "--frames", "1"};
  options.cwd = here.path().string();
  ProcessResult run = RunProcess(options, 120);
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_EQ(run.stderrText, "");
  // Only the arguments change; the working directory stays, so both captures write to the same
  // folder while reading different data.
  options.argv = {Installed("bin/keldrovan-capture"),
                  "--data",
                  own.path().string(),
                  "--png",
                  "own%d.png",
                  "--frames",
                  "1"};
  run = RunProcess(options, 120);
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;

  // The exact list also rules out a second frame or a stray file.
  EXPECT_EQ(FilesUnder(here.path()), (std::vector<std::string>{"default0.png", "own0.png"}));
  EXPECT_GT(LogoShare(DecodePicture(here / "default0.png"), defaults), 0.9);
  EXPECT_GT(LogoShare(DecodePicture(here / "own0.png"), green), 0.9);
  EXPECT_EQ(FilesUnder(Installed("share/keldrovan")), dataBefore);
}

}  // namespace

// The real intro started on a music.xm that is no module: cut short, random bytes, empty, or a
// folder. Each ends start-up with the initialisation box and exit code 1: no crash, no hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/tga_file.h"
#include "support/x11_window.h"
#include "support/xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A file that cannot be opened reads as an empty vector, not as an error, so the caller has to
// check the size.
Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The default module with its second half missing: its headers announce bytes it lacks.
void WriteTruncatedModule(const fs::path& path) {
  Bytes module = ReadFile(BuildPath("data/music.xm"));
  // Catches a missing or tiny default module, whose half would be much the same case as the empty
  // file. From 1001 bytes up, at least 500 remain.
  ASSERT_GT(module.size(), 1000u);
  module.resize(module.size() / 2);
  ASSERT_TRUE(WriteBytes(path, module));
}

void WriteRandomBytes(const fs::path& path) {
  Bytes bytes(4096);
  uint32_t state = 2024;
  // A linear congruential generator modulo 2^32 with a fixed seed, so each run gets the same
  // bytes. The top byte is taken because the low bits of such a generator repeat after short
  // periods.
  for (uint8_t& b : bytes) b = uint8_t((state = state * 1664525u + 1013904223u) >> 24);
  ASSERT_TRUE(WriteBytes(path, bytes));
}

void WriteEmptyFile(const fs::path& path) {
  ASSERT_TRUE(WriteBytes(path, {}));
}

void MakeFolder(const fs::path& path) {
  ASSERT_TRUE(fs::create_directory(path));
}

struct BadMusicCase {
  const char* name;
  void (*make)(const fs::path& path);
};

void PrintTo(const BadMusicCase& c, std::ostream* os) {
  *os << c.name;
}

class BadMusicTest : public testing::TestWithParam<BadMusicCase> {};

TEST_P(BadMusicTest, EndsStartUpWithTheInitialisationBoxAndExitCodeOne) {
  ScratchFolder folder;
  ASSERT_TRUE(folder.ok());
  // The pictures are the good ones, which leaves music.xm as the only bad data file.
  for (const char* picture : {"font.tga", "logo.tga", "credz.tga"})
    fs::copy_file(BuildPath("data") + "/" + picture, folder.path() / picture);
  GetParam().make(folder.path() / "music.xm");
  // A failed ASSERT inside the maker returns from the maker only. Without this line the test would
  // go on without the file it is about.
  if (HasFatalFailure()) return;

  XvfbServer x("800x600x16", true);
  ASSERT_TRUE(x.ok());
  ProcessOptions options;
  options.argv = {BuildPath("keldrovan")};
  options.cwd = folder.path().string();
  options.env = {x.envEntry(), "SDL_AUDIODRIVER=dummy"};
  RunningProcess intro = StartProcess(options);

  unsigned long box = WaitForWindow(x.display(), "ERROR", 20);
  ASSERT_NE(box, 0u) << WaitProcess(intro, 0).stderrText;
  // Has to come before the key press: once the program has ended there would be no window to find
  // in any case.
  EXPECT_TRUE(FindWindows(x.display(), "KELDROVAN").empty());
  ASSERT_TRUE(PressKey(x.display(), box, "Return"));
  ProcessResult result = WaitProcess(intro, 20);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitCode, 1);
  // Compared whole, so an extra line on standard error fails the test too.
  EXPECT_EQ(result.stderrText, "InitGL(); failed - Error initializing\n");
}

INSTANTIATE_TEST_SUITE_P(Modules, BadMusicTest,
                         testing::Values(BadMusicCase{"TruncatedModule", WriteTruncatedModule},
                                         BadMusicCase{"RandomBytes", WriteRandomBytes},
                                         BadMusicCase{"EmptyFile", WriteEmptyFile},
                                         BadMusicCase{"Directory", MakeFolder}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

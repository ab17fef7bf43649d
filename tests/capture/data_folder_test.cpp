// The intro's four data files as the capture looks at them before it starts: a missing one, or
// one that is no regular file or too large, is named and fails the capture as it fails the intro.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/capture_run.h"
#include "image/tga_image.h"
#include "platform/data_file.h"
#include "support/param_names.h"

namespace {

// The intro's own line when its start-up fails, after the capture's line naming the file.
constexpr char kIntroFails[] = "InitGL(); failed - Error initializing";

// The intro's start-up needs all four files; so does its capture, which names the missing one.
class CaptureMissingFileTest : public CaptureTest,
                               public testing::WithParamInterface<const char*> {};

TEST_P(CaptureMissingFileTest, FailsAsTheIntroDoesAndLeavesNothing) {
  TgaImage probe;
  if (std::strcmp(GetParam(), "music.xm") != 0 && !probe.LoadFromFile((dir / "logo.tga").c_str()))
    GTEST_SKIP() << "this build's picture loader reads no files yet";
  ASSERT_EQ(unlink((dir / GetParam()).c_str()), 0);
  std::vector<std::string> before = dir.List();
  ProcessResult run = Capture(dir, {"--lossless", "--frames", "5", "-o", "intro.mkv"});
  ExpectFailedLeavingNothing(
      run, 1, std::string(GetParam()) + ": No such file or directory\n" + kIntroFails, dir, before);
}

INSTANTIATE_TEST_SUITE_P(DataFiles, CaptureMissingFileTest,
                         testing::Values("font.tga", "logo.tga", "credz.tga", "music.xm"),
                         NameByText());

// A data file that is there but no regular file: the capture names it and fails as the intro
// does, at once, whatever a read of it would do (never end, wait for a writer). Run under an
// address-space limit, so that a read without end fails soon instead of taking the machine.
struct DataFileCase {
  const char* name;
  const char* file;
  const char* kind;  // "link" to `to`, "fifo", or "large": one byte more than the music limit
  const char* to;    // for a link: the target, "" for the scratch folder itself
  const char* says;
};

void PrintTo(const DataFileCase& c, std::ostream* os) {
  *os << c.name;
}

// Each process of the capture (it, its renderers, ffmpeg) gets the limit of its own: far more
// than a renderer's GL driver takes, far less than a read without end would.
constexpr uint64_t kCaptureAddressSpace = uint64_t(4) << 30;

class CaptureDataFileTest : public CaptureTest, public testing::WithParamInterface<DataFileCase> {};

TEST_P(CaptureDataFileTest, NamesTheFileAndFailsAsTheIntroDoes) {
  const DataFileCase& c = GetParam();
  if (std::strcmp(c.kind, "large") == 0) {
    std::filesystem::resize_file(dir / c.file, kMusicFileLimit + 1);  // sparse: no room taken
  } else {
    ASSERT_EQ(unlink((dir / c.file).c_str()), 0);
    if (std::strcmp(c.kind, "fifo") == 0)
      ASSERT_EQ(mkfifo((dir / c.file).c_str(), 0644), 0);
    else
      ASSERT_EQ(symlink(*c.to ? c.to : dir.path().c_str(), (dir / c.file).c_str()), 0);
  }
  std::vector<std::string> before = dir.List();
  for (bool video : {true, false}) {
    ProcessOptions options =
        CaptureCommand(dir, {"--frames", "5", video ? "-o" : "--png", video ? "a.mp4" : "p%d.png"});
    options.addressSpaceBytes = AddressSpaceLimit(kCaptureAddressSpace);
    ProcessResult run = RunProcess(options, 60);
    ExpectFailedLeavingNothing(run, 1, std::string(c.file) + ": " + c.says + "\n" + kIntroFails,
                               dir, before);
  }
}

INSTANTIATE_TEST_SUITE_P(DataFiles, CaptureDataFileTest,
                         testing::Values(DataFileCase{"MusicLinkedToDevZero", "music.xm", "link",
                                                      "/dev/zero", "not a regular file (a device)"},
                                         DataFileCase{"MusicLinkedToFolder", "music.xm", "link", "",
                                                      "not a regular file (a directory)"},
                                         DataFileCase{"MusicIsFifo", "music.xm", "fifo", "",
                                                      "not a regular file (a FIFO)"},
                                         DataFileCase{"FontIsFifo", "font.tga", "fifo", "",
                                                      "not a regular file (a FIFO)"},
                                         DataFileCase{"MusicTooLarge", "music.xm", "large", "",
                                                      "larger than 128 MiB"}),
                         NameByField());

}  // namespace

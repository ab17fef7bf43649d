// The intro's four data files as the capture looks at them before it starts: a missing one, or
// one that is no regular file or too large, is named and fails the capture as it fails the intro.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/capture_run.h"
#include "image/tga_image.h"
#include "platform/data_file.h"
#include "support/param_names.h"
#include "support/tga_file.h"
#include "support/xm_file.h"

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

// A tiny file whose header promises gigabytes costs a one-frame capture (all its processes: the
// capture, its renderers, ffmpeg) no more than a bounded amount above its usual peak, the same
// capture's with the default data in the same run; the file is named with its reason. The
// address-space limit only keeps a faulty build from taking the machine.
constexpr uint64_t kMostAboveUsualPeak = uint64_t(256) << 20;
constexpr uint64_t kFaultyCaptureAddressSpace = uint64_t(12) << 30;

ProcessResult CaptureOneFrame(const TempDir& dir) {
  ProcessOptions options = CaptureCommand(dir, {"--frames", "1", "-o", "one.mkv"});
  options.addressSpaceBytes = AddressSpaceLimit(kFaultyCaptureAddressSpace);
  return RunProcess(options, 120);
}

struct PromisingFile {
  const char* name;
  const char* file;
  std::vector<uint8_t> bytes;
  const char* says;  // the whole of standard error
};

TEST_F(CaptureTest, TinyFilesThatPromiseGigabytesAreRefusedWithinTheBound) {
  ProcessResult usual = CaptureOneFrame(dir);
  ASSERT_EQ(usual.exitCode, 0) << usual.stderrText;
  ASSERT_EQ(unlink((dir / "one.mkv").c_str()), 0);
  const PromisingFile cases[] = {
      {"picture of 16384 x 16384 in 18 bytes", "logo.tga", TgaFile(2, 16384, 16384, 32),
       "keldrovan-capture: logo.tga: too large for its file (16384x16384 pixels, far more than it "
       "holds)\nInitGL(); failed - Error initializing\n"},
      {"65535 empty patterns", "music.xm", EmptyPatternsXm(65535, 256, 32),
       "music.xm: 65535 patterns (an XM has at most 256)\nInitGL(); failed - Error "
       "initializing\n"},
  };
  for (const PromisingFile& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteIntroData(dir.path()));
    ASSERT_TRUE(WriteBytes(dir / c.file, c.bytes));
    ProcessResult run = CaptureOneFrame(dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.stderrText, c.says);
    std::printf("peak %llu MiB, usual %llu MiB\n",
                (unsigned long long)(run.peakResidentBytes >> 20),
                (unsigned long long)(usual.peakResidentBytes >> 20));
    EXPECT_LT(run.peakResidentBytes, usual.peakResidentBytes + kMostAboveUsualPeak)
        << "usual peak " << (usual.peakResidentBytes >> 20) << " MiB";
    unlink((dir / "one.mkv").c_str());
  }
}

}  // namespace

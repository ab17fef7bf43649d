// capture_run.h -- what the capture's tests share: keldrovan-capture run as the real binary in a
// scratch folder with the intro's data, its output decoded and probed by ffmpeg itself, and the
// references it is held against (the intro's own frames drawn in a fresh process, libopenmpt's
// own render of the module).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/music_render.h"
#include "support/capture_fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

constexpr size_t kFrameBytes = size_t(800) * 600 * 3;
constexpr int kSampleRate = kMusicRenderRate;  // the module's own render, the lossless default

// The binary's whole command line, with the arguments and environment given.
ProcessOptions CaptureCommand(const TempDir& dir, const std::vector<std::string>& args,
                              std::vector<std::string> env = {});

// Runs the capture in `dir` until it ends.
ProcessResult Capture(const TempDir& dir, const std::vector<std::string>& args,
                      std::vector<std::string> env = {});

// Decodes one stream of a file to raw bytes with ffmpeg itself: rgb24 pictures or s16le sound at
// the rate it was written with. `filters` go before the pictures' conversion to rgb24.
std::vector<uint8_t> Decode(const std::string& file, bool video, int rate = kSampleRate,
                            const std::string& filters = "");

// Picture `index` of decoded rgb24 pictures; empty when there are fewer.
std::vector<uint8_t> FrameOf(const std::vector<uint8_t>& frames, size_t index,
                             size_t frameBytes = kFrameBytes);

// ffprobe's key=value lines of the `entries` of one stream.
std::string Probe(const std::string& file, const char* stream, const char* entries,
                  bool countFrames = false);

// Frame `frame` as the intro's own code draws it in a new process, so that the star field and
// the random numbers start from their initial state as they do in the capture.
std::vector<uint8_t> RenderInFreshProcess(const std::string& dataDir, int frame);

// libopenmpt's own render of a module from its start, as interleaved stereo bytes.
std::vector<uint8_t> LibopenmptRender(const std::vector<uint8_t>& module, size_t frames,
                                      int repeatCount, int rate = kSampleRate);

// `count` bytes from `from`; empty when there are fewer.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t count);

// A stand-in ffmpeg in the scratch folder's bin/, found first on PATH: a shell script that has
// its last argument (the output) in $last. Returns the environment that puts it first.
std::vector<std::string> StandInFfmpeg(const TempDir& dir, const std::string& body);

// The processes that work in the scratch folder: the capture, its renderers and its ffmpeg.
std::vector<pid_t> ProcessesIn(const std::string& folder);

// Waits a while for them to go: a process killed with its parent needs a moment to end.
bool NoProcessLeftIn(const std::string& folder);

// The capture failed with `status` and exactly the line `says` after the program's name, and
// the scratch folder holds what it held before.
void ExpectFailedLeavingNothing(const ProcessResult& run, int status, const std::string& says,
                                const TempDir& dir, const std::vector<std::string>& before);

// A scratch folder with the intro's four data files, small but complete.
class CaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    ASSERT_TRUE(WriteIntroData(dir.path()));
  }
  TempDir dir;
};

// The sound layer: which files load, how the device starts and stops, and that what reaches the
// device is libopenmpt's own render of the module from its start. SDL's disk audio driver writes
// every device buffer to a file, so the test reads back exactly what a sound card would play.
#include "platform/music.h"

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/data_file.h"
#include "platform/music_render.h"
#include "support/process.h"
#include "support/read_file.h"
#include "support/sound_compare.h"
#include "support/temp_dir.h"
#include "support/xm_file.h"
#include "xm_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100;
constexpr size_t kBlockFrames = 1024;  // the device buffer asked for, in frames
constexpr size_t kBlockSamples = 2 * kBlockFrames;

// --- A tiny XM made by the test, written with the generator's XM writer ---
// Four channels, two patterns of 8 rows at speed 3 (2646 frames a row), order list {0, 1} with
// restart position 1, one instrument whose one sample is a short decaying tone. Each channel is
// panned differently, so left and right differ and a swap would show.

XmPattern TestPattern(int index) {
  XmPattern pattern(8, 4);
  for (int row = 0; row < 8; ++row) {
    for (int channel = 0; channel < 4; ++channel) {
      XmCell& cell = pattern.At(row, channel);
      if ((row + channel) % 2 == 0) {
        cell.note = uint8_t(49 + index * 7 + row + channel * 3);  // C-4 and up
        cell.instrument = 1;
      }
      cell.effect = 0x08;  // set panning
      cell.param = uint8_t(channel * 85);
    }
  }
  return pattern;
}

// A short decaying tone, 48 ms at C-4: every note ends within its row.
XmInstrument DecayingTone() {
  XmInstrument tone;
  tone.name = "tone";
  constexpr int kLength = 400;
  for (int i = 0; i < kLength; ++i)
    tone.data.push_back(
        int16_t(256 * std::lround(100 * std::exp(-3.0 * i / kLength) * std::sin(i * M_PI / 10))));
  return tone;
}

std::string TestModule() {
  XmModule module;
  module.name = "music test";
  module.channels = 4;
  module.speed = 3;
  module.bpm = 125;
  module.orders = {0, 1};
  module.restartOrder = 1;
  module.patterns = {TestPattern(0), TestPattern(1)};
  module.instruments = {DecayingTone()};
  std::vector<uint8_t> xm = EncodeXm(module);
  return std::string(xm.begin(), xm.end());
}

constexpr size_t kPatternFrames = 8 * 3 * 882;
constexpr size_t kSongFrames = 2 * kPatternFrames;

// --- libopenmpt as the reference ---

openmpt_module* ReferenceModule(const std::string& data, bool plainSettings) {
  const openmpt_module_initial_ctl noDither[] = {{"dither", "0"}, {nullptr, nullptr}};
  openmpt_module* module = openmpt_module_create_from_memory2(
      data.data(), data.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
      nullptr, nullptr, nullptr, plainSettings ? nullptr : noDither);
  if (module) openmpt_module_set_repeat_count(module, -1);
  return module;
}

// Frames of the module from its current position, read chunkFrames at a time.
std::vector<int16_t> RenderWith(openmpt_module* module, size_t frames, size_t chunkFrames) {
  std::vector<int16_t> out(2 * frames);
  for (size_t done = 0; done < frames;) {
    size_t want = std::min(chunkFrames, frames - done);
    size_t got = openmpt_module_read_interleaved_stereo(module, kRate, want, &out[2 * done]);
    if (got == 0) break;
    done += got;
  }
  return out;
}

// libopenmpt undithered, in reads of one device buffer each, from the module's start.
std::vector<int16_t> Reference(const std::string& data, size_t frames) {
  openmpt_module* module = ReferenceModule(data, false);
  if (!module) return {};
  std::vector<int16_t> out = RenderWith(module, frames, kBlockFrames);
  openmpt_module_destroy(module);
  return out;
}

// --- Files and environment ---

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

size_t FileSize(const std::string& path) {
  std::error_code error;
  size_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

using EnvSettings = std::vector<std::pair<std::string, std::string>>;

// Sets environment variables for one scope and puts the old values back.
class ScopedEnv {
 public:
  explicit ScopedEnv(const EnvSettings& values) {
    for (const auto& [name, value] : values) {
      const char* old = getenv(name.c_str());
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnv() {
    for (auto& [name, old] : saved_) {
      if (old) {
        setenv(name.c_str(), old->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class MusicTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    dir_ = folder_.path();
    module_ = TestModule();
    modulePath_ = dir_ + "/test.xm";
    WriteFile(modulePath_, module_);
  }
  void TearDown() override { MusicClose(); }

  TempDir folder_;
  std::string dir_, module_, modulePath_;
};

// --- Loading ---

struct BadFile {
  const char* name;
  std::string contents;  // written to the file unless it is a directory or missing
  // kFifo: one nobody writes to, which an ordinary open waits on for good; kEndless: a link to
  // /dev/zero, which never ends; kTooLarge: the contents, then zeros up to one byte more than
  // the music layer reads (a sparse file, taking no room on the disk).
  enum { kFile, kMissing, kDirectory, kFifo, kEndless, kTooLarge } kind;
};

std::string RandomBytes(size_t count, uint32_t seed) {
  std::string bytes;
  for (size_t i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes += char(seed >> 16);
  }
  return bytes;
}

TEST_F(MusicTest, LoadRefusesWhatIsNotAModule) {
  const BadFile cases[] = {
      {"missing", "", BadFile::kMissing},
      {"directory", "", BadFile::kDirectory},
      {"empty", "", BadFile::kFile},
      {"random bytes", RandomBytes(4096, 1), BadFile::kFile},
      {"XM signature then random bytes", "Extended Module: " + RandomBytes(4096, 7),
       BadFile::kFile},
      {"module cut in its sample data", module_.substr(0, module_.size() - 100), BadFile::kFile},
      {"FIFO", "", BadFile::kFifo},
      {"link to /dev/zero", "", BadFile::kEndless},
      {"whole module with more than the limit after it", module_, BadFile::kTooLarge},
  };
  for (const BadFile& bad : cases) {
    SCOPED_TRACE(bad.name);
    std::string path = dir_ + "/bad.xm";
    if (bad.kind == BadFile::kFile || bad.kind == BadFile::kTooLarge) WriteFile(path, bad.contents);
    if (bad.kind == BadFile::kTooLarge) fs::resize_file(path, kMusicFileLimit + 1);
    if (bad.kind == BadFile::kDirectory) fs::create_directory(path);
    if (bad.kind == BadFile::kFifo) {
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    }
    if (bad.kind == BadFile::kEndless) fs::create_symlink("/dev/zero", path);
    EXPECT_EQ(MusicLoad(path.c_str()), nullptr);
    EXPECT_EQ(MusicRenderOpen(path.c_str()), nullptr);
    fs::remove_all(path);
  }
  MusicSong* song = MusicLoad(modulePath_.c_str());
  EXPECT_NE(song, nullptr);
  MusicFree(song);
  // Zeros after a whole module do not spoil it: the file above is refused for its size alone.
  std::string padded = dir_ + "/padded.xm";
  WriteFile(padded, module_ + std::string(65536, '\0'));
  song = MusicLoad(padded.c_str());
  EXPECT_NE(song, nullptr);
  MusicFree(song);
}

// Each refusal is named on one line of standard error, with the reason: the XM header's counts
// held to the format's limits before libopenmpt sees them, else libopenmpt's own message.
struct NamedRefusal {
  const char* name;
  std::vector<uint8_t> contents;
  const char* says;  // after "PATH: "
};

std::vector<uint8_t> WithField(std::vector<uint8_t> xm, size_t offset, uint16_t value) {
  SetXmField(&xm, offset, value);
  return xm;
}

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

TEST_F(MusicTest, LoadNamesEachRefusedModuleWithItsReason) {
  const std::vector<uint8_t> plain = EmptyPatternsXm(1, 64, 4);
  const NamedRefusal cases[] = {
      {"65535 empty patterns", EmptyPatternsXm(65535, 256, 32),
       "65535 patterns (an XM has at most 256)"},
      {"257 patterns", EmptyPatternsXm(257, 64, 4), "257 patterns (an XM has at most 256)"},
      {"256 channels", WithField(plain, 68, 256), "256 channels (an XM has at most 32)"},
      {"no channel", WithField(plain, 68, 0), "0 channels (an XM has at most 32)"},
      {"257 orders", WithField(plain, 64, 257), "257 orders (an XM has at most 256)"},
      {"129 instruments", WithField(plain, 72, 129), "129 instruments (an XM has at most 128)"},
      {"a pattern of 257 rows", EmptyPatternsXm(1, 257, 4),
       "257 rows in a pattern (an XM has at most 256)"},
      {"empty", {}, "empty"},
      {"header cut short", Bytes("Extended Module: x"), "header cut short"},
      {"cut in half", Bytes(module_.substr(0, module_.size() / 2)), "cut short"},
      {"random bytes", Bytes(RandomBytes(4096, 1)), "libopenmpt: error loading file"},
  };
  std::string path = dir_ + "/named.xm";
  for (const NamedRefusal& bad : cases) {
    SCOPED_TRACE(bad.name);
    WriteFile(path, std::string(bad.contents.begin(), bad.contents.end()));
    testing::internal::CaptureStderr();
    MusicSong* song = MusicLoad(path.c_str());
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(song, nullptr);
    MusicFree(song);
    EXPECT_EQ(said, path + ": " + bad.says + "\n");
  }
  // At the limits the module loads: 256 patterns of 256 rows on 32 channels.
  WriteFile(path, [] {
    std::vector<uint8_t> xm = EmptyPatternsXm(256, 256, 32);
    return std::string(xm.begin(), xm.end());
  }());
  MusicSong* song = MusicLoad(path.c_str());
  EXPECT_NE(song, nullptr);
  MusicFree(song);
}

TEST_F(MusicTest, LoadRefusesAnUnreadableFile) {
  // Opens for everyone, but its first read fails: address 0 is never mapped.
  EXPECT_EQ(MusicLoad("/proc/self/mem"), nullptr);
  if (geteuid() == 0) GTEST_SKIP() << "root opens every file";
  chmod(modulePath_.c_str(), 0);
  EXPECT_EQ(MusicLoad(modulePath_.c_str()), nullptr);
}

// A module cut anywhere, from its first byte to one short of its end, is refused.
TEST_F(MusicTest, LoadRefusesTheModuleCutAtEveryLength) {
  std::string path = dir_ + "/cut.xm";
  size_t loaded = 0;
  for (size_t length = 0; length < module_.size(); ++length) {
    WriteFile(path, module_.substr(0, length));
    MusicSong* song = MusicLoad(path.c_str());
    if (song) ++loaded;
    MusicFree(song);
  }
  EXPECT_EQ(loaded, 0u) << "of " << module_.size() << " cut lengths";
}

// --- The device ---

TEST_F(MusicTest, OpenFailsWithoutASoundDevice) {
  const EnvSettings cases[] = {
      {{"SDL_AUDIODRIVER", "no-such-driver"}},
      {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", dir_ + "/no-such-folder/out.raw"}},
  };
  MusicSong* song = MusicLoad(modulePath_.c_str());
  ASSERT_NE(song, nullptr);
  for (const auto& setting : cases) {
    SCOPED_TRACE(setting[0].second);
    ScopedEnv env(setting);
    EXPECT_FALSE(MusicOpen(44100, 15, 0));
    EXPECT_FALSE(MusicPlay(song));
    MusicClose();
  }
  MusicFree(song);
  // The failed attempts left nothing behind: a working driver opens afterwards.
  ScopedEnv dummy(EnvSettings{{"SDL_AUDIODRIVER", "dummy"}});
  EXPECT_TRUE(MusicOpen(44100, 15, 0));
}

TEST_F(MusicTest, CloseIsHarmlessWhenNeverOpenedAndWhenRepeated) {
  MusicClose();
  MusicClose();
  ScopedEnv dummy(EnvSettings{{"SDL_AUDIODRIVER", "dummy"}});  // plays into nothing, always there
  ASSERT_TRUE(MusicOpen(44100, 15, 0));
  MusicSong* song = MusicLoad(modulePath_.c_str());
  ASSERT_NE(song, nullptr);
  EXPECT_TRUE(MusicPlay(song));
  MusicClose();
  MusicClose();
  EXPECT_FALSE(MusicPlay(song)) << "nothing can play without a device";
  MusicFree(song);
  EXPECT_FALSE(MusicPlay(nullptr));
}

// --- What the device gets ---

// Waits until the disk driver has written at least size bytes; a stall fails instead of hanging.
bool WaitForFileSize(const std::string& path, size_t size) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (FileSize(path) < size) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// One run of the sound layer on the disk driver: open, load, play for at least the given frames,
// free the song, let a few silent buffers pass, close. Returns everything written.
std::vector<int16_t> PlayToDisk(const std::string& module, const std::string& out, size_t frames) {
  ScopedEnv env(
      {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", out}, {"SDL_DISKAUDIODELAY", "1"}});
  if (!MusicOpen(44100, 15, 0)) return {};
  MusicSong* song = MusicLoad(module.c_str());
  if (!song || !MusicPlay(song)) return {};
  // Beyond the frames asked for: the buffer of silence a new device plays first and two device
  // buffers of four blocks in flight (music_output_sdl.cpp).
  constexpr size_t kMargin = 12 * kBlockFrames;
  bool wrote = WaitForFileSize(out, FileSize(out) + (frames + kMargin) * 4);
  MusicFree(song);
  wrote = wrote && WaitForFileSize(out, FileSize(out) + 4 * kBlockFrames * 4);
  MusicClose();
  size_t closedSize = FileSize(out);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(FileSize(out), closedSize) << "the device still writes after MusicClose";
  EXPECT_TRUE(wrote) << "the disk driver stopped writing";
  return ReadSamples(out);
}

// How a disk recording lines up with the reference: silence in whole buffers, then the
// reference sample for sample, then (after the free) silence in whole buffers again.
struct Recording {
  size_t leadingBlocks = 0;   // silent buffers before the music
  size_t musicFrames = 0;     // frames equal to the reference, a whole number of buffers
  size_t trailingFrames = 0;  // frames after the music
  bool trailingSilent = false;
  bool startsOnBuffer = false;
};

size_t FirstSound(const std::vector<int16_t>& samples) {
  return std::find_if(samples.begin(), samples.end(), [](int16_t s) { return s; }) -
         samples.begin();
}

Recording LineUp(const std::vector<int16_t>& written, const std::vector<int16_t>& reference) {
  Recording r;
  // The music starts where the first sound, less the module's own silence before it, says. The
  // device writes whole buffers, so that must be a buffer boundary.
  size_t start = FirstSound(written) - std::min(FirstSound(written), FirstSound(reference));
  r.startsOnBuffer = start % kBlockSamples == 0;
  r.leadingBlocks = start / kBlockSamples;
  size_t matched = 0;
  while (start + matched < written.size() && matched < reference.size() &&
         written[start + matched] == reference[matched]) {
    ++matched;
  }
  size_t musicEnd = start + matched / kBlockSamples * kBlockSamples;
  r.musicFrames = (musicEnd - start) / 2;
  r.trailingFrames = (written.size() - musicEnd) / 2;
  r.trailingSilent =
      std::all_of(written.begin() + musicEnd, written.end(), [](int16_t s) { return s == 0; });
  return r;
}

void ExpectPlaysFromStart(const std::vector<int16_t>& written, const std::string& module,
                          size_t frames) {
  std::vector<int16_t> reference = Reference(module, written.size() / 2);
  ASSERT_LT(FirstSound(reference), reference.size()) << "a silent module shows nothing";
  Recording r = LineUp(written, reference);
  EXPECT_TRUE(r.startsOnBuffer);
  std::printf(
      "  recording: %zu silent buffers, %zu frames (%.2f s) equal to libopenmpt, then %zu "
      "frames, silent: %d\n",
      r.leadingBlocks, r.musicFrames, r.musicFrames / double(kRate), r.trailingFrames,
      r.trailingSilent);
  EXPECT_GE(r.musicFrames, frames);
  EXPECT_GE(r.trailingFrames, kBlockFrames) << "no silence written after MusicFree";
  EXPECT_TRUE(r.trailingSilent) << "after the last equal buffer the output must be silence";
}

TEST_F(MusicTest, DeviceGetsLibopenmptsRenderFromTheStart) {
  const size_t frames = 3 * kRate;  // about three passes of the 0.96 s song
  std::vector<int16_t> written = PlayToDisk(modulePath_, dir_ + "/out.raw", frames);
  ASSERT_GT(written.size(), 2 * frames);
  ExpectPlaysFromStart(written, module_, frames);
}

// libopenmpt as it comes (dithered, one read for the whole stretch) differs from the device
// output only by its dither and by rounding that depends on where reads split the music.
TEST_F(MusicTest, DeviceOutputIsLibopenmptsDefaultRenderWithinTwoSteps) {
  const size_t frames = 3 * kRate;
  std::vector<int16_t> written = PlayToDisk(modulePath_, dir_ + "/out.raw", frames);
  // The module sounds from its first sample, so the first sound in the file is where it starts.
  size_t leading = FirstSound(written) / kBlockSamples * kBlockSamples;
  ASSERT_LT(FirstSound(Reference(module_, kBlockFrames)), kBlockSamples);
  ASSERT_GE(written.size(), leading + 2 * frames);
  openmpt_module* plain = ReferenceModule(module_, true);
  std::vector<int16_t> reference = RenderWith(plain, frames, frames);
  openmpt_module_destroy(plain);
  int largest = 0;
  size_t differing = 0;
  for (size_t i = 0; i < reference.size(); ++i) {
    int difference = std::abs(written[leading + i] - reference[i]);
    largest = std::max(largest, difference);
    differing += difference != 0;
  }
  std::printf("  against the default render: largest difference %d, %zu of %zu samples differ\n",
              largest, differing, reference.size());
  EXPECT_LE(largest, 2);
}

TEST_F(MusicTest, PlaysFromTheStartAgainAfterFreeAndClose) {
  // The first run plays past the song's end, so carrying on would not look like a fresh start.
  std::vector<int16_t> first = PlayToDisk(modulePath_, dir_ + "/first.raw", 3 * kSongFrames / 2);
  ExpectPlaysFromStart(first, module_, 3 * kSongFrames / 2);
  std::vector<int16_t> second = PlayToDisk(modulePath_, dir_ + "/second.raw", kRate);
  ExpectPlaysFromStart(second, module_, kRate);
}

TEST_F(MusicTest, GeneratedMusicReachesTheDeviceAsLibopenmptRendersIt) {
  std::string path = BuildPath("data/music.xm");
  if (!fs::exists(path)) GTEST_SKIP() << "no generated music.xm in this build";
  std::vector<int16_t> written = PlayToDisk(path, dir_ + "/out.raw", 3 * kRate);
  ExpectPlaysFromStart(written, ReadFileText(path), 3 * kRate);
}

// --- Offline rendering ---

// Asked for in pieces of one video frame at 60 Hz, the render gives what the device got.
TEST_F(MusicTest, OfflineRenderEqualsTheDeviceOutput) {
  std::vector<int16_t> written = PlayToDisk(modulePath_, dir_ + "/out.raw", 2 * kRate);
  Recording r = LineUp(written, Reference(module_, written.size() / 2));
  ASSERT_GE(r.musicFrames, 2u * kRate);

  MusicRender* render = MusicRenderOpen(modulePath_.c_str());
  ASSERT_NE(render, nullptr);
  std::vector<int16_t> offline(2 * r.musicFrames);
  for (size_t done = 0; done < r.musicFrames; done += 735) {
    MusicRenderFrames(render, &offline[2 * done], std::min<size_t>(735, r.musicFrames - done));
  }
  MusicRenderClose(render);
  auto music = written.begin() + r.leadingBlocks * kBlockSamples;
  EXPECT_TRUE(std::equal(offline.begin(), offline.end(), music));
}

// Past its end the song goes on at its restart position (order 1), not at its start.
TEST_F(MusicTest, LoopsAtTheModulesRestartPosition) {
  const size_t frames = 3 * kSongFrames;
  MusicRender* render = MusicRenderOpen(modulePath_.c_str());
  ASSERT_NE(render, nullptr);
  std::vector<int16_t> rendered(2 * frames);
  MusicRenderFrames(render, rendered.data(), frames);
  MusicRenderClose(render);
  EXPECT_EQ(rendered, Reference(module_, frames)) << "libopenmpt repeating for ever";

  // The stretch after the end, against libopenmpt started at order 1 and at order 0. Reads split
  // differently here, which moves the rounding of single samples by one step.
  openmpt_module* atRestart = ReferenceModule(module_, false);
  openmpt_module_set_position_order_row(atRestart, 1, 0);
  std::vector<int16_t> restart = RenderWith(atRestart, kPatternFrames, kBlockFrames);
  openmpt_module_destroy(atRestart);
  std::vector<int16_t> start = Reference(module_, kPatternFrames);
  for (size_t pass = 1; pass < 3; ++pass) {
    auto afterEnd = rendered.begin() + 2 * pass * kSongFrames;
    int fromRestart = 0, fromStart = 0;
    for (size_t i = 0; i < restart.size(); ++i) {
      fromRestart = std::max(fromRestart, std::abs(afterEnd[i] - restart[i]));
      fromStart = std::max(fromStart, std::abs(afterEnd[i] - start[i]));
    }
    std::printf("  pass %zu: largest difference from order 1: %d, from order 0: %d\n", pass,
                fromRestart, fromStart);
    EXPECT_LE(fromRestart, 1);
    EXPECT_GT(fromStart, 1000);
  }
}

}  // namespace

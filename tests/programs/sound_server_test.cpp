// The real keldrovan binary playing through real sound servers of the test's own: PulseAudio,
// and PipeWire (through pipewire-pulse and through SDL's pipewire driver). What the null sink's
// monitor records is compared with the module rendered offline by the same decoder.
#include "support/sound_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/music_render.h"
#include "support/process.h"
#include "support/swap_count.h"
#include "support/temp_dir.h"
#include "support/x11_window.h"
#include "support/xvfb_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using Samples = std::vector<int16_t>;

Samples ReadSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Samples samples(bytes.size() / 4 * 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

void WriteSamples(const std::string& path, const Samples& samples) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
}

// The module's start as the intro's decoder renders it, at the intro's 44100 Hz.
Samples ModuleStart(size_t frames) {
  MusicRender* render = MusicRenderOpen(BuildPath("data/music.xm").c_str());
  Samples samples(frames * 2);
  if (render) MusicRenderFrames(render, samples.data(), frames);
  MusicRenderClose(render);
  return samples;
}

// The same, resampled to another rate by sox (its default, very high quality resampler).
Samples ModuleStartAt(int rate, size_t frames44k, const TempDir& dir) {
  WriteSamples(dir / "reference.raw", ModuleStart(frames44k));
  // Both sides are raw 16-bit stereo; only the rate differs.
  auto raw = [](int hz, const std::string& path) {
    return std::vector<std::string>{
        "-t", "raw", "-r", std::to_string(hz), "-e", "signed", "-b", "16", "-c", "2", path};
  };
  ProcessOptions options;
  options.argv = {"sox"};
  for (const auto& side : {raw(44100, dir / "reference.raw"), raw(rate, dir / "resampled.raw")})
    options.argv.insert(options.argv.end(), side.begin(), side.end());
  EXPECT_EQ(RunProcess(options, 60).exitCode, 0) << "sox";
  return ReadSamples(dir / "resampled.raw");
}

std::string Around(const Samples& rec, size_t at, const Samples& ref, size_t refAt) {
  std::string text = "\nrecorded:";
  for (size_t i = at; i < at + 16 && i < rec.size(); ++i) (text += ' ') += std::to_string(rec[i]);
  text += "\nexpected:";
  for (size_t i = refAt; i < refAt + 16 && i < ref.size(); ++i)
    (text += ' ') += std::to_string(ref[i]);
  size_t zeros = 0;
  while (at + zeros < rec.size() && rec[at + zeros] == 0) ++zeros;
  text += "\nzeros there: " + std::to_string(zeros);
  return text;
}

size_t FirstSound(const Samples& samples) {
  size_t i = 0;
  while (i < samples.size() && samples[i] == 0) ++i;
  return i & ~size_t(1);  // the start of its stereo frame
}

// The lag at which `recorded` best matches `reference` near `guess` (in samples, a multiple of
// two), and the signal-to-noise ratio there over `length` samples from `from`, in dB. The two
// resamplers start at different phases of the 48 kHz clock, so the recording is also shifted by
// fractions of a frame (linear interpolation) to find where it matches best.
struct Match {
  long lag = 0;
  double fraction = 0;
  double snrDb = -100;
};

double SnrDb(const Samples& recorded, const Samples& reference, size_t from, size_t length,
             long lag, double fraction) {
  if (lag + long(from) < 0 || size_t(lag + long(from) + length + 2) > recorded.size()) return -100;
  double signal = 0, noise = 0;
  for (size_t i = from; i < from + length; ++i) {
    size_t at = size_t(long(i) + lag);
    double ref = reference[i], rec = (1 - fraction) * recorded[at] + fraction * recorded[at + 2];
    signal += ref * ref;
    noise += (rec - ref) * (rec - ref);
  }
  return noise == 0 ? 200 : 10 * std::log10(signal / noise);
}

Match BestMatch(const Samples& recorded, const Samples& reference, size_t from, size_t length,
                long guess, long range = 400) {
  Match best;
  for (long lag = guess - range; lag <= guess + range; lag += 2) {
    double snr = SnrDb(recorded, reference, from, length, lag, 0);
    if (snr > best.snrDb) best = Match{lag, 0, snr};
  }
  long around = best.lag;
  for (long lag : {around - 2, around})
    for (double fraction = 0.05; fraction < 1; fraction += 0.05) {
      double snr = SnrDb(recorded, reference, from, length, lag, fraction);
      if (snr > best.snrDb) best = Match{lag, fraction, snr};
    }
  return best;
}

struct SoundCase {
  const char* name;
  SoundServerKind kind;
  const char* sdlDriver;
};

void PrintTo(const SoundCase& c, std::ostream* os) {
  *os << c.name;
}

class SoundServerTest : public testing::TestWithParam<SoundCase> {
 protected:
  RunningProcess StartIntro(const SoundServer& server, const XvfbServer& x,
                            std::vector<std::string> extra = {}) {
    ProcessOptions options;
    options.argv = {BuildPath("keldrovan")};
    options.cwd = BuildPath("data");
    options.env = server.ClientEnv();
    options.env.push_back(x.envEntry());
    options.env.push_back(std::string("SDL_AUDIODRIVER=") + GetParam().sdlDriver);
    options.env.insert(options.env.end(), extra.begin(), extra.end());
    options.unsetEnv = SoundServer::UnsetEnv();
    options.unsetEnv.push_back("KELDROVAN_NO_PACING");
    return StartProcess(options);
  }
};

unsigned long WaitForIntro(const XvfbServer& x) {
  return WaitForWindow(x.display(), "KELDROVAN", 20);
}

// The mixer lists the stream under the program's name; the monitor records the module from its
// first sample: bit for bit at 44100 Hz, and at PipeWire's 48000 Hz as the module resampled.
TEST_P(SoundServerTest, MonitorRecordsTheModuleFromItsFirstSample) {
  SoundServer server(GetParam().kind);
  ASSERT_EQ(server.failure(), "");
  XvfbServer x("800x600x16", true);
  ASSERT_TRUE(x.ok());
  TempDir dir;
  ASSERT_TRUE(server.StartRecording(dir / "monitor.raw"));
  RunningProcess intro = StartIntro(server, x);
  unsigned long window = WaitForIntro(x);
  ASSERT_NE(window, 0u) << WaitProcess(intro, 0).stderrText;
  constexpr size_t kSeconds = 3;
  // The music may start a while after the window shows on a loaded machine: the intro plays on
  // until the monitor has recorded a good stretch of it.
  auto deadline = Clock::now() + std::chrono::seconds(30);
  for (Samples so_far; Clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
    so_far = ReadSamples(dir / "monitor.raw");
    size_t first = FirstSound(so_far);
    if (first < so_far.size() && so_far.size() - first > (kSeconds + 1) * 2 * size_t(server.rate()))
      break;
  }
  std::string streams = server.SinkInputs();
  EXPECT_NE(streams.find("application.name = \"Keldrovan\""), std::string::npos) << streams;
  EXPECT_NE(streams.find("media.name = \"Keldrovan\""), std::string::npos) << streams;
  ASSERT_TRUE(PressKey(x.display(), window, "Escape"));
  ProcessResult result = WaitProcess(intro, 20);
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
  server.StopRecording();

  Samples recorded = ReadSamples(dir / "monitor.raw");
  size_t start = FirstSound(recorded);
  ASSERT_LT(start, recorded.size()) << "the monitor recorded only silence";
  if (server.rate() == 44100) {
    Samples reference = ModuleStart(kSeconds * 44100);
    size_t lead = FirstSound(reference);
    ASSERT_GE(start, lead);
    size_t same = 0;
    while (same < reference.size() && start - lead + same < recorded.size() &&
           recorded[start - lead + same] == reference[same])
      ++same;
    EXPECT_EQ(same, reference.size())
        << "the first " << same / 2 << " frames are the module's, bit for bit; the recording has "
        << (recorded.size() - (start - lead)) / 2 << " frames from the module's start"
        << Around(recorded, start - lead + same, reference, same);
  } else {
    Samples reference = ModuleStartAt(server.rate(), (kSeconds + 1) * 44100, dir);
    size_t rate = size_t(server.rate());
    long guess = long(start) - long(FirstSound(reference));
    // The first second, from the module's first sample, fixes the lag (the two resamplers'
    // delays differ by a few samples); every later second on its own must be best at the same
    // lag, so nothing was lost or repeated and nothing drifts.
    Match first = BestMatch(recorded, reference, 0, rate * 2, guess);
    for (size_t second = 0; second < kSeconds; ++second) {
      Match match = BestMatch(recorded, reference, second * rate * 2, rate * 2, first.lag, 4);
      EXPECT_NEAR(match.lag + 2 * match.fraction, first.lag + 2 * first.fraction, 0.2)
          << "second " << second;
      EXPECT_GE(match.snrDb, 40) << "second " << second;
      std::printf("second %zu: lag %.2f frames, SNR %.1f dB\n", second,
                  (match.lag + 2 * match.fraction) / 2, match.snrDb);
    }
  }
}

// A server that dies mid-run takes the music with it, nothing else: frames go on, Escape quits.
TEST_P(SoundServerTest, ServerKilledMidRunFramesGoOnAndEscapeExitsZero) {
  SoundServer server(GetParam().kind);
  ASSERT_EQ(server.failure(), "");
  XvfbServer x("800x600x16", true);
  ASSERT_TRUE(x.ok());
  TempDir dir;
  SwapCount frames(dir / "frames");
  ASSERT_TRUE(frames.ok());
  RunningProcess intro = StartIntro(server, x, frames.env());
  unsigned long window = WaitForIntro(x);
  ASSERT_NE(window, 0u) << WaitProcess(intro, 0).stderrText;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  server.Kill();
  uint64_t atKill = frames.frames();
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while (frames.frames() < atKill + 60 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GE(frames.frames(), atKill + 60) << "a second of frames after the server went";
  ASSERT_TRUE(PressKey(x.display(), window, "Escape"));
  ProcessResult result = WaitProcess(intro, 20);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, SoundServerTest,
    testing::Values(SoundCase{"PulseAudio", SoundServerKind::kPulseAudio, "pulseaudio"},
                    SoundCase{"PipeWirePulse", SoundServerKind::kPipeWire, "pulseaudio"},
                    SoundCase{"PipeWireNative", SoundServerKind::kPipeWire, "pipewire"}),
    [](const testing::TestParamInfo<SoundCase>& info) { return std::string(info.param.name); });

// With no sound server at all (and no sound card) the music cannot start.
TEST(NoSoundServerTest, StartEndsWithTheInitGLBoxAndExitOne) {
  XvfbServer x("800x600x16", true);
  ASSERT_TRUE(x.ok());
  TempDir runtime;
  std::ofstream(runtime / "client.conf") << "autospawn = no\n";
  ProcessOptions options;
  options.argv = {BuildPath("keldrovan")};
  options.cwd = BuildPath("data");
  options.env = {x.envEntry(), "XDG_RUNTIME_DIR=" + runtime.path().string(),
                 "HOME=" + runtime.path().string(),
                 "PULSE_CLIENTCONFIG=" + (runtime / "client.conf")};
  options.unsetEnv = SoundServer::UnsetEnv();
  RunningProcess intro = StartProcess(options);
  unsigned long box = WaitForWindow(x.display(), "ERROR", 20);
  ASSERT_NE(box, 0u) << WaitProcess(intro, 0).stderrText;
  EXPECT_TRUE(FindWindows(x.display(), "KELDROVAN").empty());
  ASSERT_TRUE(PressKey(x.display(), box, "Return"));
  ProcessResult result = WaitProcess(intro, 20);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.stderrText.find("InitGL(); failed - Error initializing\n"), std::string::npos)
      << result.stderrText;
}

}  // namespace

// The real keldrovan binary playing through real sound servers of the test's own: PulseAudio,
// and PipeWire (through pipewire-pulse and through SDL's pipewire driver). What the null sink's
// monitor records is compared with the module rendered offline by the same decoder.
#include "support/sound_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <string>
#include <thread>
#include <vector>

#include "support/busy_cores.h"
#include "support/process.h"
#include "support/sound_compare.h"
#include "support/swap_count.h"
#include "support/temp_dir.h"
#include "support/x11_window.h"
#include "support/xvfb_server.h"

namespace {

using Clock = std::chrono::steady_clock;

void WriteSamples(const std::string& path, const Samples& samples) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
}

// The module's start, resampled to another rate by sox (its default, very high quality resampler).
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

// How far apart, in frames, the two resamplers may put the module's first sound.
constexpr double kResamplerLeeway = 16;

// Where a stretch of recorded sound lies in the module is found by this many frames of it.
constexpr size_t kProbe = 2048;

// The samples of the recording and of the reference from those frames on, where they part.
std::string Around(const Samples& rec, size_t atFrame, const Samples& ref, size_t refFrame) {
  size_t at = atFrame * 2, refAt = refFrame * 2;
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

// Lets the intro play until the recording holds `frames` frames from its first sound on (the
// music may start a while after the window shows on a loaded machine), or until `seconds` have
// passed; what it holds then.
Samples RecordUntil(const std::string& path, size_t frames, double seconds) {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  Samples so_far = ReadSamples(path);
  while (Clock::now() < deadline) {
    size_t first = FirstSoundFrame(so_far);
    if (first < FrameCount(so_far) && FrameCount(so_far) - first > frames) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    so_far = ReadSamples(path);
  }
  return so_far;
}

// Where the module's start lies in a recording at the intro's rate: its first sound less the
// silence the module itself begins with. False, with the failure said, when there is none.
bool ModuleStartIn(const Samples& recorded, const Samples& reference, size_t* at) {
  size_t start = FirstSoundFrame(recorded), lead = FirstSoundFrame(reference);
  if (start == FrameCount(recorded)) {
    ADD_FAILURE() << "the monitor recorded only silence";
    return false;
  }
  if (start < lead) {
    ADD_FAILURE() << "the sound starts " << start << " frames in, before the module's own " << lead;
    return false;
  }
  *at = start - lead;
  return true;
}

// Presses Escape in the intro's window: it must end with status 0.
void QuitWithEscape(const XvfbServer& x, unsigned long window, RunningProcess& intro,
                    double seconds = 20) {
  ASSERT_TRUE(PressKey(x.display(), window, "Escape"));
  ProcessResult result = WaitProcess(intro, seconds);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
}

struct SoundCase {
  const char* name;
  SoundServerKind kind;
  const char* sdlDriver;
  ClientProtocol protocol;  // the one the driver speaks
};

void PrintTo(const SoundCase& c, std::ostream* os) {
  *os << c.name;
}

// What a case plays on: a sound server of its kind, an X server with a window manager, and a
// folder for the recordings.
struct SoundDesktop {
  explicit SoundDesktop(SoundServerKind kind, bool pipeWireAt44100 = false)
      : server(kind, pipeWireAt44100), x("800x600x16", true) {}
  std::string failure() const {
    return !server.failure().empty() ? server.failure() : x.ok() ? "" : "no X server";
  }

  SoundServer server;
  XvfbServer x;
  TempDir dir;
};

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

// Silent gaps shorter than this are the music's own; the module's start has none.
constexpr size_t kShortestGap = 64;

// The recording at a resampled rate is the module from its first sample on for `frames` frames
// of the reference, with no silent gap: its first sound gives the lag to a few frames (a start
// lost, or silence put before it, moves the best lag away by as much), and every stretch, cut at
// each second, is best at that lag, so nothing was lost or repeated and nothing drifts. A gap
// fails, told with its place and length; the stretches after it are matched later by the gaps
// before them, which tells whether the music went on with the frame that was due (a node of the
// graph left out of a cycle: whole quanta of silence) or lost some.
void ExpectResampledModuleFrom(const Samples& recorded, size_t start, const Samples& reference,
                               size_t frames, size_t rate) {
  long guess = long(start) - long(FirstSoundFrame(reference));
  // The gaps within the module's frames checked, played later by the gaps before each.
  std::vector<SilentGap> gaps;
  size_t delayed = 0;
  for (const SilentGap& gap : GapsOfSilence(recorded, start, FrameCount(recorded), kShortestGap)) {
    if (long(gap.at) - guess - long(delayed) >= long(frames)) break;
    gaps.push_back(gap);
    delayed += gap.frames;
  }
  for (const SilentGap& gap : gaps)
    ADD_FAILURE() << std::fixed << std::setprecision(2) << "a gap of " << gap.frames
                  << " frames of silence (" << double(gap.frames) / kPipeWireQuantumFrames
                  << " quanta) at the recording's frame " << gap.at << ", "
                  << double(gap.at - start) / double(rate) << " s after its first sound";
  // The stretches of the reference played with the same delay: cut at each second, and at each
  // gap, where the frames within the resamplers' leeway of its edges are left out.
  struct Stretch {
    size_t from, to, delay;
  };
  std::vector<Stretch> stretches;
  size_t from = 0, delay = 0;
  auto cutAt = [&](size_t to, size_t next, size_t nextDelay) {
    for (size_t second = (from / rate + 1) * rate; second < to; second += rate) {
      stretches.push_back({from, second, delay});
      from = second;
    }
    if (to > from) stretches.push_back({from, to, delay});
    from = next;
    delay = nextDelay;
  };
  constexpr size_t kEdge = size_t(kResamplerLeeway);
  for (const SilentGap& gap : gaps) {
    long refAt = long(gap.at) - guess - long(delay);
    if (refAt < long(kEdge) || size_t(refAt) + kEdge >= frames) break;
    cutAt(size_t(refAt) - kEdge, size_t(refAt) + kEdge, delay + gap.frames);
  }
  cutAt(frames, frames, delay);
  ASSERT_FALSE(stretches.empty());
  LagMatch first = BestLag(recorded, reference, 0, stretches[0].to, guess);
  EXPECT_NEAR(first.Frames(), double(guess), kResamplerLeeway)
      << "the recording's first sound is not the module's first";
  std::printf("lag %.2f frames from the recording's first sound as the module's\n",
              first.Frames() - double(guess));
  // Each second's signal-to-noise ratio, over the stretches in it.
  std::vector<double> signal(frames / rate + 1), noise(frames / rate + 1);
  for (const Stretch& part : stretches) {
    LagMatch match = BestLag(recorded, reference, part.from, part.to - part.from,
                             first.lag + long(part.delay), 2);
    EXPECT_NEAR(match.Frames() - double(part.delay), first.Frames(), 0.1)
        << "the module's frames " << part.from << " to " << part.to;
    std::printf("the module's frames %zu to %zu: lag %.2f frames (%zu of them gaps), SNR %.1f dB\n",
                part.from, part.to, match.Frames(), part.delay, match.snrDb);
    double energy = 0;
    for (size_t i = part.from * 2; i < part.to * 2; ++i)
      energy += double(reference[i]) * reference[i];
    signal[part.from / rate] += energy;
    noise[part.from / rate] += energy / std::pow(10, match.snrDb / 10);
  }
  for (size_t second = 0; second * rate < frames; ++second) {
    double snrDb = 10 * std::log10(signal[second] / noise[second]);
    EXPECT_GE(snrDb, 40) << "second " << second;
    std::printf("second %zu: SNR %.1f dB\n", second, snrDb);
  }
}

// The mixer lists the stream under the program's name; the monitor records the module from its
// first sample: bit for bit at 44100 Hz, and at PipeWire's 48000 Hz as the module resampled.
TEST_P(SoundServerTest, MonitorRecordsTheModuleFromItsFirstSample) {
  SoundDesktop desktop(GetParam().kind);
  ASSERT_EQ(desktop.failure(), "");
  auto& [server, x, dir] = desktop;
  ASSERT_TRUE(server.StartRecording(dir / "monitor.raw"));
  RunningProcess intro = StartIntro(server, x);
  unsigned long window = WaitForIntro(x);
  ASSERT_NE(window, 0u) << WaitProcess(intro, 0).stderrText;
  constexpr size_t kSeconds = 3;
  RecordUntil(dir / "monitor.raw", (kSeconds + 1) * size_t(server.rate()), 30);
  std::string streams = server.SinkInputs();
  EXPECT_NE(streams.find("application.name = \"Keldrovan\""), std::string::npos) << streams;
  EXPECT_NE(streams.find("media.name = \"Keldrovan\""), std::string::npos) << streams;
  QuitWithEscape(x, window, intro);
  server.StopRecording();

  Samples recorded = ReadSamples(dir / "monitor.raw");
  size_t start = FirstSoundFrame(recorded);
  ASSERT_LT(start, FrameCount(recorded)) << "the monitor recorded only silence";
  if (server.rate() == 44100) {
    Samples reference = ModuleStart(kSeconds * 44100);
    size_t at = 0;
    ASSERT_TRUE(ModuleStartIn(recorded, reference, &at));
    size_t same = MatchingFrames(recorded, at, reference, 0);
    EXPECT_EQ(same, FrameCount(reference))
        << "the first " << same << " frames are the module's, bit for bit; the recording has "
        << FrameCount(recorded) - at << " frames from the module's start; its "
        << "first sound is the module's frame "
        << FindInReference(recorded, start, reference, kProbe)
        << Around(recorded, at + same, reference, same);
  } else {
    Samples reference = ModuleStartAt(server.rate(), (kSeconds + 1) * 44100, dir);
    ExpectResampledModuleFrom(recorded, start, reference, size_t(server.rate()) * kSeconds,
                              size_t(server.rate()));
  }
}

// A server that dies mid-run takes the music with it, nothing else: frames go on, Escape quits.
TEST_P(SoundServerTest, ServerKilledMidRunFramesGoOnAndEscapeExitsZero) {
  SoundDesktop desktop(GetParam().kind);
  ASSERT_EQ(desktop.failure(), "");
  auto& [server, x, dir] = desktop;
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
  QuitWithEscape(x, window, intro);
}

// The longest time between two swaps from `from` to `to` (CLOCK_MONOTONIC seconds), and the
// median one.
struct FrameTimes {
  double longest = 0;
  double median = 0;
};
FrameTimes FramesBetween(const SwapCount& frames, double from, double to) {
  std::vector<double> gaps;
  uint64_t last = frames.frames();
  uint64_t first = last > SwapCount::kTimes ? last - SwapCount::kTimes + 1 : 1;
  for (uint64_t f = first; f < last; ++f)
    if (frames.swapTime(f) >= from && frames.swapTime(f - 1) <= to)
      gaps.push_back(frames.swapTime(f) - frames.swapTime(f - 1));
  if (gaps.empty()) return {};
  std::sort(gaps.begin(), gaps.end());
  return {gaps.back(), gaps[gaps.size() / 2]};
}

double Monotonic() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// How long each restarted server takes to answer the clients that connect to it. A device opened
// again on the frame's path would hold a frame up from the intro's first try until then: all of
// it through the pulseaudio driver, two seconds of it through the pipewire driver, which takes a
// second to count a device lost. A busy machine holds a frame up a tenth of a second.
constexpr double kServerSlowToAnswer = 3;
// The longest a frame across the restarts may take: well below both.
constexpr double kLongestFrameAcrossRestarts = kServerSlowToAnswer / 3;

// The server restarted under the playing intro, twice, as a desktop restarts it: the intro runs
// on, its sound is back within 2 s of the server's, and the music goes on from where it was, bit
// for bit (PipeWire runs at 44100 Hz here so that nothing is resampled). The frames go on
// meanwhile, while the new server is slow to answer: the device is opened again off the frame's
// path.
TEST_P(SoundServerTest, ServerRestartedTwiceTheMusicGoesOnFromWhereItStopped) {
  SoundDesktop desktop(GetParam().kind, true);
  ASSERT_EQ(desktop.failure(), "");
  auto& [server, x, dir] = desktop;
  SwapCount frames(dir / "frames");
  ASSERT_TRUE(frames.ok());
  constexpr int kRate = 44100;
  const Samples reference = ModuleStart(60 * kRate);
  ASSERT_TRUE(server.StartRecording(dir / "before.raw"));
  RunningProcess intro = StartIntro(server, x, frames.env());
  unsigned long window = WaitForIntro(x);
  ASSERT_NE(window, 0u) << WaitProcess(intro, 0).stderrText;

  // Plays a while; the recording so far must start with the module's first sample. Gaps of
  // silence a late feed left are passed over as after the restarts (the pipewire driver's stream
  // misses a quantum now and then on a busy machine).
  Samples before = RecordUntil(dir / "before.raw", 3 * kRate, 20);
  size_t at = 0;
  ASSERT_TRUE(ModuleStartIn(before, reference, &at));
  size_t silentBefore = 0;
  size_t heard = MatchingFrames(before, at, reference, 0, SilentGaps::kArePassedOver,
                                &silentBefore);  // the module's so far
  if (silentBefore > 0)
    std::printf("before the restarts: %zu silent frames passed over\n", silentBefore);
  EXPECT_LE(silentBefore, size_t(kRate / 10)) << "silent frames in the music before the restarts";
  ASSERT_GE(heard, size_t(2 * kRate))
      << "before the restart" << Around(before, at + heard + silentBefore, reference, heard);

  FrameTimes restarting{};
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("restart " + std::to_string(round));
    double restartAt = Monotonic();
    ASSERT_TRUE(server.Restart(kServerSlowToAnswer, GetParam().protocol)) << server.failure();
    double back = Monotonic();
    std::string path = dir / ("after" + std::to_string(round) + ".raw");
    ASSERT_TRUE(server.StartRecording(path));
    double recording = Monotonic();
    Samples after = RecordUntil(path, 3 * kRate, 20);
    ASSERT_TRUE(ProcessAlive(intro)) << "the intro ended";
    size_t resumed = FirstSoundFrame(after);
    ASSERT_LT(resumed, FrameCount(after))
        << "silent since the server came back" << WaitProcess(intro, 0).stderrText;
    double soundAfter = recording - back + double(resumed) / kRate;
    EXPECT_LE(soundAfter, 2.0) << "seconds from the server's return to the sound's";
    long found = FindInReference(after, resumed, reference, kProbe);
    ASSERT_GE(found, 0) << "what plays after the restart is nowhere in the module's first minute";
    long gap = found - long(heard);  // frames between the last recorded and the first resumed
    double silent = back - restartAt + double(resumed) / kRate + (recording - back);
    std::printf(
        "restart %d: sound %.2f s after the server's return (%.2f s without), resumed %+ld "
        "frames (%.1f ms) from the last recorded one\n",
        round, soundAfter, silent, gap, 1000.0 * double(gap) / kRate);
    // The intro plays its last two device buffers again (eight blocks of 1024 frames), what the
    // old server may not have sounded. What the old server held beyond that (more on a loaded
    // machine, where it raises its latency) is lost with it, and so is what the recorder had not
    // yet received when the server went; neither can the intro know. A music that ran on while no
    // device played would have moved on by the whole silence: less than half of it, and 0.2 s at
    // most.
    EXPECT_GE(gap, -8 * 1024) << "the music went back further than it had to";
    EXPECT_LE(gap, std::min<long>(kRate / 5, long(silent * kRate / 2))) << "the music skipped on";
    // From there on the module, bit for bit. A gap of silence that a loaded machine's late feed
    // left (the server played nothing for a moment) delays the music without changing it: it is
    // passed over and told, up to a tenth of a second; whether the intro feeds the server in time
    // under load is the loaded-server test's to show.
    size_t gaps = 0;
    size_t same =
        MatchingFrames(after, resumed, reference, size_t(found), SilentGaps::kArePassedOver, &gaps);
    if (gaps > 0) std::printf("restart %d: %zu silent frames passed over\n", round, gaps);
    EXPECT_LE(gaps, size_t(kRate / 10)) << "silent frames in the music after the restart";
    EXPECT_EQ(resumed + same + gaps, FrameCount(after))
        << "after the restart the recording is the module's, bit for bit"
        << Around(after, resumed + same + gaps, reference, size_t(found) + same);
    heard = size_t(found) + same;
    FrameTimes during = FramesBetween(frames, restartAt, Monotonic());
    restarting.longest = std::max(restarting.longest, during.longest);
    restarting.median = during.median;
  }
  QuitWithEscape(x, window, intro);

  // The frame-time trace: the longest frame across the restarts, beside the time the servers
  // took to answer. A frame that waited for the reopening would be held up nearly that long.
  std::printf(
      "frames: longest %.1f ms across the restarts (median %.1f ms); each server slow to answer "
      "for %.1f s\n",
      1000 * restarting.longest, 1000 * restarting.median, kServerSlowToAnswer);
  EXPECT_LT(restarting.longest, kLongestFrameAcrossRestarts)
      << "a frame was held up while the device was opened again";
}

// Where the recording goes on after a gap of silence that `at` starts: at which of the module's
// frames, beside the one that was due (`refAt` the reference's sample there).
std::string GoesOn(const Samples& recorded, size_t at, const Samples& reference, size_t refAt) {
  size_t next = FirstSoundFrame(recorded, at);
  long found = FindInReference(recorded, next, reference, kProbe);
  return "\nafter " + std::to_string(next - at) + " frames of silence it goes on at the " +
         "module's frame " + std::to_string(found) + "; frame " + std::to_string(refAt) +
         " was due";
}

// With every core busy twice over the music still reaches the server whole: twenty seconds
// recorded from the module's first sample are the module, bit for bit (PipeWire at 44100 Hz,
// unresampled). Nothing dropped, repeated or filled with silence. Through SDL's pulseaudio driver,
// the one SDL picks on PulseAudio and on PipeWire alike, and through its pipewire driver (asked for
// by name).
class LoadedServerTest : public SoundServerTest {};

TEST_P(LoadedServerTest, EveryCoreBusyTwentySecondsRecordBitForBit) {
  SoundDesktop desktop(GetParam().kind, true);
  ASSERT_EQ(desktop.failure(), "");
  auto& [server, x, dir] = desktop;
  constexpr size_t kSeconds = 20;
  constexpr int kRate = 44100;
  const Samples reference = ModuleStart(kSeconds * kRate);
  ASSERT_TRUE(server.StartRecording(dir / "monitor.raw"));
  BusyCores busy;
  RunningProcess intro = StartIntro(server, x);
  unsigned long window = WaitForIntro(x);
  ASSERT_NE(window, 0u) << WaitProcess(intro, 0).stderrText;
  RecordUntil(dir / "monitor.raw", (kSeconds + 1) * size_t(kRate), kSeconds + 40);
  QuitWithEscape(x, window, intro, 30);
  server.StopRecording();

  Samples recorded = ReadSamples(dir / "monitor.raw");
  size_t at = 0;
  ASSERT_TRUE(ModuleStartIn(recorded, reference, &at));
  size_t same = MatchingFrames(recorded, at, reference, 0);
  std::printf("%zu busy loops: the first %.2f s of %zu are the module's, bit for bit\n",
              busy.count(), double(same) / kRate, kSeconds);
  EXPECT_EQ(same, FrameCount(reference))
      << "with " << busy.count() << " busy loops the recording left the module after " << same
      << " frames" << Around(recorded, at + same, reference, same)
      << GoesOn(recorded, at + same, reference, same);
}

// The paths to a server: PulseAudio, and PipeWire through its pulse server and natively.
const SoundCase kPulseAudio{"PulseAudio", SoundServerKind::kPulseAudio, "pulseaudio",
                            ClientProtocol::kPulse};
const SoundCase kPipeWirePulse{"PipeWirePulse", SoundServerKind::kPipeWire, "pulseaudio",
                               ClientProtocol::kPulse};
const SoundCase kPipeWireNative{"PipeWireNative", SoundServerKind::kPipeWire, "pipewire",
                                ClientProtocol::kPipeWire};

std::string CaseName(const testing::TestParamInfo<SoundCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Servers, SoundServerTest,
                         testing::Values(kPulseAudio, kPipeWirePulse, kPipeWireNative), CaseName);
INSTANTIATE_TEST_SUITE_P(Servers, LoadedServerTest,
                         testing::Values(kPulseAudio, kPipeWirePulse, kPipeWireNative), CaseName);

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

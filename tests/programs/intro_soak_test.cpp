// The real intro in a private Xvfb for a long while: 200 mode switches in a row, and a long run
// of frames. Neither may grow in resident memory or open files, and every switch must start the
// music again. (That every switch restarts the scroller too is shown by the loop tests, which
// see the intro's state between passes.)
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/sound_compare.h"
#include "support/swap_count.h"
#include "support/temp_dir.h"
#include "support/x11_window.h"
#include "support/xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// --- What the process holds, read from outside ---

struct Usage {
  long rssKiB = -1;
  long openFiles = -1;
};

Usage ReadUsage(pid_t pid) {
  Usage usage;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) usage.rssKiB = std::atol(line.c_str() + 6);
  }
  std::error_code error;
  usage.openFiles = 0;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
       !error && it != fs::directory_iterator(); it.increment(error)) {
    ++usage.openFiles;
  }
  return usage;
}

long MedianOf(std::vector<long> values, size_t from, size_t to) {
  auto middle = values.begin() + long(from + (to - from) / 2);
  std::nth_element(values.begin() + long(from), middle, values.begin() + long(to));
  return *middle;
}

// --- The music, seen in the disk driver's output file ---

// The module's first second of sound, from its first sample that is not silence.
Samples ModuleSoundStart() {
  Samples stereo = ModuleStart(44100);
  stereo.erase(stereo.begin(), stereo.begin() + long(FirstSoundFrame(stereo) * 2));
  return stereo;
}

// The test removes the output file before each switch: the device opened by the switch writes a
// new one, which must begin (after the silence of a paused device) with the module's start.
void ExpectMusicFromItsStart(const fs::path& out, const Samples& start, int switchNo) {
  auto deadline = Clock::now() + std::chrono::seconds(20);
  Samples written;
  size_t sound = 0;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    written = ReadSamples(out);
    sound = FirstSoundFrame(written);
  } while (FrameCount(written) < sound + FrameCount(start) && Clock::now() < deadline);
  ASSERT_GE(FrameCount(written), sound + FrameCount(start))
      << "no new music after switch " << switchNo;
  EXPECT_EQ(MatchingFrames(written, sound, start, 0), FrameCount(start))
      << "the music did not start from its beginning at switch " << switchNo;
}

// --- The intro ---

unsigned long WaitForMode(const std::string& display, bool fullscreen, int seconds = 30) {
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    for (unsigned long id : FindWindows(display, "KELDROVAN")) {
      X11WindowInfo info;
      // Viewable: a window still being mapped cannot take the key presses that follow.
      if (DescribeWindow(display, id, &info) && info.viewable && info.fullscreen == fullscreen)
        return id;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// Presses F1 and waits for the other mode. On a loaded machine the press can come while the new
// window is still being set up and go unseen; a person would press again. A press the window
// cannot take at all (the focus refused to a window the intro is replacing with its next one)
// is made again in the window that is then in the old mode.
unsigned long SwitchMode(const std::string& display, unsigned long window, bool fullscreen) {
  for (int presses = 0; presses < 3; ++presses) {
    bool pressed = PressKey(display, window, "F1");
    if (unsigned long now = WaitForMode(display, fullscreen, pressed ? 10 : 1)) return now;
    if (!pressed && (window = WaitForMode(display, !fullscreen, 10)) == 0) return 0;
  }
  return 0;
}

ProcessOptions IntroOptions(const XvfbServer& x, std::vector<std::string> env) {
  ProcessOptions options;
  options.argv = {BuildPath("keldrovan")};
  options.cwd = BuildPath("data");
  options.env = {x.envEntry()};
  options.env.insert(options.env.end(), env.begin(), env.end());
  return options;
}

// What a leak per switch adds over the switches, told from what moves without one. The heap in
// use moves by up to some 250 KiB with what is in flight at the swap it is read at, and the
// median of twenty switches by far less; between the medians of switches 11-30 and 181-200 a
// leak of 1 KiB a switch adds 170. Resident memory moves by one or two MiB from switch to switch
// with nothing leaked (the memory the allocator keeps after a free, Mesa's mappings); a leaked
// picture (64 KiB at the least, 11 MiB over the switches) or GL context (megabytes each) is still
// beyond that.
constexpr long kHeapToleranceKiB = 128;
constexpr long kRssToleranceKiB = 8192;

// Under AddressSanitizer freed memory waits in a quarantine of up to 256 MiB before it is used
// again, so resident memory grows whatever the program does; leaks are LeakSanitizer's to find
// there, and resident memory is compared in the normal build only (the build says which).
constexpr bool kResidentMemoryMeans = KELDROVAN_SOAK_MEASURES_MEMORY;

TEST(IntroSoakTest, TwoHundredModeSwitchesRestartTheMusicAndHoldNoMore) {
  TempDir folder{TempDir::kEnter};
  ASSERT_TRUE(folder.ok());
  const fs::path out = folder.path() / "music.raw";
  const Samples start = ModuleSoundStart();
  ASSERT_GT(start.size(), 8192u);
  const std::vector<int16_t> opening(start.begin(), start.begin() + 8192);  // 4096 frames

  SwapCount counter(folder.path() / "frames");
  ASSERT_TRUE(counter.ok());
  XvfbServer x("800x600x16", true);
  ASSERT_TRUE(x.ok());
  std::vector<std::string> env = counter.env();
  env.insert(env.end(),
             {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + out.string(), "SDL_DISKAUDIODELAY=1"});
  ProcessOptions options = IntroOptions(x, env);
  options.unsetEnv = {"KELDROVAN_NO_PACING"};  // frames at the refresh rate, as for a user
  RunningProcess intro = StartProcess(options);

  bool fullscreen = true;
  unsigned long window = WaitForMode(x.display(), fullscreen);
  ASSERT_NE(window, 0u) << WaitProcess(intro, 0).stderrText;
  Usage at20, at200;
  std::vector<long> heapKiB;  // at each switch
  for (int switchNo = 1; switchNo <= 200; ++switchNo) {
    fs::remove(out);
    fullscreen = !fullscreen;
    window = SwitchMode(x.display(), window, fullscreen);
    ASSERT_NE(window, 0u) << "switch " << switchNo << ": " << WaitProcess(intro, 0).stderrText;
    ExpectMusicFromItsStart(out, opening, switchNo);
    if (HasFatalFailure()) break;
    heapKiB.push_back(long(counter.heapInUse() / 1024));
    if (switchNo == 20) at20 = ReadUsage(intro.pid);
    if (switchNo == 200) at200 = ReadUsage(intro.pid);
  }
  std::printf("after 20 switches: VmRSS %ld KiB, %ld open files\n", at20.rssKiB, at20.openFiles);
  std::printf("after 200 switches: VmRSS %ld KiB, %ld open files\n", at200.rssKiB, at200.openFiles);
  if (kResidentMemoryMeans && heapKiB.size() == 200) {
    long early = MedianOf(heapKiB, 10, 30), late = MedianOf(heapKiB, 180, 200);
    std::printf("heap in use, median of switches 11-30: %ld KiB, of 181-200: %ld KiB\n", early,
                late);
    EXPECT_LE(late, early + kHeapToleranceKiB);
    EXPECT_LE(at200.rssKiB, at20.rssKiB + kRssToleranceKiB);
  }
  EXPECT_LE(at200.openFiles, at20.openFiles);

  ASSERT_TRUE(PressKey(x.display(), window, "Escape"));
  ProcessResult result = WaitProcess(intro, 30);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
}

// --- Frames, counted by the preloaded swap counter ---

// Samples the intro's usage once it has shown the given number of frames; false if it stopped
// or took longer than the deadline.
bool UsageAtFrame(const SwapCount& counter, const RunningProcess& intro, uint64_t frame,
                  Clock::time_point deadline, Usage* usage) {
  while (counter.frames() < frame) {
    if (!ProcessAlive(intro) || Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  *usage = ReadUsage(intro.pid);
  return true;
}

// 100,000 frames take some five minutes on llvmpipe while the rest of the suite runs beside
// them; the sanitizer build, which runs the suite a second time, takes a fifth of them.
// KELDROVAN_SOAK_FRAMES asks for another number. Memory is first sampled at a tenth of them.
uint64_t SoakFrames() {
  const char* frames = std::getenv("KELDROVAN_SOAK_FRAMES");
  return frames ? std::strtoull(frames, nullptr, 10) : KELDROVAN_SOAK_DEFAULT_FRAMES;
}

TEST(IntroSoakTest, LongRunHoldsNoMoreMemory) {
  const uint64_t frames = SoakFrames();
  ASSERT_GE(frames, 10u);
  TempDir folder{TempDir::kEnter};
  ASSERT_TRUE(folder.ok());
  SwapCount counter(folder.path() / "frames");
  ASSERT_TRUE(counter.ok());
  XvfbServer x("800x600x16", true);
  ASSERT_TRUE(x.ok());
  std::vector<std::string> env = counter.env();
  env.insert(env.end(), {"SDL_AUDIODRIVER=dummy", "KELDROVAN_NO_PACING=1"});
  RunningProcess intro = StartProcess(IntroOptions(x, env));
  unsigned long window = WaitForMode(x.display(), true);
  ASSERT_NE(window, 0u) << WaitProcess(intro, 0).stderrText;

  // Bounded so that a machine too slow for it fails in minutes rather than hangs; generous, since
  // the run measures memory, not speed, and a busy machine draws fewer frames a second.
  auto deadline = Clock::now() + std::chrono::minutes(13);
  const uint64_t at[] = {frames / 10, (frames / 10 + frames) / 2, frames};
  Usage usage[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(UsageAtFrame(counter, intro, at[i], deadline, &usage[i]))
        << counter.frames() << " frames " << WaitProcess(intro, 0).stderrText;
    std::printf("at %llu frames: VmRSS %ld KiB, %ld open files\n",
                static_cast<unsigned long long>(at[i]), usage[i].rssKiB, usage[i].openFiles);
  }
  // Frames allocate nothing that lives on, so many more of them may move the count by pages.
  // Memory that frames keep grows in both halves of the run. Mesa now and then takes a megabyte
  // more at once, late in a run (seen once in four runs of 100,000 frames): in one half only.
  if (kResidentMemoryMeans) {
    long firstHalf = usage[1].rssKiB - usage[0].rssKiB;
    long secondHalf = usage[2].rssKiB - usage[1].rssKiB;
    EXPECT_LE(std::min(firstHalf, secondHalf), 512)
        << "grew by " << firstHalf << " KiB, then by " << secondHalf << " KiB";
  }
  EXPECT_LE(usage[2].openFiles, usage[0].openFiles);

  ASSERT_TRUE(PressKey(x.display(), window, "Escape"));
  ProcessResult result = WaitProcess(intro, 30);
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
}

}  // namespace

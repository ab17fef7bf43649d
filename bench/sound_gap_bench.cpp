// sound_gap_bench.cpp -- how often the music is broken on a busy machine: the real keldrovan
// through PulseAudio and PipeWire's pulse server of the benchmark's own, with two busy loops for
// every core beside it, its sound recorded from the null sink's monitor and set against the
// module as the decoder renders it. Gaps a minute with the intro's own device buffer, beside a
// buffer of one block; the two take turns on each server.
#include <chrono>
#include <string>
#include <thread>

#include "bench_table.h"
#include "support/busy_cores.h"
#include "support/sound_compare.h"
#include "support/sound_server.h"
#include "support/temp_dir.h"
#include "support/x11_window.h"
#include "support/xvfb_server.h"

namespace {

constexpr double kRecordedSeconds = 30;
constexpr int kRate = 44100;
constexpr size_t kProbe = 2048;
constexpr const char* kOneBlock = "1";  // the device buffer before the intro's own was chosen

struct Path {
  const char* name;
  SoundServerKind kind;
};
constexpr Path kPaths[] = {{"PulseAudio", SoundServerKind::kPulseAudio},
                           {"PipeWire's pulse server", SoundServerKind::kPipeWire}};

// The departures from the module a recording of the intro holds, from its first sound on; -1
// when nothing could be recorded. `blocks` empty: the intro's own device buffer.
long Departures(const Path& path, const std::string& blocks, const Samples& reference) {
  SoundServer server(path.kind, true);  // PipeWire at 44100 Hz: nothing resampled
  XvfbServer x("800x600x16", true);
  TempDir dir;
  if (!server.failure().empty() || !x.ok() || !server.StartRecording(dir / "monitor.raw"))
    return -1;
  BusyCores busy;
  ProcessOptions options;
  options.argv = {BuildPath("keldrovan")};
  options.cwd = BuildPath("data");
  options.env = server.ClientEnv();
  options.env.push_back(x.envEntry());
  options.env.push_back("SDL_AUDIODRIVER=pulseaudio");
  if (!blocks.empty()) options.env.push_back("KELDROVAN_SOUND_BLOCKS=" + blocks);
  options.unsetEnv = SoundServer::UnsetEnv();
  options.unsetEnv.push_back("KELDROVAN_NO_PACING");
  RunningProcess intro = StartProcess(options);
  bool shown = WaitForWindow(x.display(), "KELDROVAN", 20) != 0;
  std::this_thread::sleep_for(std::chrono::duration<double>(kRecordedSeconds + 1));
  server.StopRecording();  // before the intro goes, so the recording ends in its music
  StopProcess(intro);
  Samples recorded = ReadSamples(dir / "monitor.raw");
  size_t start = FirstSoundFrame(recorded);
  if (!shown || start == FrameCount(recorded)) return -1;
  return long(::Departures(recorded, start, reference, 0, kProbe));
}

}  // namespace

int main() {
  const Samples reference = ModuleStart(size_t((kRecordedSeconds + 10) * kRate));
  double minutes = kRecordedSeconds / 60;
  size_t loops = BusyCores::kLoopsPerCore * BusyCores::Cores();
  for (const Path& path : kPaths) {
    long own = Departures(path, "", reference);
    long one = Departures(path, kOneBlock, reference);
    if (own < 0 || one < 0) {
      PrintNote(Format("sound gaps: %s did not play or record", path.name));
      continue;
    }
    double ownRate = double(own) / minutes, oneRate = double(one) / minutes;
    PrintRow(Format("sound gaps a minute, %s", path.name), Format("%.1f", ownRate),
             Format("%.1f (1-block buffer)", oneRate), oneRate > 0 ? ownRate / oneRate : 1);
  }
  PrintNote(
      Format("sound gaps: %g s recorded each, %zu busy loops; gaps, skips and repeats counted",
             kRecordedSeconds, loops));
  return 0;
}

// sound_gap_bench.cpp -- how often the music is broken on a busy machine: the real keldrovan
// through PulseAudio, PipeWire's pulse server and SDL's pipewire driver, on servers of the
// benchmark's own, with two busy loops for every core beside it, its sound recorded from the null
// sink's monitor and set against the module as the decoder renders it. Gaps a minute as the intro
// plays, beside what it did before: a device buffer of one block through the pulse servers, the
// stream's node on PipeWire's default client configuration (normal priority) through the
// pipewire driver; the two take turns on each path.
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
// The device buffer before the intro's own was chosen.
constexpr const char* kOneBlock = "KELDROVAN_SOUND_BLOCKS=1";
// The client configuration SDL's pipewire driver left its stream's node on.
constexpr const char* kNormalPriorityNode = "PIPEWIRE_CONFIG_NAME=client.conf";

struct Path {
  const char* name;
  SoundServerKind kind;
  const char* driver;    // SDL's
  const char* baseline;  // the setting the intro is set against
  const char* baselineName;
};
constexpr Path kPaths[] = {
    {"PulseAudio", SoundServerKind::kPulseAudio, "pulseaudio", kOneBlock, "1-block buffer"},
    {"PipeWire's pulse server", SoundServerKind::kPipeWire, "pulseaudio", kOneBlock,
     "1-block buffer"},
    {"SDL's pipewire driver", SoundServerKind::kPipeWire, "pipewire", kNormalPriorityNode,
     "node at normal priority"}};

// The departures from the module a recording of the intro holds, from its first sound on; -1
// when nothing could be recorded. `setting` empty: the intro as it is.
long Departures(const Path& path, const std::string& setting, const Samples& reference) {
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
  options.env.push_back(std::string("SDL_AUDIODRIVER=") + path.driver);
  if (!setting.empty()) options.env.push_back(setting);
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
    long before = Departures(path, path.baseline, reference);
    if (own < 0 || before < 0) {
      PrintNote(Format("sound gaps: %s did not play or record", path.name));
      continue;
    }
    double ownRate = double(own) / minutes, beforeRate = double(before) / minutes;
    PrintRow(Format("sound gaps a minute, %s", path.name), Format("%.1f", ownRate),
             Format("%.1f (%s)", beforeRate, path.baselineName),
             beforeRate > 0 ? ownRate / beforeRate : 1);
  }
  PrintNote(
      Format("sound gaps: %g s recorded each, %zu busy loops; gaps, skips and repeats counted",
             kRecordedSeconds, loops));
  return 0;
}

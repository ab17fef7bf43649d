// memory_bench.cpp -- the intro's peak resident memory after 100 frames and after 20,000: the
// intro's own loop (WinMain) runs in this process on a private Xvfb, unpaced, and the idle hook
// of the platform layer, called once per pass of the loop, counts the frames, reads VmHWM and
// asks the loop to end.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_intro.h"
#include "bench_table.h"
#include "shell/intro_app.h"

namespace {

constexpr long kEarlyFrames = 100;
constexpr long kLateFrames = 20000;

// Checkpoints between the two, to tell a one-off step (a late shader compile in the driver)
// from steady growth.
constexpr long kCheckpoints[] = {1000, 5000, 10000};

struct Watch {
  long frames = 0;
  long earlyKiB = 0;
  long lateKiB = 0;
  long checkpointKiB[3] = {};
};

// Peak resident set of this process so far, from /proc/self/status, in KiB.
long PeakResidentKiB() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
  std::fclose(status);
  return kib;
}

// Called whenever the loop finds the queue empty: the pass then renders a frame if the window
// is active, so the frames counted here are the frames rendered before this pass.
void OnIdlePass(void* user) {
  Watch* watch = static_cast<Watch*>(user);
  if (watch->frames == kEarlyFrames && watch->earlyKiB == 0) watch->earlyKiB = PeakResidentKiB();
  for (int i = 0; i < 3; ++i)
    if (watch->frames == kCheckpoints[i] && watch->checkpointKiB[i] == 0)
      watch->checkpointKiB[i] = PeakResidentKiB();
  if (watch->frames == kLateFrames && watch->lateKiB == 0) {
    watch->lateKiB = PeakResidentKiB();
    PlatformPostQuitMessage(0);
  }
  if (app.isActive) ++watch->frames;
}

}  // namespace

int main() {
  setenv("KELDROVAN_NO_PACING", "1", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (StartPrivateDisplay().empty()) {
    std::fprintf(stderr, "memory_bench: no Xvfb\n");
    return 1;
  }
  Watch watch;
  PlatformSetIdleHook(OnIdlePass, &watch);
  int status = app.WinMain();
  PlatformSetIdleHook(nullptr, nullptr);
  if (status != 0 || watch.lateKiB <= 0) {
    std::fprintf(stderr, "memory_bench: the intro ended early (exit %d)\n", status);
    return 1;
  }
  long pages = (watch.lateKiB - watch.earlyKiB) / 4;
  PrintRow(Format("memory: peak resident, %ld / %ld frames", kLateFrames, kEarlyFrames),
           Format("%ld KiB", watch.lateKiB), Format("%ld KiB", watch.earlyKiB),
           double(watch.lateKiB) / double(watch.earlyKiB));
  PrintNote(Format("VmHWM of the intro's own loop in Xvfb; grew by %ld KiB (%ld pages of 4 KiB)",
                   watch.lateKiB - watch.earlyKiB, pages));
  PrintNote(Format("at 1,000 / 5,000 / 10,000 frames: %ld / %ld / %ld KiB", watch.checkpointKiB[0],
                   watch.checkpointKiB[1], watch.checkpointKiB[2]));
  return 0;
}

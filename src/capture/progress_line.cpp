// progress_line.cpp -- a carriage-return line on standard error, silent when it is not a
// terminal (a log file should not fill with hundreds of overwritten lines).
#include "capture/progress_line.h"

#include <unistd.h>

#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kShowEvery = std::chrono::milliseconds(250);

void Show(const ProgressLine& line, int64_t done, Clock::time_point now) {
  double seconds = std::chrono::duration<double>(now - line.started).count();
  double fps = seconds > 0 ? double(done) / seconds : 0;
  long long left = fps > 0 ? (long long)(double(line.total - done) / fps + 0.5) : 0;
  std::fprintf(stderr, "\rkeldrovan-capture: frame %lld of %lld, %.1f fps, %lld:%02lld left  ",
               (long long)done, (long long)line.total, fps, left / 60, left % 60);
  std::fflush(stderr);
}

}  // namespace

void StartProgress(ProgressLine* line, int64_t total) {
  line->enabled = isatty(STDERR_FILENO) == 1;
  line->total = total;
  line->started = Clock::now();
  line->lastShown = line->started;
}

void UpdateProgress(ProgressLine* line, int64_t done) {
  if (!line->enabled) return;
  Clock::time_point now = Clock::now();
  if (now - line->lastShown < kShowEvery) return;
  line->lastShown = now;
  Show(*line, done, now);
}

void FinishProgress(ProgressLine* line, int64_t done) {
  if (!line->enabled) return;
  Show(*line, done, Clock::now());
  std::fputc('\n', stderr);
}

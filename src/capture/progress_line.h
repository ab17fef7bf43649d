// progress_line.h -- one line on the terminal that keeps saying how far the capture is.
#pragma once

#include <chrono>
#include <cstdint>

struct ProgressLine {
  bool enabled = false;  // only when standard error is a terminal
  int64_t total = 0;
  std::chrono::steady_clock::time_point started{};
  std::chrono::steady_clock::time_point lastShown{};
};

void StartProgress(ProgressLine* line, int64_t total);

// Shows "frames done of total, frames per second, time left", at most a few times a second.
void UpdateProgress(ProgressLine* line, int64_t done);

// Shows the final count and ends the line.
void FinishProgress(ProgressLine* line, int64_t done);

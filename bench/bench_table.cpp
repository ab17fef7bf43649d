// bench_table.cpp -- fixed-width rows, so the programs' outputs line up under one header.
#include "bench_table.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>

void PrintRow(const std::string& name, const std::string& measured, const std::string& baseline,
              double ratio) {
  std::printf("%-40s | %-22s | %-34s | %7.2f\n", name.c_str(), measured.c_str(), baseline.c_str(),
              ratio);
  // Piped output is fully buffered, so without the flush finished rows would stay unseen during a
  // long run.
  std::fflush(stdout);
}

void PrintNote(const std::string& text) {
  std::printf("    %s\n", text.c_str());
  std::fflush(stdout);
}

// Text beyond 511 characters is cut off; vsnprintf still terminates it.
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Takes a copy because nth_element reorders the values.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  double upper = values[middle];
  if (values.size() % 2 != 0) return upper;
  // Everything before middle is now no larger than upper, so the largest there is the other
  // central value: {4, 1, 3, 2} gives 3 and 2, hence 2.5.
  double lower = *std::max_element(values.begin(), values.begin() + middle);
  return (lower + upper) / 2;
}

double Now() {
  using Seconds = std::chrono::duration<double>;
  // The steady clock's zero point is arbitrary, so only differences between two calls mean
  // anything.
  return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

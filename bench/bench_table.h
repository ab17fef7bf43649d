// bench_table.h -- the rows every benchmark program prints into the one table of ./benchmark, and
// small statistics they share.
#pragma once

#include <string>
#include <vector>

// One line of the table: what was measured, its figure, the baseline's figure and their ratio
// (measured over baseline, so a cost above its floor reads as more than 1).
void PrintRow(const std::string& name, const std::string& measured, const std::string& baseline,
              double ratio);

// A note under the table, indented, saying how a figure was taken.
void PrintNote(const std::string& text);

// printf into a string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The middle value (the mean of the two middle ones for an even count); 0 for none.
double Median(std::vector<double> values);

// Seconds on the monotonic clock, for differences.
double Now();

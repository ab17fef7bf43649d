// capture_fixtures.h -- small intro data made by the tests themselves: TGA pictures and a tiny XM
// module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One channel's pattern: a note per row (0 = none, 1 = C-0 ... 96 = B-7).
struct TestPattern {
  std::vector<uint8_t> notes;
};

struct TestModule {
  std::vector<TestPattern> patterns;
  std::vector<uint8_t> orders;  // pattern numbers in playing order
  uint16_t restart = 0;         // order to go back to at the end
  uint16_t speed = 6;           // ticks per row
  uint16_t bpm = 125;           // 125 BPM at 44100 Hz is 882 samples per tick
};

// The XM file of a one-channel module with one looped square-wave instrument.
std::vector<uint8_t> MakeXm(const TestModule& module);

// A 32-row pattern with a note every second row: 3.84 s at speed 6 and 125 BPM.
TestModule MelodyModule();

// Writes an uncompressed true-colour TGA (bottom row first) with a picture computed from x, y.
bool WriteTga(const std::string& path, int width, int height, int bits,
              uint32_t (*rgbaAt)(int x, int y));

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);

// The intro's four data files, small but complete, into a folder.
bool WriteIntroData(const std::string& folder);

// capture_fixtures.h -- small intro data made by the tests themselves: TGA pictures, a tiny XM
// module, and a private folder to hold them and the capture's output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A private folder under the system temp directory, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Names in the folder, "." and ".." left out, sorted.
  std::vector<std::string> List() const;

 private:
  std::string path_;
};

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

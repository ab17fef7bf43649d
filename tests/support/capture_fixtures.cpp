// capture_fixtures.cpp -- byte-level writers for the two file formats the intro reads.
#include "support/capture_fixtures.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

void RemoveTree(const std::string& path) {
  if (DIR* folder = opendir(path.c_str())) {
    while (dirent* entry = readdir(folder)) {
      if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
      RemoveTree(path + "/" + entry->d_name);
    }
    closedir(folder);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

void Put16(std::vector<uint8_t>* out, uint32_t value) {
  out->push_back(uint8_t(value));
  out->push_back(uint8_t(value >> 8));
}

void Put32(std::vector<uint8_t>* out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

void PutText(std::vector<uint8_t>* out, const char* text, size_t size) {
  size_t length = std::min(std::strlen(text), size);
  out->insert(out->end(), text, text + length);
  out->insert(out->end(), size - length, uint8_t(0));
}

void PutZeros(std::vector<uint8_t>* out, size_t count) {
  out->insert(out->end(), count, 0);
}

void PutHeader(std::vector<uint8_t>* out, const TestModule& module) {
  PutText(out, "Extended Module: ", 17);
  PutText(out, "capture test", 20);
  out->push_back(0x1A);
  PutText(out, "keldrovan tests", 20);
  Put16(out, 0x0104);
  Put32(out, 276);  // header size, counted from this field
  Put16(out, uint32_t(module.orders.size()));
  Put16(out, module.restart);
  Put16(out, 1);  // channels
  Put16(out, uint32_t(module.patterns.size()));
  Put16(out, 1);  // instruments
  Put16(out, 1);  // linear frequency table
  Put16(out, module.speed);
  Put16(out, module.bpm);
  std::vector<uint8_t> table(256, 0);
  std::copy(module.orders.begin(), module.orders.end(), table.begin());
  out->insert(out->end(), table.begin(), table.end());
}

// Unpacked cells: note, instrument, volume column, effect, parameter.
void PutPattern(std::vector<uint8_t>* out, const TestPattern& pattern) {
  Put32(out, 9);
  out->push_back(0);  // packing type
  Put16(out, uint32_t(pattern.notes.size()));
  Put16(out, uint32_t(pattern.notes.size() * 5));
  for (uint8_t note : pattern.notes) {
    out->push_back(note);
    out->push_back(note ? 1 : 0);
    PutZeros(out, 3);
  }
}

// One instrument with one 8-bit sample: a looped square wave of 32 samples, delta coded.
void PutInstrument(std::vector<uint8_t>* out) {
  Put32(out, 263);
  PutText(out, "square", 22);
  out->push_back(0);
  Put16(out, 1);                // samples
  Put32(out, 40);               // sample header size
  PutZeros(out, 96 + 48 + 48);  // key map (all sample 0), volume and panning envelopes
  PutZeros(out, 8 + 2 + 4);     // envelope counts and points, types, vibrato
  Put16(out, 0);                // fadeout
  PutZeros(out, 22);
  constexpr int kLength = 32;
  Put32(out, kLength);
  Put32(out, 0);        // loop start
  Put32(out, kLength);  // loop length
  out->push_back(48);   // volume
  out->push_back(0);    // finetune
  out->push_back(1);    // forward loop, 8-bit
  out->push_back(128);  // panning
  out->push_back(0);    // relative note
  out->push_back(0);
  PutText(out, "square", 22);
  int8_t previous = 0;
  for (int i = 0; i < kLength; ++i) {
    int8_t value = i < kLength / 2 ? 80 : -80;
    out->push_back(uint8_t(int8_t(value - previous)));
    previous = value;
  }
}

uint32_t FontPixel(int x, int y) {
  // Each 16x16 cell its own pattern, with alpha so the faint copies blend visibly.
  int cell = x / 16;
  bool on = ((x % 16) * (cell + 3) + y * 5) % 7 < 3;
  return on ? 0xFFFFFFFFu : (0x40000000u | uint32_t(cell * 4) << 16);
}

uint32_t LogoPixel(int x, int y) {
  return 0xFF000000u | uint32_t(x * 2) << 16 | uint32_t(y * 4) << 8 | 0x40;
}

uint32_t CreditsPixel(int x, int y) {
  return uint32_t((x + y) * 2 & 0xFF) << 24 | 0x00FFC000u | uint32_t(x * 3 & 0xFF);
}

}  // namespace

ScratchDir::ScratchDir() {
  char name[] = "/tmp/keldrovan-capture-test.XXXXXX";
  if (mkdtemp(name)) path_ = name;
}

ScratchDir::~ScratchDir() {
  if (!path_.empty()) RemoveTree(path_);
}

std::vector<std::string> ScratchDir::List() const {
  std::vector<std::string> names;
  if (DIR* folder = opendir(path_.c_str())) {
    while (dirent* entry = readdir(folder))
      if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, ".."))
        names.push_back(entry->d_name);
    closedir(folder);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> MakeXm(const TestModule& module) {
  std::vector<uint8_t> out;
  PutHeader(&out, module);
  for (const TestPattern& pattern : module.patterns) PutPattern(&out, pattern);
  PutInstrument(&out);
  return out;
}

TestModule MelodyModule() {
  TestPattern melody;
  constexpr uint8_t kTune[] = {49, 53, 56, 61, 56, 53, 51, 54, 58, 63, 58, 54, 44, 49, 52, 56};
  for (uint8_t note : kTune) melody.notes.insert(melody.notes.end(), {note, 0});
  return TestModule{{melody}, {0}, 0, 6, 125};
}

bool WriteTga(const std::string& path, int width, int height, int bits,
              uint32_t (*rgbaAt)(int x, int y)) {
  std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Put16(&out, uint32_t(width));
  Put16(&out, uint32_t(height));
  out.push_back(uint8_t(bits));
  out.push_back(bits == 32 ? 8 : 0);
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      uint32_t rgba = rgbaAt(x, y);  // 0xAARRGGBB
      out.insert(out.end(), {uint8_t(rgba), uint8_t(rgba >> 8), uint8_t(rgba >> 16)});
      if (bits == 32) out.push_back(uint8_t(rgba >> 24));
    }
  }
  return WriteFile(path, out);
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(file);
  return bytes;
}

bool WriteIntroData(const std::string& folder) {
  return WriteTga(folder + "/font.tga", 832, 16, 32, FontPixel) &&
         WriteTga(folder + "/logo.tga", 201, 60, 24, LogoPixel) &&
         WriteTga(folder + "/credz.tga", 120, 80, 32, CreditsPixel) &&
         WriteFile(folder + "/music.xm", MakeXm(MelodyModule()));
}

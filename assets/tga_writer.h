// tga_writer.h -- writes pictures as uncompressed true-colour TGA files, the form the intro reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An RGBA picture, rows top first, four bytes per pixel. Every picture the generator makes is
// painted into one of these and only converted to the file's layout when written.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  Picture(int w, int h) : width(w), height(h), rgba(size_t(w) * h * 4, 0) {}
  uint8_t* At(int x, int y) { return &rgba[(size_t(y) * width + x) * 4]; }
  const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// The fields of the 18-byte header that a reader looks at; the colour map's fields and the
// origin stay zero. The tests write damaged and unusual files with it too.
struct TgaHeader {
  uint8_t idLength = 0;
  uint8_t colourMapType = 0;
  uint8_t imageType = 2;  // 2 uncompressed true colour, 3 uncompressed grey
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t bitsPerPixel = 24;
  uint8_t descriptor = 0;  // the count of alpha bits; origin bits 0: bottom row first
};
std::vector<uint8_t> EncodeTgaHeader(const TgaHeader& header);

// Encodes a type-2 TGA: 18-byte header, then blue-green-red(-alpha) pixels stored bottom row
// first. bitsPerPixel is 24 (alpha dropped) or 32.
std::vector<uint8_t> EncodeTga(const Picture& picture, int bitsPerPixel);

// Writes bytes to path in one go; false when the file cannot be written completely.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

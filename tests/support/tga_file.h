// tga_file.h -- small TGA files made by the tests themselves.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The 18-byte header with the given fields (all others zero), followed by `body`.
inline std::vector<uint8_t> TgaFile(uint8_t type, uint16_t width, uint16_t height, uint8_t depth,
                                    const std::vector<uint8_t>& body = {},
                                    uint8_t colourMapType = 0, uint8_t idLength = 0) {
  std::vector<uint8_t> file(18 + body.size(), 0);
  file[0] = idLength;
  file[1] = colourMapType;
  file[2] = type;
  file[12] = uint8_t(width);
  file[13] = uint8_t(width >> 8);
  file[14] = uint8_t(height);
  file[15] = uint8_t(height >> 8);
  file[16] = depth;
  std::copy(body.begin(), body.end(), file.begin() + 18);
  return file;
}

// A true-colour file from RGB (depth 24) or RGBA (depth 32) pixels given top row first: written
// bottom row first with blue and red swapped, the way TGA stores them.
inline std::vector<uint8_t> TrueColourTga(uint16_t width, uint16_t height, uint8_t depth,
                                          const std::vector<uint8_t>& topFirst) {
  size_t bytesPerPixel = depth / 8, rowBytes = width * bytesPerPixel;
  std::vector<uint8_t> body;
  for (size_t row = height; row-- > 0;) {
    for (size_t x = 0; x < width; ++x) {
      const uint8_t* p = &topFirst[row * rowBytes + x * bytesPerPixel];
      body.insert(body.end(), {p[2], p[1], p[0]});
      if (bytesPerPixel == 4) body.push_back(p[3]);
    }
  }
  return TgaFile(2, width, height, depth, body);
}

inline std::vector<uint8_t> GreyTga(uint16_t width, uint16_t height,
                                    const std::vector<uint8_t>& bytes) {
  return TgaFile(3, width, height, 8, bytes);
}

inline bool WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

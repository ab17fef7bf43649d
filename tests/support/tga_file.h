// tga_file.h -- small TGA files made by the tests themselves, with the asset generator's own
// encoder: well-formed pictures as the generator writes them, and headers of any field values
// (damaged, unusual or refused files) with a body of the test's choosing.
#pragma once

#include <cstdint>
#include <vector>

#include "tga_writer.h"

// The 18-byte header with the given fields (all others zero), followed by `body`.
inline std::vector<uint8_t> TgaFile(uint8_t type, uint16_t width, uint16_t height, uint8_t depth,
                                    const std::vector<uint8_t>& body = {},
                                    uint8_t colourMapType = 0, uint8_t idLength = 0) {
  TgaHeader header;
  header.idLength = idLength;
  header.colourMapType = colourMapType;
  header.imageType = type;
  header.width = width;
  header.height = height;
  header.bitsPerPixel = depth;
  std::vector<uint8_t> file = EncodeTgaHeader(header);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// A true-colour file from RGB (depth 24) or RGBA (depth 32) pixels given top row first, as the
// generator writes its pictures.
inline std::vector<uint8_t> TrueColourTga(uint16_t width, uint16_t height, uint8_t depth,
                                          const std::vector<uint8_t>& topFirst) {
  Picture picture(width, height);
  size_t bytesPerPixel = depth / 8;
  for (size_t i = 0; i < size_t(width) * height; ++i) {
    uint8_t* rgba = &picture.rgba[i * 4];
    for (size_t c = 0; c < bytesPerPixel; ++c) rgba[c] = topFirst[i * bytesPerPixel + c];
  }
  return EncodeTga(picture, depth);
}

inline std::vector<uint8_t> GreyTga(uint16_t width, uint16_t height,
                                    const std::vector<uint8_t>& bytes) {
  return TgaFile(3, width, height, 8, bytes);
}

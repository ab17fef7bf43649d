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

// A picture as image editors write it (crack-attack's pictures, GIMP with its top-left origin):
// an image ID of `idLength` bytes after the header, and the rows stored top first (bit 5 of
// the descriptor). Depth 24 or 32, blue-green-red(-alpha) as in any type-2 file.
inline std::vector<uint8_t> EditorShapedTga(const Picture& picture, uint8_t depth,
                                            uint8_t idLength = 42) {
  TgaHeader header;
  header.idLength = idLength;
  header.width = uint16_t(picture.width);
  header.height = uint16_t(picture.height);
  header.bitsPerPixel = depth;
  header.descriptor = uint8_t(0x20 | (depth == 32 ? 8 : 0));
  std::vector<uint8_t> file = EncodeTgaHeader(header);
  for (uint8_t i = 0; i < idLength; ++i) file.push_back(uint8_t('A' + i % 26));
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* rgba = picture.At(x, y);
      file.insert(file.end(), {rgba[2], rgba[1], rgba[0]});
      if (depth == 32) file.push_back(rgba[3]);
    }
  }
  return file;
}

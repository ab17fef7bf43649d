// xm_file.h -- modules made by the tests themselves: extended modules whose header counts lie at
// or beyond the format's limits, made small (empty patterns take nine bytes each).
#pragma once

#include <cstdint>
#include <vector>

#include "xm_writer.h"

// Sets a 16-bit field of the song header (64 orders, 68 channels, 70 patterns, 72 instruments).
inline void SetXmField(std::vector<uint8_t>* xm, size_t offset, uint16_t value) {
  (*xm)[offset] = uint8_t(value);
  (*xm)[offset + 1] = uint8_t(value >> 8);
}

// A module of `patterns` empty patterns of `rows` rows on `channels` channels and no
// instruments: each pattern is its 9-byte header with no packed data, which the format reads
// as all rows empty. 65535 patterns of 256 rows on 32 channels take 590 KB of file.
inline std::vector<uint8_t> EmptyPatternsXm(uint16_t patterns, uint16_t rows, uint16_t channels) {
  XmModule module;
  module.name = "empty patterns";
  module.channels = channels;
  module.orders = {0};
  std::vector<uint8_t> xm = EncodeXm(module);
  SetXmField(&xm, 70, patterns);
  SetXmField(&xm, 72, 0);
  const uint8_t header[9] = {9, 0, 0, 0, 0, uint8_t(rows), uint8_t(rows >> 8), 0, 0};
  for (uint32_t i = 0; i < patterns; ++i) xm.insert(xm.end(), header, header + 9);
  return xm;
}

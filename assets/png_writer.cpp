// png_writer.cpp -- PNG: signature, IHDR, one IDAT holding a zlib stream of stored deflate
// blocks over the filtered rows (filter 0 on every row), IEND.
#include "png_writer.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

uint32_t Crc32(const uint8_t* data, size_t size) {
  static const std::array<uint32_t, 256> table = MakeCrcTable();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uint32_t Adler32(const Bytes& data) {
  uint32_t a = 1, b = 0;
  for (uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

void PutBe32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// A chunk: length, type, data, and the CRC over type and data.
void PutChunk(Bytes& out, const char* type, const Bytes& data) {
  PutBe32(out, uint32_t(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBe32(out, Crc32(out.data() + start, out.size() - start));
}

// Every row after a filter-type byte of 0 (none).
Bytes FilteredRows(const Picture& picture) {
  Bytes rows;
  size_t rowBytes = size_t(picture.width) * 4;
  rows.reserve((rowBytes + 1) * size_t(picture.height));
  for (int y = 0; y < picture.height; ++y) {
    rows.push_back(0);
    rows.insert(rows.end(), picture.At(0, y), picture.At(0, y) + rowBytes);
  }
  return rows;
}

// zlib header, stored blocks of at most 65535 bytes (the last one flagged), Adler-32.
Bytes StoredZlib(const Bytes& data) {
  Bytes out = {0x78, 0x01};
  size_t at = 0;
  do {
    size_t n = std::min<size_t>(data.size() - at, 65535);
    bool last = at + n == data.size();
    out.push_back(last ? 1 : 0);
    out.push_back(uint8_t(n)), out.push_back(uint8_t(n >> 8));
    out.push_back(uint8_t(~n)), out.push_back(uint8_t(~n >> 8));
    out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + n));
    at += n;
  } while (at < data.size());
  PutBe32(out, Adler32(data));
  return out;
}

}  // namespace

std::vector<uint8_t> EncodePng(const Picture& picture) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  PutBe32(header, uint32_t(picture.width));
  PutBe32(header, uint32_t(picture.height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, filter 0, no interlace
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", StoredZlib(FilteredRows(picture)));
  PutChunk(png, "IEND", {});
  return png;
}

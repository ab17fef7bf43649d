// tga_writer.cpp -- TGA encoding and whole-file output for the asset generator.
#include "tga_writer.h"

#include <cstdio>

namespace {

// Low byte first whatever the host's byte order: 800 (0x0320) goes out as 0x20, 0x03. Bits above
// the sixteenth are dropped.
void PutLe16(std::vector<uint8_t>& out, int value) {
  out.push_back(uint8_t(value & 0xFF));
  out.push_back(uint8_t((value >> 8) & 0xFF));
}

}  // namespace

std::vector<uint8_t> EncodeTgaHeader(const TgaHeader& header) {
  std::vector<uint8_t> out;
  out.push_back(header.idLength);
  out.push_back(header.colourMapType);
  out.push_back(header.imageType);
  for (int i = 0; i < 5; ++i) out.push_back(0);  // colour-map first entry, length, entry size
  PutLe16(out, 0);                               // x origin
  PutLe16(out, 0);                               // y origin
  PutLe16(out, header.width);
  PutLe16(out, header.height);
  out.push_back(header.bitsPerPixel);
  out.push_back(header.descriptor);
  return out;
}

std::vector<uint8_t> EncodeTga(const Picture& picture, int bitsPerPixel) {
  TgaHeader header;
  header.width = uint16_t(picture.width);
  header.height = uint16_t(picture.height);
  header.bitsPerPixel = uint8_t(bitsPerPixel);
  header.descriptor = bitsPerPixel == 32 ? 8 : 0;
  std::vector<uint8_t> out = EncodeTgaHeader(header);
  // Sized once for header and pixels: 256 x 64 at 32 bits needs 18 + 65536 bytes.
  out.reserve(out.size() + size_t(picture.width) * picture.height * (bitsPerPixel / 8));
  // Picture keeps its top row first, while zero origin bits in the descriptor promise the bottom
  // row first. Counting y down keeps the two in step; counting up would show the image upside
  // down.
  for (int y = picture.height - 1; y >= 0; --y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* p = picture.At(x, y);
      out.push_back(p[2]);
      out.push_back(p[1]);
      out.push_back(p[0]);
      if (bitsPerPixel == 32) out.push_back(p[3]);
    }
  }
  return out;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose flushes what is still buffered, so a full disk may only show here. It stands left of
  // the && so that the file is closed even after a short write.
  return std::fclose(file) == 0 && written;
}

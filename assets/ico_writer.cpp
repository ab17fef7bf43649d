// ico_writer.cpp -- an icon file: a 6-byte header, a 16-byte entry per picture (size, depth,
// length and offset of its data), then each picture's data.
#include "ico_writer.h"

#include "png_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kHeaderSize = 6;
constexpr size_t kEntrySize = 16;
constexpr uint32_t kBitmapHeaderSize = 40;

void PutLe16(Bytes& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void PutLe32(Bytes& out, uint32_t v) {
  PutLe16(out, v & 0xFFFF);
  PutLe16(out, v >> 16);
}

// The mask's rows are padded to whole 32-bit words.
size_t MaskRowBytes(int width) {
  return size_t((width + 31) / 32) * 4;
}

// A bitmap as icons hold it: the header gives twice the height (colours and mask stacked), the
// colours follow as blue-green-red-alpha bottom row first, then the mask, set where the
// picture is fully transparent.
Bytes EncodeIconBitmap(const Picture& picture) {
  Bytes out;
  size_t maskRow = MaskRowBytes(picture.width);
  uint32_t imageSize =
      uint32_t(size_t(picture.width) * picture.height * 4 + maskRow * picture.height);
  PutLe32(out, kBitmapHeaderSize);
  PutLe32(out, uint32_t(picture.width));
  PutLe32(out, uint32_t(picture.height * 2));
  PutLe16(out, 1);   // planes
  PutLe16(out, 32);  // bits per pixel
  PutLe32(out, 0);   // uncompressed
  PutLe32(out, imageSize);
  for (int i = 0; i < 4; ++i) PutLe32(out, 0);  // resolution and palette: unused
  for (int y = picture.height - 1; y >= 0; --y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* p = picture.At(x, y);
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  for (int y = picture.height - 1; y >= 0; --y) {
    Bytes row(maskRow, 0);
    for (int x = 0; x < picture.width; ++x)
      if (picture.At(x, y)[3] == 0) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

Bytes EncodeEntryData(const Picture& picture) {
  return picture.width >= 256 ? EncodePng(picture) : EncodeIconBitmap(picture);
}

}  // namespace

std::vector<uint8_t> EncodeIco(const std::vector<Picture>& pictures) {
  std::vector<Bytes> images;
  for (const Picture& picture : pictures) images.push_back(EncodeEntryData(picture));
  Bytes out;
  PutLe16(out, 0);  // reserved
  PutLe16(out, 1);  // an icon, not a cursor
  PutLe16(out, uint32_t(pictures.size()));
  size_t offset = kHeaderSize + kEntrySize * pictures.size();
  for (size_t i = 0; i < pictures.size(); ++i) {
    // A side of 256 is written as 0: the field is one byte.
    out.push_back(uint8_t(pictures[i].width & 0xFF));
    out.push_back(uint8_t(pictures[i].height & 0xFF));
    out.push_back(0);  // no palette
    out.push_back(0);  // reserved
    PutLe16(out, 1);   // planes
    PutLe16(out, 32);  // bits per pixel
    PutLe32(out, uint32_t(images[i].size()));
    PutLe32(out, uint32_t(offset));
    offset += images[i].size();
  }
  for (const Bytes& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

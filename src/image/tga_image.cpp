// tga_image.cpp -- reads uncompressed true-colour and grey TGA files.
//
// The header is read field by field; the pixel data goes into the buffer with a single block
// read and is then put in order in place. Bytes the file lacks are filled so that the result is
// what a byte-by-byte reader gives: 255 (the low byte of EOF) for true colour, zero for grey.
#include "image/tga_image.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr uint8_t kTypeTrueColour = 2;
constexpr uint8_t kTypeGrey = 3;
constexpr uint8_t kMissingTrueColourByte = 0xFF;
constexpr uint8_t kMissingGreyByte = 0;

// The fields of the 18-byte header that decide how the pixels are read.
struct TgaHeader {
  uint8_t colourMapType;
  uint8_t imageType;
  uint16_t width;
  uint16_t height;
  uint8_t depth;
};

// A read past the end gives EOF, whose low byte 255 is what the byte then holds.
uint8_t ReadByte(std::FILE* file) {
  return uint8_t(std::fgetc(file));
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Only the text after the last dot counts, so a dot in a directory name does not help.
bool HasTgaExtension(const char* path) {
  const char* dot = std::strrchr(path, '.');
  if (!dot) return false;
  const char* extension = dot + 1;
  const char kTga[] = "tga";
  for (int i = 0; i < 4; ++i) {
    if (AsciiLower(extension[i]) != kTga[i]) return false;
  }
  return true;
}

TgaHeader ReadHeader(std::FILE* file) {
  TgaHeader header;
  ReadByte(file);  // ID length: files are expected to have none, so nothing is skipped
  header.colourMapType = ReadByte(file);
  header.imageType = ReadByte(file);
  TgaImage::ReadLe16(file);  // first colour-map entry
  TgaImage::ReadLe16(file);  // colour-map length
  ReadByte(file);            // colour-map entry size
  TgaImage::ReadLe16(file);  // x origin
  TgaImage::ReadLe16(file);  // y origin
  header.width = TgaImage::ReadLe16(file);
  header.height = TgaImage::ReadLe16(file);
  header.depth = ReadByte(file);
  ReadByte(file);  // descriptor: its origin bits are not honoured
  return header;
}

// True colour needs three or four bytes per pixel; grey is kept as stored at any valid depth.
bool IsReadable(const TgaHeader& header) {
  if (header.colourMapType != 0) return false;
  if (header.depth != 8 && header.depth != 24 && header.depth != 32) return false;
  if (header.imageType == kTypeTrueColour) return header.depth != 8;
  return header.imageType == kTypeGrey;
}

// The buffer size, or false when it does not fit in 32 bits (and so is never allocated short).
bool ByteSize(const TgaHeader& header, size_t* size) {
  uint64_t bytes = uint64_t(header.width) * header.height * (header.depth / 8);
  if (bytes > UINT32_MAX || bytes > SIZE_MAX) return false;
  *size = size_t(bytes);
  return true;
}

// Swaps the bottom-up file rows into top-first order while turning BGR(A) into RGB(A): one
// pass that touches every pixel once.
void SwapRowsToRgb(uint8_t* top, uint8_t* bottom, uint32_t width, uint32_t bytesPerPixel) {
  for (uint32_t i = 0; i < width; ++i, top += bytesPerPixel, bottom += bytesPerPixel) {
    uint8_t b = top[0], g = top[1], r = top[2];
    top[0] = bottom[2];
    top[1] = bottom[1];
    top[2] = bottom[0];
    bottom[0] = r;
    bottom[1] = g;
    bottom[2] = b;
    if (bytesPerPixel == 4) std::swap(top[3], bottom[3]);
  }
}

void RowToRgb(uint8_t* row, uint32_t width, uint32_t bytesPerPixel) {
  for (uint32_t i = 0; i < width; ++i, row += bytesPerPixel) std::swap(row[0], row[2]);
}

void FlipToTopFirstRgb(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
  size_t rowBytes = size_t(width) * bytesPerPixel;
  uint8_t* top = pixels;
  uint8_t* bottom = pixels + (height - 1) * rowBytes;
  for (; top < bottom; top += rowBytes, bottom -= rowBytes)
    SwapRowsToRgb(top, bottom, width, bytesPerPixel);
  if (top == bottom) RowToRgb(top, width, bytesPerPixel);
}

// Reads the pixel block that follows the header into a new buffer in the record's layout.
// An empty image gets no buffer.
bool ReadPixels(std::FILE* file, const TgaHeader& header, uint8_t** decoded) {
  size_t size = 0;
  if (!ByteSize(header, &size)) return false;
  *decoded = nullptr;
  if (size == 0) return true;
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size));
  if (!buffer) return false;

  size_t got = std::fread(buffer, 1, size, file);
  bool trueColour = header.imageType == kTypeTrueColour;
  if (got < size)
    std::memset(buffer + got, trueColour ? kMissingTrueColourByte : kMissingGreyByte, size - got);
  if (trueColour) FlipToTopFirstRgb(buffer, header.width, header.height, header.depth / 8);
  *decoded = buffer;
  return true;
}

}  // namespace

TgaImage::~TgaImage() {
  std::free(pixels);
}

uint16_t TgaImage::ReadLe16(std::FILE* file) {
  uint16_t low = ReadByte(file);
  uint16_t high = ReadByte(file);
  return uint16_t(low | high << 8);
}

bool TgaImage::LoadFromFile(const char* path) {
  return HasTgaExtension(path) && ReadTga(path);
}

// A directory opens on some systems but reads nothing: its header is all 255 and is refused.
bool TgaImage::ReadTga(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  TgaHeader header = ReadHeader(file);
  uint8_t* decoded = nullptr;
  bool read = IsReadable(header) && ReadPixels(file, header, &decoded);
  std::fclose(file);
  if (!read) return false;

  std::free(pixels);
  pixels = decoded;
  width = header.width;
  height = header.height;
  bitsPerPixel = header.depth;
  return true;
}

// tga_image.cpp -- reads uncompressed true-colour and grey TGA files.
//
// The header is read field by field; the pixels are read in blocks (a row of true colour, all of
// a grey image) straight into the buffer and put in order there. Bytes the file lacks are filled
// so that the result is what a byte-by-byte reader gives: 255 (the low byte of EOF) for true
// colour, zero for grey.
#include "image/tga_image.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr uint8_t kTypeTrueColour = 2;
constexpr uint8_t kTypeGrey = 3;
constexpr uint8_t kMissingTrueColourByte = 0xFF;
constexpr uint8_t kMissingGreyByte = 0;

// Rows are read one by one into their places; through a stream buffer of this size that costs a
// read call per 64 KiB rather than one per 4 KiB (the C library's default here).
constexpr size_t kStreamBufferSize = 64 * 1024;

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

// Turns two BGRA pixels held in one 64-bit word into RGBA: bytes 0 and 2 of each pixel trade
// places, in whichever order the machine keeps the bytes of a word.
uint64_t SwapRedBlue(uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kMoved = 0x000000FF000000FFull;
    return (v & ~(kMoved | kMoved << 16)) | ((v >> 16) & kMoved) | ((v & kMoved) << 16);
  } else {
    constexpr uint64_t kMoved = 0x0000FF000000FF00ull;
    return (v & ~(kMoved | kMoved << 16)) | ((v >> 16) & kMoved) | ((v & kMoved) << 16);
  }
}

// BGR(A) to RGB(A) in place. Four-byte pixels go two at a time through a word.
void RowToRgb(uint8_t* row, uint32_t width, uint32_t bytesPerPixel) {
  uint32_t i = 0;
  if (bytesPerPixel == 4) {
    for (; i + 2 <= width; i += 2, row += 8) {
      uint64_t pair;
      std::memcpy(&pair, row, 8);
      pair = SwapRedBlue(pair);
      std::memcpy(row, &pair, 8);
    }
  }
  for (; i < width; ++i, row += bytesPerPixel) std::swap(row[0], row[2]);
}

// The file stores rows bottom first: each file row is read straight into its place counted from
// the bottom of the buffer and turned into RGB(A) while it is still in the cache. Where the file
// ends early the rest of the buffer reads as 255.
void ReadTrueColour(std::FILE* file, uint8_t* pixels, uint32_t width, uint32_t height,
                    uint32_t bytesPerPixel) {
  size_t rowBytes = size_t(width) * bytesPerPixel;
  for (uint32_t row = height; row-- > 0;) {
    uint8_t* dest = pixels + row * rowBytes;
    size_t got = std::fread(dest, 1, rowBytes, file);
    if (got < rowBytes) std::memset(dest + got, kMissingTrueColourByte, rowBytes - got);
    RowToRgb(dest, width, bytesPerPixel);
    if (got < rowBytes) {
      std::memset(pixels, kMissingTrueColourByte, row * rowBytes);
      return;
    }
  }
}

// Grey is kept exactly as stored, in one block; bytes the file lacks are zero.
void ReadGrey(std::FILE* file, uint8_t* pixels, size_t size) {
  size_t got = std::fread(pixels, 1, size, file);
  if (got < size) std::memset(pixels + got, kMissingGreyByte, size - got);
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

  if (header.imageType == kTypeTrueColour) {
    ReadTrueColour(file, buffer, header.width, header.height, header.depth / 8);
  } else {
    ReadGrey(file, buffer, size);
  }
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
  char streamBuffer[kStreamBufferSize];
  std::setvbuf(file, streamBuffer, _IOFBF, sizeof streamBuffer);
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

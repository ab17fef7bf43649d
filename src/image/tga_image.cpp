// tga_image.cpp -- reads uncompressed true-colour and grey TGA files.
//
// The header is read field by field; the pixels in one block, straight into the buffer (a read
// that large goes from the system into the buffer with no copy in between). True colour is then
// put in order in place: rows trade places top for bottom, red and blue traded on the way. Bytes
// the file lacks are filled so that the result is what a byte-by-byte reader gives: 255 (the low
// byte of EOF) for true colour, zero for grey.
#include "image/tga_image.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "platform/data_file.h"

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

// BGRA to RGBA, two pixels at a time through a word. `to` may be `from`: every pixel is read
// before it is written.
void CopyRowBgra(uint8_t* to, const uint8_t* from, uint32_t width) {
  uint32_t i = 0;
  for (; i + 2 <= width; i += 2, from += 8, to += 8) {
    uint64_t pair;
    std::memcpy(&pair, from, 8);
    pair = SwapRedBlue(pair);
    std::memcpy(to, &pair, 8);
  }
  if (i < width) {
    uint8_t blue = from[0], red = from[2];
    to[0] = red, to[1] = from[1], to[2] = blue, to[3] = from[3];
  }
}

// Four BGR pixels (12 bytes, as three little-endian words) turned into RGB: each output byte is
// picked from where the pixel order puts it.
void FourPixelsBgrToRgb(uint8_t* to, const uint8_t* from) {
  uint32_t w0, w1, w2;
  std::memcpy(&w0, from, 4);
  std::memcpy(&w1, from + 4, 4);
  std::memcpy(&w2, from + 8, 4);
  // in:  B0 G0 R0 B1 | G1 R1 B2 G2 | R2 B3 G3 R3   out: R0 G0 B0 R1 | G1 B1 R2 G2 | B2 R3 G3 B3
  uint32_t o0 = ((w0 >> 16) & 0xFF) | (w0 & 0xFF00) | ((w0 & 0xFF) << 16) | ((w1 & 0xFF00) << 16);
  uint32_t o1 = (w1 & 0xFF) | ((w0 >> 24) << 8) | ((w2 & 0xFF) << 16) | (w1 & 0xFF000000);
  uint32_t o2 = ((w1 >> 16) & 0xFF) | ((w2 >> 24) << 8) | (w2 & 0xFF0000) | ((w2 & 0xFF00) << 16);
  std::memcpy(to, &o0, 4);
  std::memcpy(to + 4, &o1, 4);
  std::memcpy(to + 8, &o2, 4);
}

// BGR to RGB, four pixels at a time through words where the machine keeps words low byte first.
// `to` may be `from`.
void CopyRowBgr(uint8_t* to, const uint8_t* from, uint32_t width) {
  uint32_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 4 <= width; i += 4, from += 12, to += 12) FourPixelsBgrToRgb(to, from);
  }
  for (; i < width; ++i, from += 3, to += 3) {
    uint8_t blue = from[0], red = from[2];
    to[0] = red, to[1] = from[1], to[2] = blue;
  }
}

void CopyRowToRgb(uint8_t* to, const uint8_t* from, uint32_t width, uint32_t bytesPerPixel) {
  if (bytesPerPixel == 4) {
    CopyRowBgra(to, from, width);
  } else {
    CopyRowBgr(to, from, width);
  }
}

// The file stores rows bottom first. The whole block is read into the buffer as stored, then
// rows trade places top for bottom through one spare row, each turned into RGB(A) on the way;
// a middle row is turned where it lies. Where the file ends early the missing bytes read as 255.
bool ReadTrueColour(std::FILE* file, uint8_t* pixels, uint32_t width, uint32_t height,
                    uint32_t bytesPerPixel) {
  size_t rowBytes = size_t(width) * bytesPerPixel;
  size_t size = rowBytes * height;
  uint8_t* spare = static_cast<uint8_t*>(std::malloc(rowBytes));
  if (!spare) return false;
  size_t got = std::fread(pixels, 1, size, file);
  if (got < size) std::memset(pixels + got, kMissingTrueColourByte, size - got);

  uint32_t top = 0, bottom = height - 1;
  for (; top < bottom; ++top, --bottom) {
    uint8_t* upper = pixels + top * rowBytes;
    uint8_t* lower = pixels + bottom * rowBytes;
    std::memcpy(spare, upper, rowBytes);
    CopyRowToRgb(upper, lower, width, bytesPerPixel);
    CopyRowToRgb(lower, spare, width, bytesPerPixel);
  }
  if (top == bottom)
    CopyRowToRgb(pixels + top * rowBytes, pixels + top * rowBytes, width, bytesPerPixel);
  std::free(spare);
  return true;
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

  if (header.imageType == kTypeGrey) {
    ReadGrey(file, buffer, size);
  } else if (!ReadTrueColour(file, buffer, header.width, header.height, header.depth / 8)) {
    std::free(buffer);
    return false;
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

// Only a regular file is read, and its open never waits: a FIFO or a device in place of a
// picture is refused at once (and named on standard error) instead of holding the start-up.
// The file is then read as far as its header says, up to the size limit above.
bool TgaImage::ReadTga(const char* path) {
  std::FILE* file = OpenDataFileOrSay(path, kNoFileLimit);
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

// tga_image.cpp -- decodes uncompressed true-colour and grey TGA pictures, from a file or from
// bytes in memory.
//
// The 18-byte header is taken whole, then the pixels in one block straight into the buffer (from
// a file, a read that large goes from the system into the buffer with no copy in between). True
// colour is then put in order in place: rows trade places top for bottom, red and blue traded on
// the way. Bytes the source lacks are filled so that the result is what a byte-by-byte reader of
// the file gives: 255 (the low byte of EOF) for true colour and the header, zero for grey.
#include "image/tga_image.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "image/ascii_case.h"
#include "platform/data_file.h"

namespace {

constexpr uint8_t kTypeTrueColour = 2;
constexpr uint8_t kTypeGrey = 3;
constexpr uint8_t kMissingTrueColourByte = 0xFF;
constexpr uint8_t kMissingGreyByte = 0;
constexpr size_t kHeaderBytes = 18;

// The fields of the 18-byte header that decide how the pixels are read.
struct TgaHeader {
  uint8_t colourMapType;
  uint8_t imageType;
  uint16_t width;
  uint16_t height;
  uint8_t depth;
};

// A 16-bit header field: two bytes, low byte first.
uint16_t ReadLe16(const uint8_t* bytes) {
  return uint16_t(bytes[0] | bytes[1] << 8);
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

// The fields that matter, from the 18 header bytes. Byte 0, the ID length, is ignored: files are
// expected to have no ID, so nothing is skipped; the colour-map description (3 to 7), the origin
// (8 to 11) and the descriptor (17, whose origin bits are not honoured) are not used.
TgaHeader ParseHeader(const uint8_t bytes[kHeaderBytes]) {
  TgaHeader header;
  header.colourMapType = bytes[1];
  header.imageType = bytes[2];
  header.width = ReadLe16(bytes + 12);
  header.height = ReadLe16(bytes + 14);
  header.depth = bytes[16];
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

// The file stores rows bottom first. The buffer holds the block as stored (its first `got`
// bytes; the rest the source lacked read as 255); rows then trade places top for bottom through
// one spare row, each turned into RGB(A) on the way; a middle row is turned where it lies.
bool OrderTrueColour(uint8_t* pixels, size_t got, uint32_t width, uint32_t height,
                     uint32_t bytesPerPixel) {
  size_t rowBytes = size_t(width) * bytesPerPixel;
  size_t size = rowBytes * height;
  uint8_t* spare = static_cast<uint8_t*>(std::malloc(rowBytes));
  if (!spare) return false;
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

// Where the pixel block comes from: copied out of memory, or read from an open file.
struct PixelSource {
  const uint8_t* bytes = nullptr;  // in memory: what follows the header
  size_t size = 0;
  std::FILE* file = nullptr;  // or the file, just past its header

  // Fills `to` with up to `want` bytes; how many there were.
  size_t Take(uint8_t* to, size_t want) const {
    if (file) return std::fread(to, 1, want, file);
    size_t got = want < size ? want : size;
    if (got) std::memcpy(to, bytes, got);
    return got;
  }
};

// Takes the pixel block that follows the header into a new buffer in the record's layout. Grey
// is kept exactly as stored, the bytes the source lacks zero. An empty image gets no buffer.
bool TakePixels(const PixelSource& source, const TgaHeader& header, uint8_t** decoded) {
  size_t size = 0;
  if (!IsReadable(header) || !ByteSize(header, &size)) return false;
  *decoded = nullptr;
  if (size == 0) return true;
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size));
  if (!buffer) return false;

  size_t got = source.Take(buffer, size);
  if (header.imageType == kTypeGrey) {
    if (got < size) std::memset(buffer + got, kMissingGreyByte, size - got);
  } else if (!OrderTrueColour(buffer, got, header.width, header.height, header.depth / 8)) {
    std::free(buffer);
    return false;
  }
  *decoded = buffer;
  return true;
}

// The header from the first `got` bytes of the source (the bytes it lacks read as 255), and the
// pixels that follow it in a new buffer.
bool Decode(const uint8_t* first, size_t got, const PixelSource& source, TgaHeader* header,
            uint8_t** decoded) {
  uint8_t bytes[kHeaderBytes];
  std::memset(bytes, kMissingTrueColourByte, kHeaderBytes);
  if (got) std::memcpy(bytes, first, got < kHeaderBytes ? got : kHeaderBytes);
  *header = ParseHeader(bytes);
  return TakePixels(source, *header, decoded);
}

}  // namespace

TgaImage::~TgaImage() {
  std::free(pixels);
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
  uint8_t first[kHeaderBytes];
  size_t got = std::fread(first, 1, kHeaderBytes, file);
  PixelSource source;
  source.file = file;
  TgaHeader header;
  uint8_t* decoded = nullptr;
  bool read = Decode(first, got, source, &header, &decoded);
  std::fclose(file);
  if (read) Replace(decoded, header.width, header.height, header.depth);
  return read;
}

bool TgaImage::LoadFromMemory(const uint8_t* bytes, size_t size) {
  size_t headerSize = size < kHeaderBytes ? size : kHeaderBytes;
  PixelSource source;
  source.bytes = bytes + headerSize;
  source.size = size - headerSize;
  TgaHeader header;
  uint8_t* decoded = nullptr;
  if (!Decode(bytes, headerSize, source, &header, &decoded)) return false;
  Replace(decoded, header.width, header.height, header.depth);
  return true;
}

void TgaImage::Replace(uint8_t* decoded, uint32_t newWidth, uint32_t newHeight, uint32_t bits) {
  std::free(pixels);
  pixels = decoded;
  width = newWidth;
  height = newHeight;
  bitsPerPixel = bits;
}

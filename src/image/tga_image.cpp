// tga_image.cpp -- decodes uncompressed true-colour and grey TGA pictures, from a file or from
// bytes in memory.
//
// The 18-byte header is taken whole, the image ID it announces skipped, then the pixels in one
// block straight into the buffer (from a file, a read that large goes from the system into the
// buffer with no copy in between). True colour is then put in order in place: stored bottom row
// first, rows trade places top for bottom, red and blue traded on the way; stored top row first
// (bit 5 of the descriptor), each row is only turned into RGB(A). Bytes the source lacks are
// filled so that the result is what a byte-by-byte reader of the file gives: 255 (the low byte of
// EOF) for true colour and the header, zero for grey. What a file lacks is bounded, though: a
// header that promises far more pixels than the file holds is refused before anything is
// allocated, so the memory a picture takes follows its file's size.
#include "image/tga_image.h"

#include <bit>
#include <cstdio>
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
// A header lacking only its last byte (the descriptor) is still read; one cut before it is not.
constexpr size_t kShortestHeader = 17;
constexpr uint8_t kTopRowFirst = 0x20;  // descriptor bit 5; bit 4 (right to left) is not used

// The largest side read. GLU scales a picture down to what the driver's textures take, so any
// side up to this is shown; 16384 is the largest texture side Mesa and most current drivers
// offer, and 16384 x 16384 x 4 bytes (1 GiB) bounds what one picture can take.
constexpr uint32_t kMostSide = 16384;
// How many of its pixel bytes a file may lack; they read as a short file's do (above). One row of
// the widest picture at 32 bits: far more than a file cut a few bytes or a row short lacks, and
// far less than the gigabytes a tiny file's header could promise.
constexpr uint64_t kMostMissingBytes = uint64_t(kMostSide) * 4;

// The fields of the 18-byte header that decide how the pixels are read.
struct TgaHeader {
  uint8_t idLength;
  uint8_t colourMapType;
  uint8_t imageType;
  uint16_t width;
  uint16_t height;
  uint8_t depth;
  uint8_t descriptor;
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

// The fields that matter, from the 18 header bytes: the colour-map description (3 to 7) and the
// origin (8 to 11) are not used.
TgaHeader ParseHeader(const uint8_t bytes[kHeaderBytes]) {
  TgaHeader header;
  header.idLength = bytes[0];
  header.colourMapType = bytes[1];
  header.imageType = bytes[2];
  header.width = ReadLe16(bytes + 12);
  header.height = ReadLe16(bytes + 14);
  header.depth = bytes[16];
  header.descriptor = bytes[17];
  return header;
}

// Writes the reason into `failure` (a format and its unsigned numbers) and fails.
template <typename... Numbers>
bool Refuse(char* failure, size_t room, const char* format, Numbers... numbers) {
  if constexpr (sizeof...(numbers) == 0) {
    std::snprintf(failure, room, "%s", format);
  } else {
    std::snprintf(failure, room, format, unsigned(numbers)...);
  }
  return false;
}

// True colour needs three or four bytes per pixel; grey is kept as stored at any valid depth.
// False with the reason in `failure` otherwise.
bool IsReadable(const TgaHeader& header, char* failure, size_t room) {
  unsigned type = header.imageType;
  if (type == 1) return Refuse(failure, room, "colour-mapped (type 1)");
  if (type >= 9 && type <= 11) return Refuse(failure, room, "RLE-compressed (type %u)", type);
  if (type != kTypeTrueColour && type != kTypeGrey)
    return Refuse(failure, room, "not a TGA of type 2 or 3 (type %u)", type);
  if (header.colourMapType != 0)
    return Refuse(failure, room, "colour-mapped (colour-map type %u)", header.colourMapType);
  bool trueColour = type == kTypeTrueColour;
  if (header.depth != 24 && header.depth != 32 && (trueColour || header.depth != 8))
    return Refuse(failure, room,
                  trueColour ? "%u bits a pixel (24 or 32 are read)"
                             : "%u bits a pixel (8, 24 or 32 are read)",
                  header.depth);
  if (header.width > kMostSide || header.height > kMostSide)
    return Refuse(failure, room, "too large (%ux%u; at most %u a side)", header.width,
                  header.height, kMostSide);
  return true;
}

// The buffer size: within 32 bits, for no side is above kMostSide.
size_t ByteSize(const TgaHeader& header) {
  return size_t(uint64_t(header.width) * header.height * (header.depth / 8));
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

// The buffer holds the block as stored (its first `got` bytes; the rest the source lacked read
// as 255). Stored top row first, each row is turned into RGB(A) where it lies. Stored bottom row
// first, rows trade places top for bottom through one spare row, each turned on the way; a
// middle row is turned where it lies.
bool OrderTrueColour(uint8_t* pixels, size_t got, const TgaHeader& header) {
  uint32_t width = header.width, height = header.height, bytesPerPixel = header.depth / 8u;
  size_t rowBytes = size_t(width) * bytesPerPixel;
  size_t size = rowBytes * height;
  if (got < size) std::memset(pixels + got, kMissingTrueColourByte, size - got);
  if (header.descriptor & kTopRowFirst) {
    for (uint32_t row = 0; row < height; ++row)
      CopyRowToRgb(pixels + row * rowBytes, pixels + row * rowBytes, width, bytesPerPixel);
    return true;
  }
  uint8_t* spare = static_cast<uint8_t*>(std::malloc(rowBytes));
  if (!spare) return false;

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
  size_t size = 0;                 // the bytes after the header, in memory or in the file
  std::FILE* file = nullptr;       // or the file, just past its header

  // Passes over the image ID, whose length the header gives.
  void Skip(size_t count) {
    size_t skipped = count < size ? count : size;
    size -= skipped;
    if (file) {
      std::fseek(file, long(skipped), SEEK_CUR);
    } else {
      bytes += skipped;
    }
  }

  // Fills `to` with up to `want` bytes; how many there were.
  size_t Take(uint8_t* to, size_t want) const {
    if (file) return std::fread(to, 1, want, file);
    size_t got = want < size ? want : size;
    if (got) std::memcpy(to, bytes, got);
    return got;
  }
};

// Takes the pixel block that follows the header and the ID into a new buffer in the record's
// layout. Grey is kept exactly as stored, the bytes the source lacks zero. An empty image gets
// no buffer.
bool TakePixels(PixelSource source, const TgaHeader& header, uint8_t** decoded, char* failure,
                size_t room) {
  if (!IsReadable(header, failure, room)) return false;
  source.Skip(header.idLength);
  size_t size = ByteSize(header);
  if (size > source.size + kMostMissingBytes)
    return Refuse(failure, room, "too large for its file (%ux%u pixels, far more than it holds)",
                  header.width, header.height);
  *decoded = nullptr;
  if (size == 0) return true;
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size));
  if (!buffer) return Refuse(failure, room, "too large for the memory left");

  size_t got = source.Take(buffer, size);
  if (header.imageType == kTypeGrey) {
    if (got < size) std::memset(buffer + got, kMissingGreyByte, size - got);
  } else if (!OrderTrueColour(buffer, got, header)) {
    std::free(buffer);
    return Refuse(failure, room, "too large for the memory left");
  }
  *decoded = buffer;
  return true;
}

// The header from the first `got` bytes of the source (the bytes it lacks read as 255), and the
// pixels that follow it in a new buffer.
bool Decode(const uint8_t* first, size_t got, const PixelSource& source, TgaHeader* header,
            uint8_t** decoded, char* failure, size_t room) {
  if (got < kShortestHeader)
    return Refuse(failure, room, "header cut short (%u of %u bytes)", got, kHeaderBytes);
  uint8_t bytes[kHeaderBytes];
  std::memset(bytes, kMissingTrueColourByte, kHeaderBytes);
  std::memcpy(bytes, first, got < kHeaderBytes ? got : kHeaderBytes);
  *header = ParseHeader(bytes);
  return TakePixels(source, *header, decoded, failure, room);
}

}  // namespace

TgaImage::~TgaImage() {
  std::free(pixels);
}

bool TgaImage::LoadFromFile(const char* path) {
  failure[0] = '\0';
  if (HasTgaExtension(path)) return ReadTga(path);
  Refuse(failure, sizeof failure, "not named .tga");
  return false;
}

// Only a regular file is read, and its open never waits: a FIFO or a device in place of a
// picture is refused at once instead of holding the start-up. The file is then read as far as
// its header says, within the limits above.
bool TgaImage::ReadTga(const char* path) {
  DataFileCheck check;
  std::FILE* file = OpenDataFile(path, kNoFileLimit, &check);
  if (!file) {
    char reason[sizeof failure];
    std::snprintf(failure, sizeof failure, "%s",
                  DescribeDataFileCheck(check, kNoFileLimit, reason, sizeof reason));
    return false;
  }
  uint8_t first[kHeaderBytes];
  size_t got = std::fread(first, 1, kHeaderBytes, file);
  PixelSource source;
  source.file = file;
  source.size = check.size > got ? size_t(check.size - got) : 0;
  TgaHeader header;
  uint8_t* decoded = nullptr;
  bool read = Decode(first, got, source, &header, &decoded, failure, sizeof failure);
  std::fclose(file);
  if (read) Replace(decoded, header.width, header.height, header.depth);
  return read;
}

bool TgaImage::LoadFromMemory(const uint8_t* bytes, size_t size) {
  failure[0] = '\0';
  size_t headerSize = size < kHeaderBytes ? size : kHeaderBytes;
  PixelSource source;
  source.bytes = bytes + headerSize;
  source.size = size - headerSize;
  TgaHeader header;
  uint8_t* decoded = nullptr;
  if (!Decode(bytes, headerSize, source, &header, &decoded, failure, sizeof failure)) return false;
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

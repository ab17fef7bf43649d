// tga_image.h -- uncompressed TGA pictures read into tightly packed pixel buffers for OpenGL.
#pragma once

#include <cstddef>
#include <cstdint>

struct TgaImage {
  constexpr TgaImage() = default;
  TgaImage(const TgaImage&) = delete;
  TgaImage& operator=(const TgaImage&) = delete;
  ~TgaImage();

  // Loads a ".tga" file (extension compared without case). On failure the image is unchanged
  // and Failure() says why. An image of width or height 0 loads as an empty image without a
  // buffer. The image ID is skipped; rows stored top first (the descriptor's bit 5) are kept in
  // their order, rows stored bottom first reversed. A side above 16384, or a header promising
  // more than 64 KiB of pixels beyond what the file holds, is refused.
  bool LoadFromFile(const char* path);
  // Decodes the bytes of a whole TGA file held in memory, by the same rules; bytes the header
  // promises beyond `size` read as a short file's do.
  bool LoadFromMemory(const uint8_t* bytes, size_t size);

  const uint8_t* Pixels() const { return pixels; }
  uint32_t Width() const { return width; }
  uint32_t Height() const { return height; }
  uint32_t BitsPerPixel() const { return bitsPerPixel; }
  const char* Failure() const { return failure; }

 private:
  uint8_t* pixels = nullptr;  // owned; rows top first, RGB(A) for true colour, grey as stored
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitsPerPixel = 0;  // 8, 24 or 32, as stored in the file
  // Why the last load failed, in a few words for the caller to print after the file's name
  // ("RLE-compressed (type 10)", "No such file or directory"); empty after a load that worked.
  char failure[80] = {};

  bool ReadTga(const char* path);
  // Keeps a decoded buffer and its sizes in place of the image held, whose buffer is freed.
  void Replace(uint8_t* decoded, uint32_t newWidth, uint32_t newHeight, uint32_t bits);
};

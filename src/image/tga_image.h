// tga_image.h -- uncompressed TGA pictures read into tightly packed pixel buffers for OpenGL.
#pragma once

#include <cstdint>
#include <cstdio>

struct TgaImage {
  uint8_t* pixels = nullptr;  // owned; rows top first, RGB(A) for true colour, grey as stored
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitsPerPixel = 0;  // 8, 24 or 32, as stored in the file

  constexpr TgaImage() = default;
  TgaImage(const TgaImage&) = delete;
  TgaImage& operator=(const TgaImage&) = delete;
  ~TgaImage();

  // Loads a ".tga" file (extension compared without case). On failure the image is unchanged.
  // An image of width or height 0 loads as an empty image without a buffer.
  bool LoadFromFile(const char* path);

  const uint8_t* Pixels() const { return pixels; }
  uint32_t Width() const { return width; }
  uint32_t Height() const { return height; }
  uint32_t BitsPerPixel() const { return bitsPerPixel; }

  // The next two bytes of the file, low byte first; a byte past the end reads as 255.
  static uint16_t ReadLe16(std::FILE* file);

 private:
  bool ReadTga(const char* path);
};

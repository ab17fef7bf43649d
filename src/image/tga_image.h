// tga_image.h -- uncompressed TGA pictures read into tightly packed pixel buffers for OpenGL.
#pragma once

#include <cstdint>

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
  bool LoadFromFile(const char* path);

  const uint8_t* Pixels() const { return pixels; }
  uint32_t Width() const { return width; }
  uint32_t Height() const { return height; }

 private:
  bool ReadTga(const char* path);
};

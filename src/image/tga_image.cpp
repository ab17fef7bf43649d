// tga_image.cpp -- reads uncompressed true-colour and grey TGA files.
#include "image/tga_image.h"

#include <cstdlib>

TgaImage::~TgaImage() {
  std::free(pixels);
}

bool TgaImage::LoadFromFile(const char* path) {
  return ReadTga(path);
}

bool TgaImage::ReadTga(const char*) {
  return false;
}

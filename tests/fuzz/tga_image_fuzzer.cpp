// tga_image_fuzzer.cpp -- libFuzzer target for the TGA decoder, fed from memory.
//
// Each input is decoded once into a fresh record and twice into another, so that a successful
// load also replaces a buffer. Both records must then agree, and a loaded buffer is read to its
// last byte so that a buffer allocated short shows up. Reading a file is a thin layer over the
// same decoder (its own tests cover it), so the fuzzer never touches the disk.
#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/tga_image.h"

namespace {

constexpr size_t kLargestCompared = 64u << 20;

size_t ByteCount(const TgaImage& image) {
  return size_t(image.Width()) * image.Height() * (image.BitsPerPixel() / 8);
}

// A buffer allocated shorter than its image is a poisoned region to AddressSanitizer.
bool BufferIsWhole(const TgaImage& image) {
  return !image.Pixels() ||
         !__asan_region_is_poisoned(const_cast<uint8_t*>(image.Pixels()), ByteCount(image));
}

bool SameImage(const TgaImage& a, const TgaImage& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  if (a.BitsPerPixel() != b.BitsPerPixel()) return false;
  if ((a.Pixels() == nullptr) != (b.Pixels() == nullptr)) return false;
  return !a.Pixels() || std::memcmp(a.Pixels(), b.Pixels(), ByteCount(a)) == 0;
}

// What a loaded image must look like given the header bytes of its file.
bool MatchesHeader(const TgaImage& image, const uint8_t* data, size_t size) {
  auto byte = [&](size_t i) -> uint32_t { return i < size ? data[i] : 0xFF; };
  uint32_t width = byte(12) | byte(13) << 8;
  uint32_t height = byte(14) | byte(15) << 8;
  if (image.Width() != width || image.Height() != height) return false;
  if (image.BitsPerPixel() != byte(16)) return false;
  return (image.Pixels() == nullptr) == (ByteCount(image) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TgaImage first;
  bool loaded = first.LoadFromMemory(data, size);
  if (loaded && !(MatchesHeader(first, data, size) && BufferIsWhole(first))) std::abort();
  // A tiny file may declare a picture of up to 4 GiB; holding two of those and comparing them
  // would make each such input cost seconds and twice the memory for nothing more to learn.
  if (ByteCount(first) > kLargestCompared) return 0;

  // The same bytes again into a record that then holds them: the second load replaces the first.
  TgaImage second;
  if (second.LoadFromMemory(data, size) != loaded) std::abort();
  if (second.LoadFromMemory(data, size) != loaded) std::abort();
  if (!SameImage(first, second)) std::abort();
  return 0;
}

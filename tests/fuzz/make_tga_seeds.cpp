// make_tga_seeds.cpp -- writes the seed corpus of the TGA fuzzer: one small file per kind of
// picture the loader must read or refuse. Run as `make_tga_seeds tests/fuzz/corpus` after a
// change here; the files it writes are kept in the repository.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tga_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cut(Bytes file, size_t size) {
  file.resize(size);
  return file;
}

// A little body of varied bytes, enough for a 2x2 picture at 32 bits.
Bytes Body(size_t size) {
  Bytes body(size);
  for (size_t i = 0; i < size; ++i) body[i] = uint8_t(i * 37 + 11);
  return body;
}

// A 2x2 picture at 32 bits as image editors write one: a 42-byte image ID, rows top first.
Bytes TopFirstWithId(const Bytes& idAndPixels) {
  Bytes file = TgaFile(2, 2, 2, 32, idAndPixels, 0, 42);
  file[17] = 0x28;  // rows top first, 8 bits of alpha
  return file;
}

struct Seed {
  std::string name;
  Bytes file;
};

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds = {
      {"valid-24-3x2", TgaFile(2, 3, 2, 24, Body(18))},
      {"valid-32-2x2", TgaFile(2, 2, 2, 32, Body(16))},
      {"valid-grey-3x2", TgaFile(3, 3, 2, 8, Body(6))},
      {"header-cut-at-0", {}},
      {"header-cut-at-1", Cut(TgaFile(2, 2, 2, 24), 1)},
      {"header-cut-in-width", Cut(TgaFile(2, 2, 2, 24), 13)},
      {"header-cut-before-depth", Cut(TgaFile(2, 2, 2, 24), 16)},
      {"header-cut-before-descriptor", Cut(TgaFile(2, 2, 2, 24), 17)},
      {"pixels-cut-24", TgaFile(2, 4, 4, 24, Body(20))},
      {"pixels-cut-32", TgaFile(2, 4, 4, 32, Body(9))},
      {"pixels-cut-grey", TgaFile(3, 4, 4, 8, Body(5))},
      {"zero-width", TgaFile(2, 0, 5, 24)},
      {"zero-height", TgaFile(3, 7, 0, 8, Body(4))},
      {"zero-both", TgaFile(2, 0, 0, 32)},
      {"huge-65535-24", TgaFile(2, 65535, 65535, 24, Body(16))},
      {"huge-65535-32", TgaFile(2, 65535, 65535, 32, Body(16))},
      {"huge-65535-grey", TgaFile(3, 65535, 65535, 8, Body(16))},
      {"huge-32768-32", TgaFile(2, 32768, 32768, 32, Body(16))},
      {"colour-map-type-1", TgaFile(2, 2, 2, 24, Body(12), 1)},
      {"colour-map-type-255", TgaFile(3, 2, 2, 8, Body(4), 255)},
      {"id-length-5", TgaFile(2, 2, 2, 24, Body(17), 0, 5)},
      {"id-length-255", TgaFile(3, 2, 2, 8, Body(9), 0, 255)},
      {"id-42-top-first-32", TopFirstWithId(Body(42 + 16))},
      {"header-16384-square-32", TgaFile(2, 16384, 16384, 32)},
      {"missing-64KiB-32", TgaFile(2, 16384, 1, 32)},
  };
  // Every image type the format knows (and a few it does not) at every depth of interest.
  const uint8_t types[] = {0, 1, 2, 3, 9, 10, 11, 32, 255};
  const uint8_t depths[] = {0, 8, 15, 16, 24, 32, 255};
  for (uint8_t type : types) {
    for (uint8_t depth : depths) {
      std::string name = "type-" + std::to_string(type) + "-depth-" + std::to_string(depth);
      seeds.push_back({name, TgaFile(type, 2, 2, depth, Body(16))});
    }
  }
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_tga_seeds FOLDER\n");
    return 2;
  }
  std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  for (const Seed& seed : Seeds()) {
    if (!WriteBytes(folder / (seed.name + ".tga"), seed.file)) {
      std::fprintf(stderr, "make_tga_seeds: cannot write %s\n", seed.name.c_str());
      return 1;
    }
  }
  return 0;
}

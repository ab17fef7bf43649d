// make_icon.cpp -- writes the program's icon as a PNG of one size, or as a Windows icon file
// holding several sizes:
//   make_icon SIZE OUTPUT.png
//   make_icon OUTPUT.ico SIZE...
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ico_writer.h"
#include "icon.h"
#include "png_writer.h"

namespace {

constexpr int kMinSize = 16;
constexpr int kMaxPngSize = 1024;
constexpr int kMaxIcoSize = 256;  // an icon file's entries give their side in one byte

int ParseSize(const char* text, int largest) {
  int size = std::atoi(text);
  return size >= kMinSize && size <= largest ? size : 0;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: make_icon SIZE OUTPUT.png (SIZE from 16 to 1024)\n"
               "       make_icon OUTPUT.ico SIZE... (each SIZE from 16 to 256)\n");
  return 2;
}

// The bytes to write, or nothing when the arguments are not a valid request.
std::vector<uint8_t> Encode(int argc, char** argv) {
  if (argc < 3) return {};
  if (EndsWith(argv[1], ".ico")) {
    std::vector<Picture> pictures;
    for (int i = 2; i < argc; ++i) {
      int size = ParseSize(argv[i], kMaxIcoSize);
      if (size == 0) return {};
      pictures.push_back(MakeIconPicture(size));
    }
    return EncodeIco(pictures);
  }
  int size = ParseSize(argv[1], kMaxPngSize);
  if (argc != 3 || size == 0) return {};
  return EncodePng(MakeIconPicture(size));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint8_t> bytes = Encode(argc, argv);
  if (bytes.empty()) return Usage();
  const char* output = EndsWith(argv[1], ".ico") ? argv[1] : argv[2];
  if (WriteBytes(output, bytes)) return 0;
  std::fprintf(stderr, "make_icon: cannot write %s\n", output);
  return 1;
}

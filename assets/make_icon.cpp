// make_icon.cpp -- writes the program's icon as a PNG of one size, or as a Windows icon file
// holding several sizes, or as a C++ header of one size that the programs build in for their
// windows' icon on X11:
//   make_icon SIZE OUTPUT.png
//   make_icon OUTPUT.ico SIZE...
//   make_icon OUTPUT.h SIZE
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
               "       make_icon OUTPUT.ico SIZE... (each SIZE from 16 to 256)\n"
               "       make_icon OUTPUT.h SIZE (SIZE from 16 to 256)\n");
  return 2;
}

// The picture as constexpr data: its side, and its pixels top row first as 0xAARRGGBB, the
// order of X11's _NET_WM_ICON and of SDL's ARGB8888 surfaces.
std::vector<uint8_t> EncodeHeader(const Picture& picture) {
  std::string text =
      "// window_icon.h -- written by make_icon at every build: the program's icon for its X11\n"
      "// windows, the same picture as the menu entry's.\n"
      "#pragma once\n\n#include <cstdint>\n\n"
      "constexpr int kWindowIconSize = " +
      std::to_string(picture.width) + ";\nconstexpr uint32_t kWindowIconPixels[] = {";
  char word[16];
  for (size_t i = 0; i < picture.rgba.size(); i += 4) {
    const uint8_t* p = &picture.rgba[i];
    std::snprintf(word, sizeof word, "0x%02x%02x%02x%02x,", p[3], p[0], p[1], p[2]);
    text += (i / 4) % 6 == 0 ? "\n    " : " ";
    text += word;
  }
  text += "\n};\n";
  return std::vector<uint8_t>(text.begin(), text.end());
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
  if (EndsWith(argv[1], ".h")) {
    int size = ParseSize(argv[2], kMaxIcoSize);
    if (argc != 3 || size == 0) return {};
    return EncodeHeader(MakeIconPicture(size));
  }
  int size = ParseSize(argv[1], kMaxPngSize);
  if (argc != 3 || size == 0) return {};
  return EncodePng(MakeIconPicture(size));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint8_t> bytes = Encode(argc, argv);
  if (bytes.empty()) return Usage();
  const bool outputFirst = EndsWith(argv[1], ".ico") || EndsWith(argv[1], ".h");
  const char* output = outputFirst ? argv[1] : argv[2];
  if (WriteBytes(output, bytes)) return 0;
  std::fprintf(stderr, "make_icon: cannot write %s\n", output);
  return 1;
}

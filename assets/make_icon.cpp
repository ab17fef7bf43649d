// make_icon.cpp -- writes the program's icon as a PNG of one size:
//   make_icon SIZE OUTPUT.png
#include <cstdio>
#include <cstdlib>
#include <string>

#include "icon.h"
#include "png_writer.h"

int main(int argc, char** argv) {
  int size = argc == 3 ? std::atoi(argv[1]) : 0;
  if (size < 16 || size > 1024) {
    std::fprintf(stderr, "usage: make_icon SIZE OUTPUT.png (SIZE from 16 to 1024)\n");
    return 2;
  }
  if (WriteBytes(argv[2], EncodePng(MakeIconPicture(size)))) return 0;
  std::fprintf(stderr, "make_icon: cannot write %s\n", argv[2]);
  return 1;
}

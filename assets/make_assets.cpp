// make_assets.cpp -- writes the intro's default pictures and music into one folder:
//   make_assets OUTPUT_DIR   -> font.tga, logo.tga, credz.tga, music.xm
// Everything is computed from the tables and synthesis code in this folder, so every run gives
// the same bytes.
#include <cstdio>
#include <string>

#include "font_glyphs.h"
#include "pictures.h"
#include "scene/data_files.h"
#include "song.h"
#include "tga_writer.h"
#include "xm_writer.h"

namespace {

bool WriteAsset(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
  std::string path = dir + "/" + name;
  if (WriteBytes(path, bytes)) return true;
  std::fprintf(stderr, "make_assets: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_assets OUTPUT_DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  bool ok = WriteAsset(dir, kFontFile, EncodeTga(MakeFontPicture(), 32)) &&
            WriteAsset(dir, kLogoFile, EncodeTga(MakeLogoPicture(), 24)) &&
            WriteAsset(dir, kCreditsFile, EncodeTga(MakeCreditsPicture(), 32)) &&
            WriteAsset(dir, kMusicFile, EncodeXm(ComposeSong()));
  return ok ? 0 : 1;
}

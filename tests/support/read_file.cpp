// read_file.cpp -- read to the end rather than by the size the file claims: the files of /proc
// say 0 and still have contents, and a recording grows while it is read.
#include "support/read_file.h"

#include <fstream>
#include <iterator>

std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::string text = ReadFileText(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

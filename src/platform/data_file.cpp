// data_file.cpp -- what every port says about a data file it refused.
#include "platform/data_file.h"

#include <cstring>

// Puts a refused open into words and on standard error; the reason may lie in the caller's buffer
// or in a string held elsewhere, so callers use the returned pointer, not the buffer.
const char* DescribeDataFileCheck(const DataFileCheck& check, uint64_t maxBytes, char* buffer,
                                  size_t room) {
  switch (check.fault) {
    case kDataFileFine:
      return "fine";
    case kDataFileUnopened:
      return std::strerror(check.error);
    case kDataFileNotRegular:
      std::snprintf(buffer, room, "not a regular file (%s)", check.kind);
      return buffer;
    case kDataFileTooLarge:
      // Whole MiB, rounded down: kMusicFileLimit, 128 << 20 bytes, prints as 128.
      std::snprintf(buffer, room, "larger than %llu MiB", (unsigned long long)(maxBytes >> 20));
      return buffer;
  }
  return "unknown";
}

std::FILE* OpenDataFileOrSay(const char* path, uint64_t maxBytes, uint64_t* size) {
  DataFileCheck check;
  std::FILE* file = OpenDataFile(path, maxBytes, &check);
  // Set before the outcome is tested, so a refusal also overwrites the caller's value.
  if (size) *size = check.size;
  if (file) return file;
  char reason[64];
  SayDataFileRefused(path, DescribeDataFileCheck(check, maxBytes, reason, sizeof reason));
  return nullptr;
}

void SayDataFileRefused(const char* path, const char* reason) {
  std::fprintf(stderr, "%s: %s\n", path, reason);
  std::fflush(stderr);
}

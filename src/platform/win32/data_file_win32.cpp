// data_file_win32.cpp -- data files on Windows. An open there does not wait on a file, and
// FIFOs and devices have names no data file can have; a directory does not open at all. The
// C runtime's fstat still tells a regular file from anything else, and gives the size the music
// is bounded by.
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>

#include "platform/data_file.h"

std::FILE* OpenDataFile(const char* path, uint64_t maxBytes, DataFileCheck* check) {
  *check = DataFileCheck{};
  std::FILE* file = std::fopen(path, "rb");
  if (!file) {
    *check = DataFileCheck{kDataFileUnopened, errno};
    return nullptr;
  }
  struct _stat64 info {};
  if (_fstat64(_fileno(file), &info) != 0) {
    *check = DataFileCheck{kDataFileUnopened, errno};
  } else if ((info.st_mode & _S_IFMT) != _S_IFREG) {
    check->fault = kDataFileNotRegular;
    check->kind = (info.st_mode & _S_IFMT) == _S_IFDIR ? "a directory" : "a device";
  } else if (uint64_t(info.st_size) > maxBytes) {
    check->fault = kDataFileTooLarge;
  }
  check->size = uint64_t(info.st_size);
  if (check->fault == kDataFileFine) return file;
  std::fclose(file);
  return nullptr;
}

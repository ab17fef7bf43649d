// data_file_posix.cpp -- data files on a POSIX system (Linux, and the page's file system):
// opened with O_NONBLOCK, so that a FIFO without a writer or a device does not hold the open,
// and looked at with fstat before a byte is read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/data_file.h"

namespace {

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

}  // namespace

std::FILE* OpenDataFile(const char* path, uint64_t maxBytes, DataFileCheck* check) {
  *check = DataFileCheck{};
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *check = DataFileCheck{kDataFileUnopened, errno};
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    *check = DataFileCheck{kDataFileUnopened, errno};
  } else if (!S_ISREG(info.st_mode)) {
    check->fault = kDataFileNotRegular;
    check->kind = KindOf(info.st_mode);
  } else if (uint64_t(info.st_size) > maxBytes) {
    check->fault = kDataFileTooLarge;
  }
  check->size = uint64_t(info.st_size);
  // A regular file never blocks anyway; its reads are plain ones again.
  std::FILE* file = nullptr;
  if (check->fault == kDataFileFine && fcntl(fd, F_SETFL, 0) == 0) file = fdopen(fd, "rb");
  if (!file) {
    if (check->fault == kDataFileFine) *check = DataFileCheck{kDataFileUnopened, errno};
    close(fd);
  }
  return file;
}

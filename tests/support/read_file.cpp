// read_file.cpp -- read to the end rather than by the size the file claims: the files of /proc
// say 0 and still have contents, and a recording grows while it is read. Read with the system's
// own calls: a file of /proc whose process ends while it is read fails the read (ESRCH), which
// the standard streams answer with an exception; here it ends the text.
#include "support/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

std::string ReadFileText(const std::filesystem::path& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[65536];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, size_t(got));
  }
  close(fd);
  return text;
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::string text = ReadFileText(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

// output_file.cpp -- temporary names beside the output, flushed and renamed into place when
// complete.
#include "capture/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kPictureName = "%08d.png";
constexpr const char* kOlderPictureName = "older-%08d.png";
// As many links as the system itself follows in one name.
constexpr int kMostLinks = 40;

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// What stands at `path`, its links followed, when it is there and not a regular file: a result
// is only ever renamed over a file, so a FIFO, a device or a socket in its place is refused and
// left as it is. Null when nothing is there or a regular file is.
const char* OtherThanFile(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return nullptr;
  if (S_ISDIR(info.st_mode)) return "a directory";
  if (S_ISFIFO(info.st_mode)) return "a FIFO";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "a device";
  if (S_ISSOCK(info.st_mode)) return "a socket";
  return "not a regular file";
}

// False with "cannot write NAME: it is a FIFO" when something other than a file is at `name`.
bool RefuseOtherThanFile(const std::string& name, std::string* error) {
  const char* kind = OtherThanFile(name);
  if (!kind) return true;
  *error = "cannot write " + name + ": it is " + kind;
  return false;
}

// "cannot write WHAT: reason", the reason being the failed call's errno.
std::string Because(const std::string& what) {
  return "cannot write " + what + ": " + std::strerror(errno);
}

// The file gets the permissions a newly created file would get, not mkstemp's private 0600.
void GivePlainPermissions(int fd) {
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
}

// Where writing to `name` leads: its symbolic links followed, each relative to the folder it lies
// in, to a name that is none (which need not exist yet).
bool FollowLinks(const std::string& name, std::string* to, std::string* error) {
  std::string path = name;
  for (int links = 0; links <= kMostLinks; ++links) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      *to = path;
      return true;
    }
    char content[PATH_MAX];
    ssize_t length = readlink(path.c_str(), content, sizeof content);
    if (length < 0 || size_t(length) >= sizeof content) {
      *error = Because(name);
      return false;
    }
    std::string next(content, size_t(length));
    path = next[0] == '/' ? next : DirectoryOf(path) + "/" + next;
  }
  *error = "cannot write " + name + ": too many symbolic links";
  return false;
}

bool PrepareVideo(PendingOutput* output, std::string* error) {
  if (!RefuseOtherThanFile(output->target, error)) return false;
  if (!FollowLinks(output->target, &output->written, error)) return false;
  std::string name = DirectoryOf(output->written) + "/." + BaseOf(output->written) + ".XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  int fd = mkstemp(buffer.data());
  if (fd < 0) {
    *error = Because(output->target);
    return false;
  }
  GivePlainPermissions(fd);
  close(fd);
  output->tempPath = buffer.data();
  return true;
}

bool PreparePictures(PendingOutput* output, std::string* error) {
  bool isFolder = output->target.find('%') == std::string::npos;
  if (isFolder && !IsDirectory(output->target)) {
    *error = "--png directory " + output->target + " does not exist";
    return false;
  }
  for (int64_t frame = output->first; frame < output->first + output->count; ++frame) {
    std::string picture = PngFrameName(output->target, frame);
    if (!RefuseOtherThanFile(picture, error)) return false;
  }
  std::string directory = DirectoryOf(PngFrameName(output->target, 0));
  std::string name = directory + "/.keldrovan-capture.XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) {
    *error = Because("pictures to " + directory);
    return false;
  }
  output->tempPath = buffer.data();
  return true;
}

std::string InTemp(const PendingOutput& output, const char* pattern, int64_t frame) {
  char name[32];
  std::snprintf(name, sizeof name, pattern, int(frame));
  return output.tempPath + "/" + name;
}

// fsync of a file or a directory by name; false with errno set when it fails.
bool Sync(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = fsync(fd) == 0;
  int reason = errno;
  close(fd);
  errno = reason;
  return synced;
}

bool CommitVideo(PendingOutput* output, std::string* error) {
  if (!Sync(output->tempPath) || std::rename(output->tempPath.c_str(), output->written.c_str())) {
    *error = Because(output->target);
    DiscardOutput(output);
    return false;
  }
  output->tempPath.clear();
  // The rename is on the disk only once the directory is.
  if (!Sync(DirectoryOf(output->written))) {
    *error = Because(output->target);
    return false;
  }
  return true;
}

// Every picture and the temporary directory on the disk, before any of them is renamed.
bool SyncPictures(const PendingOutput& output) {
  for (int64_t frame = output.first; frame < output.first + output.count; ++frame)
    if (!Sync(InTemp(output, kPictureName, frame))) return false;
  return Sync(output.tempPath);
}

// Older pictures of the names about to be taken are kept aside, as links in the temporary
// directory, so that a failure halfway can put them back.
bool KeepOlderPictures(const PendingOutput& output) {
  for (int64_t frame = output.first; frame < output.first + output.count; ++frame) {
    std::string name = PngFrameName(output.target, frame);
    struct stat info {};
    if (lstat(name.c_str(), &info) != 0) continue;
    // A file system without hard links (FAT) keeps no older picture: it is replaced as it was.
    if (link(name.c_str(), InTemp(output, kOlderPictureName, frame).c_str()) != 0 &&
        errno != EPERM && errno != EOPNOTSUPP)
      return false;
  }
  return true;
}

// Undoes the renames of the frames before `upTo`: each name gets its older picture back, or
// goes when it had none.
void PutBackOlderPictures(const PendingOutput& output, int64_t upTo) {
  for (int64_t frame = output.first; frame < upTo; ++frame) {
    std::string name = PngFrameName(output.target, frame);
    std::string older = InTemp(output, kOlderPictureName, frame);
    if (std::rename(older.c_str(), name.c_str()) != 0) unlink(name.c_str());
  }
}

bool CommitPictures(PendingOutput* output, std::string* error) {
  std::string directory = DirectoryOf(PngFrameName(output->target, output->first));
  if (!SyncPictures(*output) || !KeepOlderPictures(*output)) {
    *error = Because("pictures to " + directory);
    DiscardOutput(output);
    return false;
  }
  for (int64_t frame = output->first; frame < output->first + output->count; ++frame) {
    std::string name = PngFrameName(output->target, frame);
    if (std::rename(InTemp(*output, kPictureName, frame).c_str(), name.c_str()) != 0) {
      *error = Because(name);
      PutBackOlderPictures(*output, frame);
      DiscardOutput(output);
      return false;
    }
  }
  DiscardOutput(output);
  if (!Sync(directory)) {
    *error = Because("pictures to " + directory);
    return false;
  }
  return true;
}

}  // namespace

bool PrepareOutput(const CaptureOptions& options, PendingOutput* output, std::string* error) {
  output->mode = options.mode;
  output->target = options.output;
  output->first = options.start;
  output->count = options.frames;
  return options.mode == kModePng ? PreparePictures(output, error) : PrepareVideo(output, error);
}

std::string FfmpegTarget(const PendingOutput& output) {
  return output.mode == kModePng ? output.tempPath + "/" + kPictureName : output.tempPath;
}

bool CommitOutput(PendingOutput* output, std::string* error) {
  return output->mode == kModePng ? CommitPictures(output, error) : CommitVideo(output, error);
}

void DiscardOutput(PendingOutput* output) {
  if (output->tempPath.empty()) return;
  if (output->mode != kModePng) {
    unlink(output->tempPath.c_str());
  } else if (DIR* folder = opendir(output->tempPath.c_str())) {
    while (dirent* entry = readdir(folder))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        unlink((output->tempPath + "/" + entry->d_name).c_str());
    closedir(folder);
    rmdir(output->tempPath.c_str());
  }
  output->tempPath.clear();
}

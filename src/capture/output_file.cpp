// output_file.cpp -- temporary names beside the output, renamed into place when complete.
#include "capture/output_file.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kPictureName = "%08d.png";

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

bool PrepareVideo(PendingOutput* output, std::string* error) {
  if (IsDirectory(output->target)) {
    *error = "cannot write " + output->target + ": it is a directory";
    return false;
  }
  std::string name = DirectoryOf(output->target) + "/." + BaseOf(output->target) + ".XXXXXX";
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

std::string PictureInTemp(const PendingOutput& output, int64_t frame) {
  char name[32];
  std::snprintf(name, sizeof name, kPictureName, int(frame));
  return output.tempPath + "/" + name;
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
  if (output->mode != kModePng) {
    if (std::rename(output->tempPath.c_str(), output->target.c_str()) != 0) {
      *error = Because(output->target);
      DiscardOutput(output);
      return false;
    }
    output->tempPath.clear();
    return true;
  }
  for (int64_t frame = output->first; frame < output->first + output->count; ++frame) {
    std::string name = PngFrameName(output->target, frame);
    if (std::rename(PictureInTemp(*output, frame).c_str(), name.c_str()) != 0) {
      *error = Because(name);
      DiscardOutput(output);
      return false;
    }
  }
  DiscardOutput(output);
  return true;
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

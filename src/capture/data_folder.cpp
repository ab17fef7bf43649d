// data_folder.cpp -- the intro reads its files from the current directory, so the capture
// enters the data folder before it starts the intro; names the user gave stay relative to the
// folder the capture was started in.
#include "capture/data_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "image/tga_image.h"
#include "platform/data_file.h"
#include "platform/music_render.h"
#include "scene/data_files.h"
#include "shell/data_search.h"

namespace {

// Absolute names and empty ones pass through unchanged. Started in /home/u, "out.mp4" becomes
// "/home/u/out.mp4".
std::string FromCurrentFolder(const std::string& name) {
  if (name.empty() || name[0] == '/') return name;
  std::error_code error;
  std::filesystem::path here = std::filesystem::current_path(error);
  return error ? name : (here / name).string();
}

// The pictures decoded and the module loaded as the intro's start-up does, once, before the
// renderers start: a file refused for what it holds is named here by one line, not by each
// renderer again.
bool DataFilesLoad(std::string* error) {
  for (const char* file : kDataFiles) {
    if (std::strcmp(file, kMusicFile) == 0) continue;
    TgaImage picture;
    if (!picture.LoadFromFile(file)) {
      *error = std::string(file) + ": " + picture.Failure();
      return false;
    }
  }
  // The music layer names a module it refuses itself.
  MusicRender* music = MusicRenderOpen(kMusicFile, kMusicRenderRate);
  if (!music) error->clear();
  MusicRenderClose(music);
  return music != nullptr;
}

}  // namespace

std::string ChooseDataFolder(const CaptureOptions& options, std::string* note) {
  if (!options.data.empty()) return options.data;
  // KELDROVAN_DATA_FROM_BINDIR: where the build installs the default data, from the bin folder.
  std::filesystem::path installed = FolderToPlay({KELDROVAN_DATA_FROM_BINDIR});
  if (installed.empty()) return {};
  if (CountDataFiles(".") > 0)
    *note = "this folder lacks" + MissingDataFiles() + "; rendering the default intro from " +
            installed.string() + " (an intro of your own needs all four files, or --data DIR)";
  return installed.string();
}

bool EnterDataFolder(CaptureOptions* options, std::string* error) {
  std::string note;
  std::string folder = ChooseDataFolder(*options, &note);
  if (!note.empty()) std::fprintf(stderr, "keldrovan-capture: %s\n", note.c_str());
  if (folder.empty()) return true;
  // This has to come before chdir, since afterwards the current folder is the data folder and a
  // relative output name would land there.
  options->output = FromCurrentFolder(options->output);
  if (chdir(folder.c_str()) == 0) return true;
  *error = "cannot enter the data folder '" + folder + "': " + std::strerror(errno);
  return false;
}

bool CheckDataFiles(std::string* error) {
  for (const char* file : kDataFiles) {
    uint64_t limit = std::strcmp(file, kMusicFile) == 0 ? kMusicFileLimit : kNoFileLimit;
    DataFileCheck check;
    if (std::FILE* opened = OpenDataFile(file, limit, &check)) {
      std::fclose(opened);
      continue;
    }
    char reason[64];
    *error = std::string(file) + ": " + DescribeDataFileCheck(check, limit, reason, sizeof reason);
    return false;
  }
  return DataFilesLoad(error);
}

// data_search.cpp -- std::filesystem alone; the program's own path comes from /proc/self/exe.
#include "shell/data_search.h"

#include <system_error>

int CountDataFiles(const std::filesystem::path& folder) {
  int count = 0;
  std::error_code error;
  // With the error_code overload, a folder that cannot be searched counts as lacking the file
  // instead of throwing.
  for (const char* file : kDataFiles)
    if (std::filesystem::exists(folder / file, error)) ++count;
  return count;
}

std::string MissingDataFiles() {
  std::string missing;
  std::error_code error;
  // Bare names resolve against the current directory, so the answer depends on any chdir made
  // before the call.
  for (const char* file : kDataFiles)
    if (!std::filesystem::exists(file, error)) missing += std::string(" ") + file;
  return missing;
}

std::filesystem::path FolderToPlay(std::initializer_list<const char*> besideThisProgram) {
  if (CountDataFiles(".") == kDataFileCount) return {};
  for (const char* relative : besideThisProgram) {
    std::filesystem::path folder = BesideThisProgram(relative);
    // An empty path joined to a file name would test the current folder, hence the first check.
    if (!folder.empty() && CountDataFiles(folder) == kDataFileCount) return folder;
  }
  return {};
}

std::filesystem::path BesideThisProgram(const std::string& relative) {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  std::filesystem::path wanted = self.parent_path() / relative;
  // From /opt/bin/hack, "../share" gives /opt/share, with links resolved; if that fails, the dots
  // are folded by text alone.
  std::filesystem::path clean = std::filesystem::weakly_canonical(wanted, error);
  return error ? wanted.lexically_normal() : clean;
}

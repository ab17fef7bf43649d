// temp_dir.h -- the tests' one private folder (data files, runtime dirs, sockets, logs, outputs):
// made under /tmp with a short name that has no dot, removed with everything in it at the end.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

class TempDir {
 public:
  // kEnter also makes the folder the working directory for the lifetime of the object, so that
  // relative names (as the intro uses) land in it; the previous one comes back at the end.
  enum Use { kJustMake, kEnter };

  explicit TempDir(Use use = kJustMake) {
    char name[] = "/tmp/keldrovan-test-XXXXXX";
    if (mkdtemp(name)) path_ = name;
    if (use == kEnter && ok()) {
      previous_ = std::filesystem::current_path();
      std::filesystem::current_path(path_);
    }
  }
  ~TempDir() {
    std::error_code ignored;
    if (!previous_.empty()) std::filesystem::current_path(previous_, ignored);
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  // Names in the folder, sorted.
  std::vector<std::string> List() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ignored))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

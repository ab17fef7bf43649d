// swap_count.h -- reads the frame count that the preloaded swap counter (swap_counter.c) keeps
// in a shared file while the intro runs.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/process.h"

class SwapCount {
 public:
  explicit SwapCount(const std::string& path) : path_(path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return;
    if (ftruncate(fd, sizeof(uint64_t)) == 0) {
      void* p = mmap(nullptr, sizeof(uint64_t), PROT_READ, MAP_SHARED, fd, 0);
      if (p != MAP_FAILED) count_ = static_cast<volatile uint64_t*>(p);
    }
    close(fd);
  }
  ~SwapCount() {
    if (count_) munmap(const_cast<uint64_t*>(count_), sizeof(uint64_t));
  }
  SwapCount(const SwapCount&) = delete;
  SwapCount& operator=(const SwapCount&) = delete;
  bool ok() const { return count_ != nullptr; }
  uint64_t frames() const { return count_ ? __atomic_load_n(count_, __ATOMIC_RELAXED) : 0; }
  // Preloaded ahead of whatever else is preloaded (the sanitizer build preloads a library too).
  std::vector<std::string> env() const {
    const char* others = std::getenv("LD_PRELOAD");
    std::string preload = BuildPath("libkeldrovan_swap_counter.so");
    if (others && *others) preload += std::string(":") + others;
    return {"LD_PRELOAD=" + preload, "KELDROVAN_SWAP_COUNTER=" + path_};
  }

 private:
  std::string path_;
  volatile uint64_t* count_ = nullptr;
};

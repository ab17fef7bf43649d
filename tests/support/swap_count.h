// swap_count.h -- reads the frame count, the swap times, the steps the swaps showed and when the
// swaps returned, that the preloaded swap counter (swap_counter.c) keeps in a shared file while
// the intro runs.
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
  // Room for the times of the last kTimes swaps: over a minute at 60 frames a second.
  static constexpr uint64_t kTimes = 4096;

  explicit SwapCount(const std::string& path) : path_(path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return;
    if (ftruncate(fd, off_t(kSize)) == 0) {
      void* p = mmap(nullptr, kSize, PROT_READ, MAP_SHARED, fd, 0);
      if (p != MAP_FAILED) count_ = static_cast<volatile uint64_t*>(p);
    }
    close(fd);
  }
  ~SwapCount() {
    if (count_) munmap(const_cast<uint64_t*>(count_), kSize);
  }
  SwapCount(const SwapCount&) = delete;
  SwapCount& operator=(const SwapCount&) = delete;
  bool ok() const { return count_ != nullptr; }
  uint64_t frames() const { return count_ ? __atomic_load_n(count_, __ATOMIC_ACQUIRE) : 0; }
  // When the given swap (counted from 0) was made, in CLOCK_MONOTONIC seconds; only the last
  // kTimes swaps are kept.
  double swapTime(uint64_t frame) const {
    return double(__atomic_load_n(&count_[2 + frame % kTimes], __ATOMIC_RELAXED)) * 1e-9;
  }
  // The step of the animation the given swap showed (counted from 1, steps taken without drawing
  // included), as the intro told the counter; the same last kTimes swaps are kept.
  uint64_t swapStep(uint64_t frame) const {
    return __atomic_load_n(&count_[2 + kTimes + frame % kTimes], __ATOMIC_RELAXED);
  }
  // When the given swap returned, in CLOCK_MONOTONIC seconds: when the program began the next
  // frame and decided its step (0 until it has returned); the same last kTimes swaps are kept.
  double swapReturnTime(uint64_t frame) const {
    return double(__atomic_load_n(&count_[2 + 2 * kTimes + frame % kTimes], __ATOMIC_RELAXED)) *
           1e-9;
  }
  // The bytes of heap the intro had in use at its last swap (malloc's chunks handed out, not the
  // memory its arenas keep besides).
  uint64_t heapInUse() const { return count_ ? __atomic_load_n(&count_[1], __ATOMIC_RELAXED) : 0; }
  // Preloaded ahead of whatever else is preloaded (the sanitizer build preloads a library too).
  std::vector<std::string> env() const {
    const char* others = std::getenv("LD_PRELOAD");
    std::string preload = BuildPath("libkeldrovan_swap_counter.so");
    if (others && *others) preload += std::string(":") + others;
    return {"LD_PRELOAD=" + preload, "KELDROVAN_SWAP_COUNTER=" + path_};
  }

 private:
  static constexpr size_t kSize = (2 + 3 * kTimes) * sizeof(uint64_t);
  std::string path_;
  volatile uint64_t* count_ = nullptr;
};

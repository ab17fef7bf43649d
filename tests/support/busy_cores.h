// busy_cores.h -- a machine busy with other work, made on purpose: two busy loops for every core
// the process may run on, at normal priority, for as long as the object lives. More work than
// the machine has cores for, as a build beside the intro makes.
#pragma once

#include <sched.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

class BusyCores {
 public:
  static constexpr size_t kLoopsPerCore = 2;

  // The cores this process may run on.
  static size_t Cores() {
    cpu_set_t cores;
    return sched_getaffinity(0, sizeof cores, &cores) == 0 ? size_t(CPU_COUNT(&cores)) : 1;
  }

  BusyCores() {
    for (size_t i = 0; i < kLoopsPerCore * Cores(); ++i)
      loops_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
  }
  ~BusyCores() {
    stop_ = true;
    for (std::thread& loop : loops_) loop.join();
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;
  size_t count() const { return loops_.size(); }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> loops_;
};

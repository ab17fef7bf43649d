// allocation_counter.cpp -- malloc, calloc, realloc and free of this program, forwarded to the
// C library's allocator. Other threads (the sound device's, Mesa's) are never counted: the flag
// and the counts live in thread-local storage.
//
// The GL driver allocates inside ordinary calls such as glClear, so a count of everything would
// not say whether our own code allocates. Each counted call therefore walks its stack: an
// allocation with a shared library other than the C and C++ runtime anywhere on its stack (Mesa,
// LLVM compiling a shader, SDL) is theirs; one made by code of this executable alone, directly or
// through operator new, strdup and the like, is ours. Walking the whole stack matters: LLVM calls
// the copies of std::string's members that this executable holds.
#include "support/allocation_counter.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
extern char __executable_start;  // the executable's code, from the linker
extern char etext;
}

namespace {

constexpr int kStackDepth = 32;
// The walk's own frames: CalledFromOwnCode, Count and the wrapper (malloc, calloc or realloc).
constexpr int kCounterFrames = 3;

thread_local bool counting = false;
thread_local bool walking = false;  // the stack walk may itself allocate: not counted
thread_local AllocationCounts counts;

bool InExecutable(void* address) {
  return address >= static_cast<void*>(&__executable_start) && address < static_cast<void*>(&etext);
}

bool InRuntimeLibrary(void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return false;
  for (const char* name : {"/libc.so", "/libstdc++.so", "/libgcc_s.so", "/libm.so", "/ld-linux"})
    if (std::strstr(info.dli_fname, name)) return true;
  return false;
}

__attribute__((noinline)) bool CalledFromOwnCode() {
  void* frames[kStackDepth];
  int depth = backtrace(frames, kStackDepth);
  bool ownFrameSeen = false;
  for (int i = kCounterFrames; i < depth; ++i) {
    if (InExecutable(frames[i])) {
      ownFrameSeen = true;
    } else if (!InRuntimeLibrary(frames[i])) {
      return false;
    }
  }
  return ownFrameSeen;
}

__attribute__((noinline)) void Count() {
  if (!counting || walking) return;
  walking = true;
  ++counts.total;
  if (CalledFromOwnCode()) ++counts.own;
  walking = false;
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
  Count();
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  Count();
  return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
  Count();
  return __libc_realloc(block, size);
}

void free(void* block) {
  __libc_free(block);
}

}  // extern "C"

void StartCountingAllocations() {
  // The first stack walk loads the unwinder, which allocates: done here, before counting.
  static bool unwinderLoaded = false;
  if (!unwinderLoaded) {
    void* frame[1];
    backtrace(frame, 1);
    unwinderLoaded = true;
  }
  counts = AllocationCounts{};
  counting = true;
}

AllocationCounts StopCountingAllocations() {
  counting = false;
  return counts;
}

/* swap_counter.c -- preloaded into the intro by soak tests: counts the frames it shows.
 *
 * Every SDL_GL_SwapWindow adds one to a 64-bit counter at the start of the file named by
 * KELDROVAN_SWAP_COUNTER (shared memory, so the test reads it while the intro runs), then swaps.
 * The intro itself is unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

static volatile uint64_t* counter;

static void MapCounter(void) {
  const char* path = getenv("KELDROVAN_SWAP_COUNTER");
  if (!path) return;
  int fd = open(path, O_RDWR);
  if (fd < 0) return;
  void* p = mmap(NULL, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p != MAP_FAILED) counter = p;
}

void SDL_GL_SwapWindow(void* window) {
  static void (*swap)(void*);
  if (!swap) {
    swap = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    MapCounter();
  }
  if (counter) __atomic_add_fetch(counter, 1, __ATOMIC_RELAXED);
  swap(window);
}

/* swap_counter.c -- preloaded into the intro by soak and pacing tests: counts the frames it shows
 * and notes when each was swapped.
 *
 * The file named by KELDROVAN_SWAP_COUNTER is shared memory the test reads while the intro runs:
 * a 64-bit frame count, the bytes of heap in use at the last swap (mallinfo2: the chunks handed
 * out, whatever the allocator keeps in its arenas besides), then a ring of the CLOCK_MONOTONIC
 * times (nanoseconds) of the last swaps, a ring of the steps of the animation they showed and a
 * ring of the times the swaps returned, each a third of the room the file has left. Every
 * SDL_GL_SwapWindow (glXSwapBuffers in the screensaver, which draws through GLX itself) notes its
 * time, step and heap, then adds one to the count, then swaps, then notes when it returned: when
 * the program began its next frame. The intro tells the step through KeldrovanFrameStep, which it
 * looks for in the preloaded libraries; a program that does not gets 0 noted. The programs
 * themselves are unchanged.
 *
 * With KELDROVAN_SWAP_STOP_AT=N the program stops itself (SIGSTOP) as soon as its Nth swap has
 * returned: the screen then holds frame N whole, never one caught half-way through its swap. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static volatile uint64_t* counter;
static volatile uint64_t* heapInUse;
static uint64_t stopAt;
static volatile uint64_t* times;
static volatile uint64_t* steps;
static volatile uint64_t* returns;
static uint64_t room;
static uint64_t frameStep;

/* Called by the intro before each swap with the step the frame shows. */
void KeldrovanFrameStep(unsigned long long step) {
  frameStep = step;
}

static void MapCounter(void) {
  const char* path = getenv("KELDROVAN_SWAP_COUNTER");
  if (!path) return;
  int fd = open(path, O_RDWR);
  if (fd < 0) return;
  struct stat st;
  size_t size = fstat(fd, &st) == 0 && st.st_size >= 16 ? (size_t)st.st_size : 16;
  void* p = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p == MAP_FAILED) return;
  counter = p;
  heapInUse = counter + 1;
  room = (size / 8 - 2) / 3;
  times = counter + 2;
  steps = times + room;
  returns = steps + room;
}

static uint64_t Now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

static void CountSwap(void) {
  static int mapped;
  if (!mapped) {
    mapped = 1;
    MapCounter();
    const char* stop = getenv("KELDROVAN_SWAP_STOP_AT");
    stopAt = stop ? strtoull(stop, NULL, 10) : 0;
  }
  if (counter) {
    uint64_t frame = __atomic_load_n(counter, __ATOMIC_RELAXED);
    if (room) {
      __atomic_store_n(&times[frame % room], Now(), __ATOMIC_RELAXED);
      __atomic_store_n(&steps[frame % room], frameStep, __ATOMIC_RELAXED);
    }
    struct mallinfo2 heap = mallinfo2();
    __atomic_store_n(heapInUse, heap.uordblks + heap.hblkhd, __ATOMIC_RELAXED);
    __atomic_store_n(counter, frame + 1, __ATOMIC_RELEASE);
  }
}

/* Called once a swap has returned. */
static void StopIfDue(void) {
  static uint64_t swapped;
  if (counter && room) __atomic_store_n(&returns[swapped % room], Now(), __ATOMIC_RELAXED);
  if (++swapped == stopAt) raise(SIGSTOP);
}

void SDL_GL_SwapWindow(void* window) {
  static void (*swap)(void*);
  if (!swap) swap = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
  CountSwap();
  swap(window);
  StopIfDue();
}

void glXSwapBuffers(void* display, unsigned long drawable) {
  static void (*swap)(void*, unsigned long);
  if (!swap) swap = (void (*)(void*, unsigned long))dlsym(RTLD_NEXT, "glXSwapBuffers");
  CountSwap();
  swap(display, drawable);
  StopIfDue();
}

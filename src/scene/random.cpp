// random.cpp -- a 32-bit linear congruential generator; unsigned arithmetic wraps modulo 2^32.
#include "scene/random.h"

uint32_t randomState = 1;

int32_t NextRandom() {
  randomState = randomState * 214013u + 2531011u;
  return int32_t((randomState >> 16) & 0x7FFF);
}

// random.cpp -- a 32-bit linear congruential generator; unsigned arithmetic wraps modulo 2^32.
#include "scene/random.h"

RandomSequence randomSequence;

int32_t NextRandom() {
  uint32_t& state = randomSequence.randomState;
  state = state * 214013u + 2531011u;
  return int32_t((state >> 16) & 0x7FFF);
}

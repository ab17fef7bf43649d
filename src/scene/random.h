// random.h -- the one pseudo-random sequence the star field and the credits jitter share.
#pragma once

#include <cstdint>

// The generator's state: 1 at start and never reseeded, so every run animates the same way.
// Exposed so that a test can begin again from a fresh start.
struct RandomSequence {
  uint32_t randomState = 1;
};
extern RandomSequence randomSequence;

// Advances the linear congruential generator and returns a value from 0 to 32767.
int32_t NextRandom();

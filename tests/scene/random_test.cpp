// The one generator: its first outputs from a fresh start, and the credits jitter of the first
// frame, which comes after the 2400 draws of the star seeding and the first respawn.
#include "scene/random.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(NextRandomTest, FirstOutputsFromAFreshStart) {
  const int32_t expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  randomSequence.randomState = 1;
  for (int32_t value : expected) EXPECT_EQ(NextRandom(), value);
}

// Golden values, worked out once outside the program: state x 214013 + 2531011 modulo 2^32.
TEST(NextRandomTest, StateFollowsTheCongruenceModulo2To32) {
  randomSequence.randomState = 1;
  for (int i = 0; i < 5000; ++i) NextRandom();
  EXPECT_EQ(randomSequence.randomState, 0x63AF6DE9u);
  // The state wraps: from the largest state the next one is 0x00235AC6, whose output is 0x23.
  randomSequence.randomState = 0xFFFFFFFFu;
  EXPECT_EQ(NextRandom(), 35);
  EXPECT_EQ(randomSequence.randomState, 0x00235AC6u);
}

TEST(NextRandomTest, OutputsStayIn15Bits) {
  randomSequence.randomState = 1;
  int32_t low = 32767, high = 0;
  for (int i = 0; i < 100000; ++i) {
    const int32_t value = NextRandom();
    low = std::min(low, value);
    high = std::max(high, value);
  }
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 32767);
}

TEST(NextRandomTest, FirstFrameJitterAfterSeedingAndFirstRespawn) {
  const int32_t expected[8] = {2, 3, 1, 1, 1, 3, 0, 3};
  randomSequence.randomState = 1;
  for (int i = 0; i < 2 * 600 + 2 * 600; ++i) NextRandom();
  for (int32_t value : expected) EXPECT_EQ(NextRandom() % 5, value);
}

}  // namespace

// test_main.cpp -- every test program runs unpaced and without a sound card unless the one who
// starts it says otherwise, whether CTest or a person starts it.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("KELDROVAN_NO_PACING", "1", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

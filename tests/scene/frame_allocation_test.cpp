// A frame of the intro allocates no heap memory of its own: the real scene with the default
// pictures and music, rendered by Mesa, with every malloc of this program counted. The GL driver
// may allocate inside its calls (shader compiles, command buffers); only our code is held to it.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "shell/intro_app.h"
#include "support/allocation_counter.h"
#include "support/gl_context.h"

namespace {

constexpr int kCountedFrames = 1000;

// Volatile sinks keep the optimiser from dropping the allocations the counter must see.
void* volatile sink;

void NewInt() {
  int* p = new int(7);
  sink = p;
  delete p;
}
void GrowVector() {
  std::vector<int> v;
  v.reserve(1000);
  sink = v.data();
}
void LongString() {
  std::string s(200, 'k');
  sink = s.data();
}
void DuplicateText() {
  char* copy = strdup("KELDROVAN");
  sink = copy;
  std::free(copy);
}

// Ways our own code comes to allocate: each one must be seen.
const struct {
  const char* name;
  void (*allocate)();
} kOwnAllocations[] = {
    {"operator new", NewInt},
    {"vector growth", GrowVector},
    {"long string", LongString},
    {"strdup in the C library", DuplicateText},
};

TEST(AllocationCounterTest, SeesAllocationsOfOurOwnCode) {
  for (const auto& way : kOwnAllocations) {
    StartCountingAllocations();
    way.allocate();
    AllocationCounts counts = StopCountingAllocations();
    EXPECT_GE(counts.own, 1) << way.name;
    EXPECT_GE(counts.total, counts.own) << way.name;
  }
}

// A new texture object is allocated by Mesa, inside the GL call: counted, but not as ours.
TEST(AllocationCounterTest, LeavesTheDriversAllocationsOut) {
  GlContext gl;
  ASSERT_TRUE(gl.ok());
  std::vector<uint8_t> pixels(64 * 64 * 4, 0x80);
  StartCountingAllocations();
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  AllocationCounts counts = StopCountingAllocations();
  glDeleteTextures(1, &texture);
  EXPECT_GT(counts.total, 0);
  EXPECT_EQ(counts.own, 0);
}

TEST(FrameAllocationTest, RenderFrameAllocatesNothingOfItsOwn) {
  GlContext gl;
  ASSERT_TRUE(gl.ok());
  app.ResizeScene(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(app.InitGL());  // the default pictures and music of the data folder
  app.InitStars();
  app.RenderFrame();  // warm-up: the first frame is where the driver settles in
  PlatformSwapBuffers(gl.dc());

  AllocationCounts all;
  for (int frame = 0; frame < kCountedFrames; ++frame) {
    StartCountingAllocations();
    app.RenderFrame();
    AllocationCounts counts = StopCountingAllocations();
    all.own += counts.own;
    all.total += counts.total;
    PlatformSwapBuffers(gl.dc());
  }
  EXPECT_EQ(all.own, 0) << "over " << kCountedFrames << " frames (" << all.total
                        << " allocations in all, the driver's included)";
  app.CloseIntroWindow();  // frees the song and closes the sound system; the context is gl's
}

}  // namespace

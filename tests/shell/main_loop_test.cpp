// The real loop and window procedure, fed through the real SDL event queue in a private X
// server. Events are pushed in batches between idle passes: the platform calls the test's hook
// each time it finds the queue empty, so every batch is drained before the next pass acts.
#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "scene/random.h"
#include "shell/intro_app.h"
#include "support/xvfb_server.h"

namespace {

// What one idle pass found, before it acted.
struct Pass {
  bool active;
  bool fullscreen;
  int32_t scrollX;
  bool texturesLive;  // the three texture names exist in the current context
  bool starsOneFrameOn;
};

// The star field and the generator as an idle pass finds them.
struct StarSnapshot {
  Star stars[kStarCount];
  uint32_t randomState;
};

StarSnapshot TakeSnapshot() {
  StarSnapshot snapshot;
  std::copy_n(app.stars, kStarCount, snapshot.stars);
  snapshot.randomState = randomSequence.randomState;
  return snapshot;
}

// The credits' jitter takes this many draws a frame, after the stars' own.
constexpr int kJitterDraws = 8;

// Whether one frame, and only one, has passed over the stars since `before`: every star either
// flew on (its place kept, its depth one step less) or came back at a fresh place at its own
// depth, k + 1, and then moved one step; some flew on (a field seeded again would have every
// star at its own depth); and the generator moved on by two draws for each star that came back
// and the jitter's draws, as the scene's own generator counts them.
bool OneFrameOn(const StarSnapshot& before, const StarSnapshot& after) {
  int flewOn = 0, cameBack = 0;
  for (int k = 0; k < kStarCount; ++k) {
    const Star& was = before.stars[k];
    const Star& is = after.stars[k];
    if (is.x == was.x && is.y == was.y && is.z == was.z - 1) {
      ++flewOn;
    } else if (is.x >= -400 && is.x < 400 && is.y >= -300 && is.y < 300 && is.z == k) {
      ++cameBack;
    } else {
      return false;
    }
  }
  const uint32_t saved = randomSequence.randomState;
  randomSequence.randomState = before.randomState;
  for (int i = 0; i < 2 * cameBack + kJitterDraws; ++i) NextRandom();
  const uint32_t expected = randomSequence.randomState;
  randomSequence.randomState = saved;
  return flewOn > 0 && after.randomState == expected;
}

SDL_Event Key(SDL_Keycode key, bool down, bool repeat = false) {
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat;
  event.key.keysym.sym = key;
  return event;
}

// Window events carry the id of the window they belong to: the one current now.
SDL_Event WindowEvent(Uint8 what) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = what;
  event.window.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
  return event;
}

enum Batch { kMinimise, kRestore, kEscapeDown, kEscapeUp, kF1Down, kF1Up, kF1Repeat, kClose };

SDL_Event Make(Batch what) {
  switch (what) {
    case kMinimise:
      return WindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    case kRestore:
      return WindowEvent(SDL_WINDOWEVENT_RESTORED);
    case kEscapeDown:
      return Key(SDLK_ESCAPE, true);
    case kEscapeUp:
      return Key(SDLK_ESCAPE, false);
    case kF1Down:
      return Key(SDLK_F1, true);
    case kF1Up:
      return Key(SDLK_F1, false);
    case kF1Repeat:
      return Key(SDLK_F1, true, true);
    case kClose:
      return WindowEvent(SDL_WINDOWEVENT_CLOSE);
  }
  return SDL_Event{};
}

class MainLoopTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { server = new XvfbServer("800x600x16"); }
  static void TearDownTestSuite() {
    PlatformShutdown();  // before its display goes away
    delete server;
  }

  void SetUp() override {
    ASSERT_TRUE(server->ok());
    setenv("DISPLAY", server->display().c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
    std::fill(std::begin(app.keyDown), std::end(app.keyDown), false);
    app.isActive = false;
  }

  // Runs the intro; batch i is pushed during idle pass i. Once the script is used up the loop
  // gets some passes to end by itself, then a close request so that a fault cannot hang.
  int Run(std::vector<std::vector<Batch>> script) {
    script_ = std::move(script);
    PlatformSetIdleHook(&MainLoopTest::OnIdle, this);
    int code = app.WinMain();
    PlatformSetIdleHook(nullptr, nullptr);
    return code;
  }

  static void OnIdle(void* user) {
    auto* self = static_cast<MainLoopTest*>(user);
    size_t pass = self->passes_.size();
    bool texturesLive = glIsTexture(app.fontTexture) && glIsTexture(app.logoTexture) &&
                        glIsTexture(app.creditsTexture);
    // A pass that drew a frame took the stars one frame on from where the pass before found them.
    const StarSnapshot now = TakeSnapshot();
    const bool oneFrameOn = pass > 0 && OneFrameOn(self->lastStars_, now);
    self->lastStars_ = now;
    self->passes_.push_back(
        Pass{app.isActive, app.isFullscreen, app.scrollX, texturesLive, oneFrameOn});
    if (pass < self->script_.size()) {
      for (Batch what : self->script_[pass]) {
        SDL_Event event = Make(what);
        SDL_PushEvent(&event);
      }
    } else if (pass == self->script_.size() + 50) {
      self->neededRescue_ = true;
      SDL_Event event = Make(kClose);
      SDL_PushEvent(&event);
    }
  }

  int ModeSwitches() const {
    int switches = 0;
    for (size_t i = 1; i < passes_.size(); ++i)
      switches += passes_[i].fullscreen != passes_[i - 1].fullscreen;
    return switches;
  }

  void ExpectAtMostOneFramePerPass() const {
    for (size_t i = 1; i < passes_.size(); ++i) {
      if (passes_[i].fullscreen != passes_[i - 1].fullscreen) continue;  // restarted scroller
      int32_t frames = passes_[i - 1].scrollX - passes_[i].scrollX;
      EXPECT_TRUE(frames == 0 || frames == 1) << "pass " << i << ": " << frames << " frames";
    }
  }

  static XvfbServer* server;
  std::vector<std::vector<Batch>> script_;
  std::vector<Pass> passes_;
  StarSnapshot lastStars_{};
  bool neededRescue_ = false;
};

XvfbServer* MainLoopTest::server = nullptr;

TEST_F(MainLoopTest, EscapeWhileMinimisedWaitsAndQuitsOnFirstPassAfterRestore) {
  int code = Run({{}, {kMinimise, kEscapeDown}, {}, {}, {}, {}, {kRestore}});
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(neededRescue_);
  ASSERT_EQ(passes_.size(), 8u);  // the eighth pass, right after the restore, quits
  for (size_t i = 2; i <= 6; ++i) {
    EXPECT_FALSE(passes_[i].active) << i;
    EXPECT_EQ(passes_[i].scrollX, passes_[2].scrollX) << "no frame while minimised";
  }
  EXPECT_TRUE(passes_[7].active);
  EXPECT_EQ(app.scrollX, passes_[2].scrollX) << "the quitting pass draws nothing";
}

TEST_F(MainLoopTest, SeveralF1KeyDownsInOneDrainGiveOneSwitch) {
  int code = Run({{}, {kF1Down, kF1Repeat, kF1Repeat}, {}, {}, {kEscapeDown}});
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(neededRescue_);
  EXPECT_EQ(ModeSwitches(), 1);
  EXPECT_FALSE(app.isFullscreen);
  ExpectAtMostOneFramePerPass();
}

// A key pressed and released within one drain (a quick tap while a frame was drawn) is seen by
// the next idle pass, once: F1 switches once, Escape quits.
TEST_F(MainLoopTest, TapInOneDrainIsSeenOnceByTheNextPass) {
  int code = Run({{}, {kF1Down, kF1Up}, {}, {}, {kEscapeDown, kEscapeUp}});
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(neededRescue_);
  EXPECT_EQ(ModeSwitches(), 1);
  ASSERT_GE(passes_.size(), 4u);
  EXPECT_TRUE(passes_[2].fullscreen);
  EXPECT_FALSE(passes_[3].fullscreen) << "pass 2 switched on the tap drained before it";
  EXPECT_EQ(passes_.size(), 6u) << "pass 5 quit on the Escape tap drained before it";
  ExpectAtMostOneFramePerPass();
}

// Taps of both keys in one drain: the switch happens, then the quit, as when both are held.
TEST_F(MainLoopTest, EscapeAndF1TappedInOneDrainSwitchThenQuit) {
  int code = Run({{}, {kEscapeDown, kEscapeUp, kF1Down, kF1Up}});
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(neededRescue_);
  EXPECT_EQ(passes_.size(), 3u);
  EXPECT_FALSE(app.isFullscreen);
}

TEST_F(MainLoopTest, AutoRepeatAfterASwitchSwitchesAgain) {
  int code = Run({{}, {kF1Down}, {}, {kF1Repeat}, {}, {kF1Up}, {}, {kEscapeDown}});
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(neededRescue_);
  EXPECT_EQ(ModeSwitches(), 2);
  EXPECT_TRUE(app.isFullscreen);
}

// A switch makes a new context: the pictures are new textures in it and the scroller starts at
// the right edge again, while the stars fly on from where they were.
TEST_F(MainLoopTest, SwitchRemakesTexturesAndScrollerButStarsFlyOn) {
  int code = Run({{}, {}, {}, {kF1Down}, {kF1Up}, {}, {}, {kEscapeDown}});
  EXPECT_EQ(code, 0);
  ASSERT_EQ(passes_.size(), 9u);
  ASSERT_TRUE(passes_[4].fullscreen);
  ASSERT_FALSE(passes_[5].fullscreen) << "pass 4 switched";
  for (size_t i = 1; i < passes_.size(); ++i) EXPECT_TRUE(passes_[i].texturesLive) << i;
  EXPECT_EQ(passes_[5].scrollX, 800) << "the switch pass drew its frame, then InitGL restarted";
  EXPECT_EQ(passes_[4].scrollX, 800 - 4);
  for (size_t i = 2; i < passes_.size(); ++i)
    EXPECT_TRUE(passes_[i].starsOneFrameOn) << "pass " << i;
}

// Many switches in a row: every one restarts the scroller and keeps the stars, whichever mode it
// goes to.
TEST_F(MainLoopTest, TwoHundredSwitchesEachRestartTheScrollerAndKeepTheStars) {
  constexpr int kSwitches = 200;
  std::vector<std::vector<Batch>> script{{}, {}};
  for (int i = 0; i < kSwitches; ++i) {
    script.push_back({kF1Down});
    script.push_back({kF1Up});
    script.push_back({});
  }
  script.push_back({kEscapeDown});
  int code = Run(script);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(neededRescue_);
  EXPECT_EQ(ModeSwitches(), kSwitches);
  int restarts = 0;
  for (size_t i = 1; i < passes_.size(); ++i) {
    if (passes_[i].fullscreen == passes_[i - 1].fullscreen) continue;
    EXPECT_EQ(passes_[i].scrollX, 800) << "pass " << i;
    EXPECT_TRUE(passes_[i].texturesLive) << "pass " << i;
    EXPECT_TRUE(passes_[i].starsOneFrameOn) << "pass " << i;
    ++restarts;
  }
  EXPECT_EQ(restarts, kSwitches);
}

TEST_F(MainLoopTest, EscapeAndF1TogetherSwitchThenQuit) {
  int code = Run({{}, {kEscapeDown, kF1Down}});
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(neededRescue_);
  EXPECT_EQ(passes_.size(), 3u);  // the third pass switches and quits
  EXPECT_FALSE(app.isFullscreen) << "the switch happened before the quit";
}

TEST_F(MainLoopTest, CloseRequestQuitsWithExitCodeZero) {
  int code = Run({{}, {}, {kClose}});
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(neededRescue_);
  EXPECT_EQ(passes_.size(), 3u);
}

TEST_F(MainLoopTest, EveryIdlePassDrawsExactlyOneFrameWhileActive) {
  int code = Run({{}, {}, {}, {}, {}, {kEscapeDown}});
  EXPECT_EQ(code, 0);
  ASSERT_EQ(passes_.size(), 7u);
  for (size_t i = 2; i < passes_.size(); ++i)
    EXPECT_EQ(passes_[i - 1].scrollX - passes_[i].scrollX, 1) << i;
}

}  // namespace

// frame_presenter.h -- shows the intro's frame (the screen space's size) on a drawable of another
// size, such as a fullscreen window at the desktop's own resolution: the frame keeps its shape in
// the largest centred rectangle of that shape, black outside. Portable OpenGL 1.1, no platform
// header: every port (and any other program that draws the frame) uses it the same way.
//
// The scene draws its frame into the top-left frameWidth x frameHeight pixels of the back
// buffer (SceneViewport), then Present copies them into a texture and draws it scaled into the
// centred rectangle. Scaling is sharp: a whole factor is drawn nearest-neighbour; so is a factor
// of kNearestFromScale or more, where every source pixel covers three or more screen pixels each
// way and an edge put on the nearest whole pixel moves by a sixth of a source pixel at most (a
// 3840x2160 desktop: 3.6, each source pixel three or four screen pixels wide). Any other factor
// s is prescaled nearest-neighbour by k = ceil(s) and then drawn with linear filtering, which
// shrinks by s/k. Every pixel inside a source pixel is that source pixel exactly; only the one
// row or column of screen pixels that straddles two source pixels mixes them. A drawable smaller
// than the frame cannot hold it for the copy: the scene is then drawn straight into the
// rectangle, scaled down by the rasteriser.
#pragma once

#include <cstdint>

// From this factor up a factor that is not whole is drawn nearest-neighbour in one pass, which
// costs less than a third of the two passes.
constexpr double kNearestFromScale = 3;

// How a factor that is not whole is scaled: as above, or in the two passes at every factor (how
// the benchmark and the tests hold the one pass against the picture of the two).
enum class PresentScaling { kSharpest, kTwoPasses };

// A rectangle in GL window coordinates: origin at the bottom-left, y up.
struct PresentRect {
  int x, y, width, height;
};

// The largest rectangle of frameWidth:frameHeight centred in a drawable of the given size.
PresentRect FitCentred(int drawableWidth, int drawableHeight, int frameWidth, int frameHeight);

struct FramePresenter {
  int frameWidth, frameHeight;
  int drawableWidth, drawableHeight;
  PresentRect target;  // where the frame is shown
  int prescale;        // k: 1 when no prescaled copy is made
  bool exact;          // one nearest-neighbour draw: the factor is whole, or large enough
  bool direct;         // the drawable is too small for the copy: the scene draws into target
  uint32_t frameTexture, prescaledTexture;
  int frameTextureSize[2], prescaledTextureSize[2];

  // Plans the presentation of a frameWidth x frameHeight frame on a drawable of the given size
  // and makes its textures in the current context. Called again on every size change; the
  // textures made before are deleted. False when the context cannot hold the textures.
  bool Start(int frameW, int frameH, int drawableW, int drawableH,
             PresentScaling scaling = PresentScaling::kSharpest);
  // Deletes the textures while their context is still current.
  void Stop();
  // Where the scene must draw its frame (glViewport), before Present.
  PresentRect SceneViewport() const;
  // Draws the frame the scene left in SceneViewport into the target, black around it. Leaves
  // the GL state the scene set as it was.
  void Present();

 private:
  void ClearAroundTarget();
  void PrescaleTiles();
  void DrawTexture(uint32_t texture, const int size[2], int usedWidth, int usedHeight,
                   const PresentRect& into, bool linear);
};

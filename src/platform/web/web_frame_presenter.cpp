// web_frame_presenter.cpp -- the page's stand-in for the presenter (src/shell/frame_presenter.h):
// the page shows its canvas of the screen space's size and scales it itself, in the 4:3 box the
// page keeps, so the port never makes a drawable of another size and has nothing to present.
#include "shell/frame_presenter.h"

bool FramePresenter::Start(int frameW, int frameH, int, int, PresentScaling) {
  frameWidth = frameW;
  frameHeight = frameH;
  return false;
}

void FramePresenter::Stop() {}

PresentRect FramePresenter::SceneViewport() const {
  return PresentRect{0, 0, frameWidth, frameHeight};
}

void FramePresenter::Present() {}

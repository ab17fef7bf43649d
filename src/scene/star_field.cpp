// star_field.cpp -- kStarCount points streaming out of the screen centre towards the viewer.
#include <GL/gl.h>

#include "scene/random.h"
#include "shell/intro_app.h"

namespace {

// Depth units a star comes closer per frame.
constexpr int32_t kStarStep = 1;
// The deepest a star is given (the last one's number), and the depth at which it is out.
constexpr int32_t kFarDepth = kStarCount;

// A star is given a random place in the centred plane and, as depth, its own number (k + 1),
// so the field always keeps a spread of depths. x is drawn before y.
void SpawnStar(Star& star, int k) {
  star.x = NextRandom() % kScreenWidth - kScreenCentreX;
  star.y = NextRandom() % kScreenHeight - kScreenCentreY;
  star.z = k + 1;
}

// Out when its last drawn point left the screen but for a two-pixel margin at the top and left,
// or its depth left 1..kFarDepth - 1.
bool IsOut(const Star& star, const ScreenPoint& drawn) {
  return drawn.x > kScreenWidth || drawn.y > kScreenHeight || drawn.x < 2 || drawn.y < 2 ||
         star.z == 0 || star.z >= kFarDepth;
}

// A star is projected with the depth it has before this frame's move, then moved. The division
// truncates towards zero, as 32-bit integer division does. UpdateStars has run, so z is never 0.
void ProjectAndMove(Star& star, ScreenPoint& point) {
  point.x = star.x * kScreenWidth / star.z + kScreenCentreX;
  point.y = star.y * kScreenHeight / star.z + kScreenCentreY;
  star.z -= kStarStep;
}

}  // namespace

void IntroApp::InitStars() {
  for (int k = 0; k < kStarCount; ++k) SpawnStar(stars[k], k);
}

void IntroApp::UpdateStars() {
  for (int k = 0; k < kStarCount; ++k) {
    Star& star = stars[k];
    if (IsOut(star, projected[k])) star = Star{0, 0, 0};
    if (star.x == 0 && star.y == 0 && star.z == 0) SpawnStar(star, k);
  }
}

// Each star first repaints its previous point black, then is projected and drawn white.
void IntroApp::DrawStars() {
  glBegin(GL_POINTS);
  for (int k = 0; k < kStarCount; ++k) {
    ScreenPoint& point = projected[k];
    glColor3f(0, 0, 0);
    glVertex2i(point.x, point.y);
    ProjectAndMove(stars[k], point);
    glColor3f(1, 1, 1);
    glVertex2i(point.x, point.y);
  }
  glEnd();
}

void IntroApp::MoveStars() {
  for (int k = 0; k < kStarCount; ++k) ProjectAndMove(stars[k], projected[k]);
}

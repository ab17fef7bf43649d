// star_field.cpp -- 600 points streaming out of the screen centre towards the viewer.
#include <GL/gl.h>

#include "scene/random.h"
#include "shell/intro_app.h"

namespace {

// Depth units a star moves per frame, and whether stars approach (depth falls) or recede.
constexpr int32_t kStarStep = 1;
constexpr bool kStarsApproach = true;

// A star is given a random place in the centred plane and, as depth, its own number (k + 1),
// so the field always keeps a spread of depths. x is drawn before y.
void SpawnStar(Star& star, int k) {
  star.x = NextRandom() % 800 - 400;
  star.y = NextRandom() % 600 - 300;
  star.z = k + 1;
}

// Out when its last drawn point left the box 2..800 x 2..600 or its depth left 1..599.
bool IsOut(const Star& star, const ScreenPoint& drawn) {
  return drawn.x > 800 || drawn.y > 600 || drawn.x < 2 || drawn.y < 2 || star.z == 0 ||
         star.z >= 600;
}

// A star is projected with the depth it has before this frame's move, then moved. The division
// truncates towards zero, as 32-bit integer division does. UpdateStars has run, so z is never 0.
void ProjectAndMove(Star& star, ScreenPoint& point) {
  point.x = star.x * 800 / star.z + 400;
  point.y = star.y * 600 / star.z + 300;
  star.z = kStarsApproach ? star.z - kStarStep : star.z + kStarStep;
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

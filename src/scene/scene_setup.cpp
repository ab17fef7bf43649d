// scene_setup.cpp -- the fixed GL state, projection, textures and music the frames rely on.
#include <GL/gl.h>

#include "shell/intro_app.h"

bool IntroApp::InitGL() {
  glShadeModel(GL_SMOOTH);
  glClearColor(0, 0, 0, 1);
  glClearDepth(1.0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  scrollX = 800;
  return true;
}

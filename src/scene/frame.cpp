// frame.cpp -- one complete picture of the intro, layer by layer.
#include <GL/gl.h>

#include "shell/intro_app.h"

void IntroApp::RenderFrame() {
  glLoadIdentity();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  --scrollX;
}

// A scene that turns its quad with glRotatef, which the web port neither replaces nor allows:
// the check of the web build must name that call and only that one.
#include <GL/gl.h>

void DrawTurned() {
  glRotatef(45.0f, 0.0f, 0.0f, 1.0f);
  glBegin(GL_QUADS);
  glVertex2i(0, 0);
  glEnd();
}

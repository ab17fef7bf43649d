// Calls that the web port replaces (glBegin, glVertex2i, glEnd, SDL_PollEvent) and allows
// (glClear): the check of the web build lets this file through.
#include <GL/gl.h>
#include <SDL.h>

void DrawHandled() {
  glClear(GL_COLOR_BUFFER_BIT);
  glBegin(GL_POINTS);
  glVertex2i(1, 2);
  glEnd();
  SDL_Event event;
  SDL_PollEvent(&event);
}

// star_field.cpp -- 600 points streaming out of the screen centre towards the viewer.
#include "shell/intro_app.h"

void IntroApp::InitStars() {}
void IntroApp::UpdateStars() {}
void IntroApp::DrawStars() {}

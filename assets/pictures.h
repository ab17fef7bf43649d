// pictures.h -- the logo and the credits picture.
#pragma once

#include "tga_writer.h"

constexpr int kLogoWidth = 512;
constexpr int kLogoHeight = 128;
constexpr int kCreditsWidth = 256;
constexpr int kCreditsHeight = 64;

// "QUORVEL" in slanted, bevelled chrome letters with a violet extrusion and glow, on black
// (the intro adds the logo onto the scene, so black shows nothing).
Picture MakeLogoPicture();

// A title and three credit lines in the font's designs drawn small, right-aligned, with a
// soft glow; alpha is coverage.
Picture MakeCreditsPicture();

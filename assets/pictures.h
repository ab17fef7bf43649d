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

// The logo's first letter alone, drawn the same way over a square of size x size pixels, on
// black: the picture the program's icon is made from.
Picture MakeLogoLetterPicture(int size);

// A title and three credit lines in the font's designs drawn small, right-aligned, with a
// soft glow; alpha is coverage.
Picture MakeCreditsPicture();

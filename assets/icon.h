// icon.h -- the program's icon for desktop menus.
#pragma once

#include "tga_writer.h"

// The logo's Q added onto a dark rounded square with a few stars, as the intro adds the logo
// onto its scene; transparent outside the square. Any size from 16 pixels up.
Picture MakeIconPicture(int size);

// png_writer.h -- writes pictures as PNG files, the form desktops take icons in.
#pragma once

#include <cstdint>
#include <vector>

#include "tga_writer.h"

// Encodes an 8-bit RGBA PNG. The image data is a zlib stream of stored (uncompressed) blocks:
// icons are small, and the package that carries them is compressed as a whole.
std::vector<uint8_t> EncodePng(const Picture& picture);

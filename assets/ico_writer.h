// ico_writer.h -- writes pictures as a Windows icon file (.ico), the form a program's resources
// take their icon in.
#pragma once

#include <cstdint>
#include <vector>

#include "tga_writer.h"

// Encodes square pictures of up to 256 pixels into one icon file, in the order given. Pictures
// of 256 pixels are stored as PNG, as the system expects at that size; smaller ones as 32-bit
// bitmaps with alpha and the 1-bit mask that older readers draw with.
std::vector<uint8_t> EncodeIco(const std::vector<Picture>& pictures);

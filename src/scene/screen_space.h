// screen_space.h -- the virtual screen every part of the scene draws in: 800x600 pixels, origin
// at the top left, y down. The capture's pictures, the ports' windows and modes and the page's
// canvas all have its size.
#pragma once

constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 600;
constexpr int kScreenCentreX = kScreenWidth / 2;
constexpr int kScreenCentreY = kScreenHeight / 2;

// capture_scene.h -- the intro's own scene code driven frame by frame in an offscreen GL context
// of the screen's size, with each picture read back from the framebuffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scene/screen_space.h"

// One read-back picture of the whole screen, in the framebuffer's own layout: blue, green, red and
// a byte nobody reads (ffmpeg's bgr0), so reading it back is a plain copy.
constexpr int kPictureRows = kScreenHeight;
constexpr size_t kRowBytes = size_t(kScreenWidth) * 4;
constexpr size_t kFrameBytes = kRowBytes * kPictureRows;

// Makes the offscreen window and context through the platform layer, on its offscreen
// driver. False when there is no GL to be had.
bool OpenCaptureContext();

// The intro's start-up on the global instance: viewport and projection, InitGL (pictures,
// textures, live music into the dummy sound driver), then the star field. False when InitGL is.
bool StartIntro();

// Reads the finished frame in OpenGL's order, bottom row first: kFrameBytes at pixels.
void ReadFrame(uint8_t* pixels);

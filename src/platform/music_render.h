// music_render.h -- renders a module offline, without a sound device, for tools and tests. The
// frames are exactly those the sound device gets when the same file plays from its start.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/music.h"

struct MusicRender;  // a module being rendered from its start

constexpr int kMusicRenderRate = kMusicMixRate;

// Loads a module file as MusicLoad does, to be rendered at `rate` frames a second by the player
// itself; null when it is missing, unreadable or not a module.
MusicRender* MusicRenderOpen(const char* path, int rate = kMusicRenderRate);

// The next frames, interleaved left/right, at the render's rate. The module repeats as it does
// when played, so any number of frames can be asked for.
void MusicRenderFrames(MusicRender* render, int16_t* stereo, size_t frames);

void MusicRenderClose(MusicRender* render);

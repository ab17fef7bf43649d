// music_render.h -- renders a tracker module to PCM offline, as fast as the decoder goes, for
// tools that need the intro's soundtrack as data rather than as sound. Implemented with
// libopenmpt in music_render.cpp; no sound device is involved.
#pragma once

#include <cstdint>

struct MusicRender;  // an open module and its play position

// Loads a module file for rendering at sampleRate Hz, positioned at its start. Rendering is
// deterministic: the same module always gives the same samples. The song repeats
// forever, going back to the module's restart position at its end as the live player does.
// Null when the file is missing, unreadable or not a module, or the rate is not positive.
MusicRender* MusicRenderOpen(const char* path, int sampleRate);

// Renders the next `frames` stereo frames as interleaved 16-bit samples (left, right) into a
// buffer of 2 x frames values. Whatever the decoder cannot fill is silence. False on bad
// arguments.
bool MusicRenderRead(MusicRender* render, int16_t* interleavedStereo, int frames);

// Releases the module; harmless on null.
void MusicRenderClose(MusicRender* render);

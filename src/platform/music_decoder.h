// music_decoder.h -- the decoding half of the music layer, shared by every sound output: a loaded
// module renders into 16-bit stereo frames. Implemented in music_openmpt.cpp; the outputs
// (sdl/music_output_sdl.cpp, win32/music_output_waveout.cpp, web/music_output_web.cpp) open the
// device and implement the rest of music.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/music.h"

// Frames per decoder block. Outputs hand the decoder whole blocks of this size (a device buffer
// holds one or more) and the offline render decodes in blocks of the same size, because
// libopenmpt's rounding depends on how a stretch of music is split into reads.
constexpr size_t kMusicBlockFrames = 1024;
constexpr size_t kMusicBytesPerFrame = 2 * sizeof(int16_t);

// The next frames of the song at the given rate, interleaved left/right; silence once it yields
// nothing more, and for a null song. Does not allocate: audio threads call it.
void MusicDecode(MusicSong* song, int rate, int16_t* stereo, size_t frames);

// Puts the song back to its first sample.
void MusicRewind(MusicSong* song);

// Releases a loaded song. The output must no longer be reading it.
void MusicDestroySong(MusicSong* song);

// music_recent.h -- the last blocks a sound output decoded, to be played again on a new device
// when the old one went with blocks it had taken but not sounded (a sound server restarted, a
// device unplugged). Shared by the outputs (music_output_sdl.cpp, music_output_waveout.cpp);
// no allocation and no lock of its own: the output calls it under the lock that guards its song.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/music_decoder.h"

constexpr size_t kMusicRecentRoom = 10;  // the most blocks an output plays again

struct MusicRecentBlocks {
  int16_t blocks[kMusicRecentRoom][2 * kMusicBlockFrames];
  size_t next;    // where the next decoded block goes; the oldest kept one when all are kept
  size_t kept;    // how many of them hold music
  size_t replay;  // how many of the newest are still to be played again
};

// The next block for the device: one held back for playing again, else the song's next block,
// decoded and kept.
void MusicFillBlock(MusicRecentBlocks* recent, MusicSong* song, int rate, int16_t* block);

// The next `count` blocks filled (at most those kept) are the last ones decoded, oldest first.
void MusicPlayAgain(MusicRecentBlocks* recent, size_t count);

// The song starts afresh or goes: nothing of it is played again.
void MusicForgetRecent(MusicRecentBlocks* recent);

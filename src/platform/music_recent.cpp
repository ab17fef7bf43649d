// music_recent.cpp -- a ring of decoded blocks.
#include "platform/music_recent.h"

#include <algorithm>
#include <cstring>

void MusicFillBlock(MusicRecentBlocks* recent, MusicSong* song, int rate, int16_t* block) {
  constexpr size_t kBytes = sizeof recent->blocks[0];
  if (recent->replay > 0) {
    // Counts back from `next`, adding the room first so the unsigned value cannot wrap: next 1 and
    // replay 3 give slots 8, 9, then 0.
    size_t at = (recent->next + kMusicRecentRoom - recent->replay--) % kMusicRecentRoom;
    std::memcpy(block, recent->blocks[at], kBytes);
    return;
  }
  MusicDecode(song, rate, block, kMusicBlockFrames);
  std::memcpy(recent->blocks[recent->next], block, kBytes);
  recent->next = (recent->next + 1) % kMusicRecentRoom;
  recent->kept = std::min(recent->kept + 1, kMusicRecentRoom);
}

void MusicPlayAgain(MusicRecentBlocks* recent, size_t count) {
  recent->replay = std::min(count, recent->kept);
}

void MusicForgetRecent(MusicRecentBlocks* recent) {
  // `next` can stay where it is, since a replay counts back from it over at most `kept` blocks.
  recent->kept = 0;
  recent->replay = 0;
}

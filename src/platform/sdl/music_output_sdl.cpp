// music_output_sdl.cpp -- plays one module through an SDL audio device (Linux and the web); the
// decoding is music_openmpt.cpp's. The audio thread renders straight into SDL's buffer; the main
// thread swaps the playing song only under the device lock, which SDL also holds around every
// callback.
#include <SDL.h>

#include <cstdint>
#include <cstdio>

#include "platform/music.h"
#include "platform/music_decoder.h"

namespace {

SDL_AudioDeviceID device = 0;
bool audioStarted = false;
int deviceRate = 0;
MusicSong* playing = nullptr;  // read by the audio thread; changed only under the device lock

void FillDeviceBuffer(void*, Uint8* stream, int length) {
  MusicDecode(playing, deviceRate, reinterpret_cast<int16_t*>(stream),
              size_t(length) / kMusicBytesPerFrame);
}

}  // namespace

bool MusicOpen(int mixRate, int, unsigned) {
  MusicClose();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "audio: %s\n", SDL_GetError());
    return false;
  }
  audioStarted = true;
  deviceRate = mixRate;
  SDL_AudioSpec wanted{};
  wanted.freq = mixRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 2;
  wanted.samples = kMusicBlockFrames;
  wanted.callback = FillDeviceBuffer;
  // No changes allowed: SDL converts to whatever the hardware takes, so the callback always gets
  // whole blocks of stereo 16-bit frames at mixRate.
  device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
  if (device == 0) {
    std::fprintf(stderr, "audio: %s\n", SDL_GetError());
    MusicClose();
    return false;
  }
  return true;
}

bool MusicPlay(MusicSong* song) {
  if (!song || device == 0) return false;
  SDL_LockAudioDevice(device);
  MusicRewind(song);
  playing = song;
  SDL_UnlockAudioDevice(device);
  SDL_PauseAudioDevice(device, 0);
  return true;
}

void MusicFree(MusicSong* song) {
  if (!song) return;
  if (device != 0) {
    SDL_LockAudioDevice(device);
    if (playing == song) playing = nullptr;
    SDL_UnlockAudioDevice(device);
  }
  MusicDestroySong(song);
}

void MusicClose() {
  // Closing the device waits for the audio thread, so nothing renders after this.
  if (device != 0) SDL_CloseAudioDevice(device);
  device = 0;
  playing = nullptr;
  if (audioStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audioStarted = false;
}

// music_output_sdl.cpp -- plays one module through an SDL audio device (Linux); the decoding is
// music_openmpt.cpp's. The audio thread renders straight into SDL's buffer, under the song lock
// that the main thread takes to swap the playing song.
//
// A sound server can go away under a running program (restarted, crashed and respawned): SDL's
// pulseaudio driver then marks the device stopped; its pipewire driver just stops calling back,
// so a device that has not asked for a block for a second counts as lost too. A watcher thread of
// the output's own notices that, and tries to open the default device again a few times a second
// until it succeeds, so the frames never wait for a server that is still starting. The song is not
// decoded while no device plays it, and the last blocks played into the lost device (what its
// server may not have sounded yet) are played again first, so the music goes on from where the
// sound stopped.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/music.h"
#include "platform/music_decoder.h"

namespace {

// How often the watcher looks at the device, and so how often a lost one is tried again.
constexpr auto kWatchInterval = std::chrono::milliseconds(250);
// Looks without a callback before a playing device counts as lost: a second. A device plays a
// block every 23 ms.
constexpr int kStalledLooks = 4;

// Blocks a lost device may have taken without sounding them: the one SDL was handing over and
// about one the server held (SDL asks it to keep a single block queued).
constexpr size_t kReplayBlocks = 2;

// What an audio thread knows of its device: the callback of a device SDL has given up on must
// not decode, or the music would run on into nothing.
struct DeviceSlot {
  std::atomic<SDL_AudioDeviceID> id{0};
  std::atomic<uint64_t> callbacks{0};
};

struct Output {
  int rate = 0;
  std::string driver;  // the SDL driver the first device was opened with, used again

  std::mutex songLock;           // held by the audio thread while it decodes
  MusicSong* playing = nullptr;  // changed only under songLock
  // The last blocks decoded, oldest first from `next`; `kept` of them are valid, `replay` of
  // them are still to be played again. Under songLock.
  int16_t recent[kReplayBlocks][2 * kMusicBlockFrames];
  size_t next = 0;
  size_t kept = 0;
  size_t replay = 0;

  std::mutex deviceLock;  // guards the fields below; never held while a device opens
  SDL_AudioDeviceID device = 0;
  std::unique_ptr<DeviceSlot> slot;
  bool stopping = false;
  std::condition_variable wake;
  std::thread watcher;
};

Output out;
bool audioStarted = false;

void FillDeviceBuffer(void* user, Uint8* stream, int length) {
  DeviceSlot* slot = static_cast<DeviceSlot*>(user);
  slot->callbacks.fetch_add(1, std::memory_order_relaxed);
  auto* frames = reinterpret_cast<int16_t*>(stream);
  size_t count = size_t(length) / kMusicBytesPerFrame;
  if (SDL_GetAudioDeviceStatus(slot->id) != SDL_AUDIO_PLAYING) {
    std::memset(stream, 0, size_t(length));
    return;
  }
  std::lock_guard<std::mutex> hold(out.songLock);
  if (count != kMusicBlockFrames) {  // SDL hands over whole blocks; anything else is not kept
    MusicDecode(out.playing, out.rate, frames, count);
    return;
  }
  if (out.replay > 0) {
    std::memcpy(frames, out.recent[(out.next + kReplayBlocks - out.replay--) % kReplayBlocks],
                sizeof out.recent[0]);
    return;
  }
  MusicDecode(out.playing, out.rate, frames, count);
  std::memcpy(out.recent[out.next], frames, sizeof out.recent[0]);
  out.next = (out.next + 1) % kReplayBlocks;
  out.kept = std::min(out.kept + 1, kReplayBlocks);
}

// The song starts afresh: nothing of the old one is played again.
void ForgetRecentBlocks() {
  out.kept = 0;
  out.replay = 0;
}

// Opens the default device, paused. No changes allowed: SDL converts to whatever the hardware
// takes, so the callback always gets whole blocks of stereo 16-bit frames at the output's rate.
SDL_AudioDeviceID OpenDevice(DeviceSlot* slot) {
  SDL_AudioSpec wanted{};
  wanted.freq = out.rate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 2;
  wanted.samples = kMusicBlockFrames;
  wanted.callback = FillDeviceBuffer;
  wanted.userdata = slot;
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
  slot->id = device;
  return device;
}

// What the watcher saw at its last look at a playing device.
struct Progress {
  uint64_t callbacks = 0;
  int stalledLooks = 0;
};

bool DeviceLost(Progress* seen) {
  std::lock_guard<std::mutex> hold(out.deviceLock);
  if (out.device == 0) return false;
  SDL_AudioStatus status = SDL_GetAudioDeviceStatus(out.device);
  if (status == SDL_AUDIO_STOPPED) return true;
  uint64_t callbacks = out.slot->callbacks.load(std::memory_order_relaxed);
  bool stalled = status == SDL_AUDIO_PLAYING && callbacks == seen->callbacks;
  seen->stalledLooks = stalled ? seen->stalledLooks + 1 : 0;
  seen->callbacks = callbacks;
  return seen->stalledLooks >= kStalledLooks;
}

// Closes a device SDL has given up on. Its audio thread ends first, so the slot can go after.
void DropLostDevice() {
  std::unique_ptr<DeviceSlot> slot;
  SDL_AudioDeviceID lost;
  {
    std::lock_guard<std::mutex> hold(out.deviceLock);
    lost = out.device;
    out.device = 0;
    slot = std::move(out.slot);
  }
  SDL_CloseAudioDevice(lost);
  std::fprintf(stderr, "audio: the sound device was lost; trying to open it again\n");
}

// One try at a new device. The driver starts afresh, because what it learnt of the old server
// (its connection, the default sink) went with it. The device opens outside the lock, so the
// main thread never waits for a server that is slow to answer.
bool TryReopen() {
  SDL_AudioQuit();
  if (SDL_AudioInit(out.driver.c_str()) != 0) return false;
  auto slot = std::make_unique<DeviceSlot>();
  SDL_AudioDeviceID device = OpenDevice(slot.get());
  if (device == 0) return false;
  {
    std::lock_guard<std::mutex> hold(out.songLock);
    out.replay = out.kept;
  }
  std::lock_guard<std::mutex> hold(out.deviceLock);
  if (out.stopping) {
    SDL_CloseAudioDevice(device);
    return true;
  }
  out.device = device;
  out.slot = std::move(slot);
  SDL_PauseAudioDevice(device, 0);
  std::fprintf(stderr, "audio: the sound device is open again\n");
  return true;
}

// Waits one interval; false once the output is closing.
bool Nap() {
  std::unique_lock<std::mutex> hold(out.deviceLock);
  return !out.wake.wait_for(hold, kWatchInterval, [] { return out.stopping; });
}

void WatchDevice() {
  bool lost = false;
  Progress seen;
  while (Nap()) {
    if (!lost && DeviceLost(&seen)) {
      DropLostDevice();
      lost = true;
      seen = Progress{};
    }
    if (lost) lost = !TryReopen();
  }
}

}  // namespace

bool MusicOpen(int mixRate, int, unsigned) {
  MusicClose();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "audio: %s\n", SDL_GetError());
    return false;
  }
  audioStarted = true;
  out.rate = mixRate;
  const char* driver = SDL_GetCurrentAudioDriver();
  out.driver = driver ? driver : "";
  out.slot = std::make_unique<DeviceSlot>();
  out.device = OpenDevice(out.slot.get());
  if (out.device == 0) {
    std::fprintf(stderr, "audio: %s\n", SDL_GetError());
    MusicClose();
    return false;
  }
  out.stopping = false;
  out.watcher = std::thread(WatchDevice);
  return true;
}

bool MusicPlay(MusicSong* song) {
  if (!song || !out.watcher.joinable()) return false;
  {
    std::lock_guard<std::mutex> hold(out.songLock);
    MusicRewind(song);
    out.playing = song;
    ForgetRecentBlocks();
  }
  std::lock_guard<std::mutex> hold(out.deviceLock);
  if (out.device != 0) SDL_PauseAudioDevice(out.device, 0);
  return true;
}

void MusicFree(MusicSong* song) {
  if (!song) return;
  {
    std::lock_guard<std::mutex> hold(out.songLock);
    if (out.playing == song) out.playing = nullptr;
    ForgetRecentBlocks();
  }
  MusicDestroySong(song);
}

void MusicClose() {
  if (out.watcher.joinable()) {
    {
      std::lock_guard<std::mutex> hold(out.deviceLock);
      out.stopping = true;
    }
    out.wake.notify_all();
    out.watcher.join();
  }
  // Closing the device waits for the audio thread, so nothing renders after this.
  if (out.device != 0) SDL_CloseAudioDevice(out.device);
  out.device = 0;
  out.slot.reset();
  out.playing = nullptr;
  if (audioStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audioStarted = false;
}

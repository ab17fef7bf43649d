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
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/music.h"
#include "platform/music_decoder.h"
#include "platform/music_recent.h"

namespace {

// How often the watcher looks at the device, and so how often a lost one is tried again.
constexpr auto kWatchInterval = std::chrono::milliseconds(250);
// Looks without a callback before a playing device counts as lost: a second, forty buffers.
constexpr int kStalledLooks = 4;

// Decoder blocks per device buffer (23 ms each at kMusicMixRate). SDL asks the server to keep one
// buffer queued (its target fill, `tlength`) and hands over the next when half of it has been
// played: the queue is all that carries the music across a moment in which the threads that feed
// it do not run. With twice as many busy loops as cores, a buffer of one block left gaps several
// times a minute, one of four none (docs/measurements.md). The intro does not sync its picture to
// the music, so the 93 ms of delay cost nothing but a later first sound.
constexpr size_t kDeviceBlocks = 4;
// KELDROVAN_SOUND_BLOCKS sets another depth (1 to 16 blocks), for the benchmark that sets depths
// against one another.
constexpr const char* kDeviceBlocksVariable = "KELDROVAN_SOUND_BLOCKS";
constexpr size_t kMostDeviceBlocks = 16;

// Buffers of silence a new device plays before the music: a server mixes a new stream's first
// frames in at once, by rewriting what its sink has already mixed ahead (PulseAudio's rewind),
// and whatever had taken the sink's sound by then (its monitor's recorder, a network stream)
// never gets them. The silence is rewritten instead, and the music's first frame follows it.
constexpr size_t kLeadBuffers = 1;

// Device buffers a lost device may have taken without sounding them, played again on the next
// one: the buffer SDL was handing over and the one the server still held.
constexpr size_t kReplayBuffers = 2;
static_assert(kReplayBuffers * kDeviceBlocks <= kMusicRecentRoom, "what is played again is kept");

// PipeWire's configuration for a client whose data thread runs at real-time priority.
constexpr const char* kPipeWireClientConfig = "client-rt.conf";

// The real-time priority of the thread that decodes: below PipeWire's own threads (88).
constexpr int kAudioRealtimePriority = 20;

// What an audio thread knows of its device: the callback of a device SDL has given up on must
// not decode, or the music would run on into nothing.
struct DeviceSlot {
  std::atomic<SDL_AudioDeviceID> id{0};
  std::atomic<uint64_t> callbacks{0};
  // The calling-back thread's own fields: whether it runs at audio priority yet, and how many
  // buffers of silence it still hands over before the music.
  bool raised = false;
  size_t silentLeft = kLeadBuffers;
};

struct Output {
  int rate = 0;
  size_t deviceBlocks = kDeviceBlocks;
  std::string driver;  // the SDL driver the first device was opened with, used again

  std::mutex songLock;           // held by the audio thread while it decodes
  MusicSong* playing = nullptr;  // changed only under songLock
  MusicRecentBlocks recent{};    // under songLock

  std::mutex deviceLock;  // guards the fields below; never held while a device opens
  SDL_AudioDeviceID device = 0;
  std::unique_ptr<DeviceSlot> slot;
  bool stopping = false;
  std::condition_variable wake;
  std::thread watcher;

  // A program may end with the sound still open (MusicClose never called): the watcher ends
  // here, before the lock and the condition it waits on go. The device is left to the system:
  // SDL may already be gone.
  ~Output() { StopWatcher(); }
  void StopWatcher() {
    if (!watcher.joinable()) return;
    {
      std::lock_guard<std::mutex> hold(deviceLock);
      stopping = true;
    }
    wake.notify_all();
    watcher.join();
  }
};

Output out;
bool audioStarted = false;
bool deviceOpen = false;  // between a successful MusicOpen and MusicClose

// Real-time round-robin where the system allows it (privileges, or an RLIMIT_RTPRIO), else SDL's
// own audio priority: the highest nice level, through RealtimeKit where the thread cannot raise
// itself.
void RaiseAudioThread() {
  sched_param param{};
  param.sched_priority = kAudioRealtimePriority;
  if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) != 0)
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL);
}

size_t DeviceBlocks() {
  const char* asked = std::getenv(kDeviceBlocksVariable);
  long blocks = asked ? std::strtol(asked, nullptr, 10) : 0;
  return blocks >= 1 && blocks <= long(kMostDeviceBlocks) ? size_t(blocks) : kDeviceBlocks;
}

// SDL's callback. The song is decoded block by block, as the offline render does, whatever the
// buffer's size, so that the device gets the very same frames.
void FillDeviceBuffer(void* user, Uint8* stream, int length) {
  DeviceSlot* slot = static_cast<DeviceSlot*>(user);
  slot->callbacks.fetch_add(1, std::memory_order_relaxed);
  // SDL raises the threads it starts itself; its pipewire driver calls back from PipeWire's loop
  // thread instead, at normal priority, and with every core busy the block comes too late. The
  // thread asks for real-time audio priority once (through RealtimeKit where it cannot raise
  // itself): it only ever decodes a few blocks and waits.
  if (!slot->raised) {
    slot->raised = true;
    RaiseAudioThread();
  }
  auto* frames = reinterpret_cast<int16_t*>(stream);
  size_t count = size_t(length) / kMusicBytesPerFrame;
  if (SDL_GetAudioDeviceStatus(slot->id) != SDL_AUDIO_PLAYING || slot->silentLeft > 0) {
    if (slot->silentLeft > 0) --slot->silentLeft;
    std::memset(stream, 0, size_t(length));
    return;
  }
  std::lock_guard<std::mutex> hold(out.songLock);
  if (count % kMusicBlockFrames != 0) {  // SDL hands over whole buffers; anything else is not kept
    MusicDecode(out.playing, out.rate, frames, count);
    return;
  }
  for (size_t at = 0; at < count; at += kMusicBlockFrames)
    MusicFillBlock(&out.recent, out.playing, out.rate, frames + 2 * at);
}

// Opens the default device, paused. No changes allowed: SDL converts to whatever the hardware
// takes, so the callback always gets whole buffers of stereo 16-bit frames at the output's rate.
SDL_AudioDeviceID OpenDevice(DeviceSlot* slot) {
  SDL_AudioSpec wanted{};
  wanted.freq = out.rate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 2;
  wanted.samples = Uint16(out.deviceBlocks * kMusicBlockFrames);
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

// One try at a new device. SDL's audio driver starts afresh, because what it learnt of the old
// server (its connection, the default sink) went with it. The device opens outside the lock, so
// the main thread never waits for a server that is slow to answer.
bool TryReopen() {
  SDL_AudioQuit();
  if (SDL_AudioInit(out.driver.c_str()) != 0) return false;
  auto slot = std::make_unique<DeviceSlot>();
  SDL_AudioDeviceID device = OpenDevice(slot.get());
  if (device == 0) return false;
  {
    std::lock_guard<std::mutex> hold(out.songLock);
    MusicPlayAgain(&out.recent, kReplayBuffers * out.deviceBlocks);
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
  // SDL's pipewire driver asks for its stream to be run even while it is linked to no sink: a
  // stream opened again before the session manager is back would play the music into nothing
  // until it is linked, so it is asked to wait while unlinked. (The environment's own wish comes
  // first.)
  setenv("PIPEWIRE_PROPS", "{ node.always-process = false }", 0);
  // That driver loads PipeWire's real-time module (client-rt.conf) into a context of its own, but
  // makes its stream with pw_stream_new_simple, which makes another context from the default
  // client.conf: the thread that runs the stream's node each cycle of the graph then runs at normal
  // priority, and with every core busy it wakes a whole cycle late now and then, a quantum of
  // silence. Every context of the process is made from client-rt.conf instead.
  setenv("PIPEWIRE_CONFIG_NAME", kPipeWireClientConfig, 0);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "audio: %s\n", SDL_GetError());
    return false;
  }
  audioStarted = true;
  out.rate = mixRate;
  out.deviceBlocks = DeviceBlocks();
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
  deviceOpen = true;
  // SDL's dummy and disk drivers stand for no device that could go away (the silent sound of the
  // capture and the screensaver, the tests' recordings): nothing to watch.
  if (out.driver != "dummy" && out.driver != "disk") out.watcher = std::thread(WatchDevice);
  return true;
}

bool MusicPlay(MusicSong* song) {
  if (!song || !deviceOpen) return false;
  {
    std::lock_guard<std::mutex> hold(out.songLock);
    MusicRewind(song);
    out.playing = song;
    MusicForgetRecent(&out.recent);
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
    MusicForgetRecent(&out.recent);
  }
  MusicDestroySong(song);
}

void MusicClose() {
  out.StopWatcher();
  // Closing the device waits for the audio thread, so nothing renders after this.
  if (out.device != 0) SDL_CloseAudioDevice(out.device);
  out.device = 0;
  out.slot.reset();
  out.playing = nullptr;
  if (audioStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audioStarted = false;
  deviceOpen = false;
}

// music_output_waveout.cpp -- plays one module through Windows' waveOut; the decoding is
// music_openmpt.cpp's. A ring of device buffers, one decoder block each, is kept queued: the
// device signals an event whenever it has played one, and a feeder thread decodes the next block
// into it and queues it again. The main thread swaps the playing song only under the lock the
// feeder holds while it decodes.
//
// The device can go under a running program (unplugged, its driver or sound server restarted):
// waveOutWrite then fails, or the device simply stops handing buffers back. The feeder notices
// either, closes the device and opens the wave mapper again a few times a second until it
// succeeds, off the frame's path. The blocks the old device had not played are queued first on
// the new one, so the music goes on from where the sound stopped.
#include <windows.h>
// after windows.h, which it needs
#include <mmsystem.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/music.h"
#include "platform/music_decoder.h"
#include "platform/music_recent.h"
#include "platform/win32/silent_sound.h"

namespace {

// About 190 ms queued at kMusicMixRate: enough to ride out a busy moment of the main thread.
constexpr int kBufferCount = 8;
static_assert(kBufferCount <= int(kMusicRecentRoom), "every queued block can be played again");

// Buffers of silence a new device plays before the music. Wine's sound goes to a sound server,
// which mixes a new stream's first frames in at once by rewriting what its sink had already mixed
// ahead (PulseAudio's rewind); whatever had taken the sink's sound by then never gets them. Wine
// keeps only three of its periods at the server, and on a busy machine its stream runs dry now
// and then, right after it starts too: the server answers each time with a rewind again. The
// silence is rewritten instead, and the music's first frame follows it. One buffer of silence was
// too little, four (93 ms) lost the music's first 87 ms now and then (7,938 frames, silence and
// music, gone at once); twelve (279 ms) leave room beyond that.
constexpr int kLeadBuffers = 12;
// A queued buffer's dwUser: it holds that silence, no music to be played again.
constexpr DWORD_PTR kSilentLead = 1;

// How often the feeder looks at a device that hands nothing back, and tries a lost one again.
constexpr DWORD kWatchMs = 250;
// A device that has handed no buffer back for this long is lost: a buffer plays in 23 ms.
constexpr DWORD kStalledMs = 1000;

struct Output {
  HWAVEOUT device;    // the feeder's alone once it runs
  HANDLE bufferDone;  // set by the device for every buffer played (and once on opening)
  HANDLE feeder;
  CRITICAL_SECTION lock;
  bool stopping;
  bool started;  // a song has been played: the device runs
  bool queued;   // the buffers are queued on the current device
  int leadLeft;  // buffers of silence still to be queued before the music
  DWORD lastDone;
  int rate;
  MusicSong* playing;        // read by the feeder; changed only under the lock
  MusicRecentBlocks recent;  // under the lock
  WAVEHDR headers[kBufferCount];
  int16_t blocks[kBufferCount][2 * kMusicBlockFrames];
};

Output out{};
bool lockMade = false;
// Nothing is opened or played: the songs load and "play" into nothing.
bool silent = false;

WAVEFORMATEX OutputFormat(int rate) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = DWORD(rate);
  format.wBitsPerSample = 16;
  format.nBlockAlign = WORD(kMusicBytesPerFrame);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  return format;
}

// Opens the wave mapper (the default device) into out.device, with the buffers prepared.
MMRESULT OpenDevice() {
  WAVEFORMATEX format = OutputFormat(out.rate);
  HWAVEOUT device = nullptr;
  MMRESULT result =
      waveOutOpen(&device, WAVE_MAPPER, &format, DWORD_PTR(out.bufferDone), 0, CALLBACK_EVENT);
  for (int i = 0; i < kBufferCount && result == MMSYSERR_NOERROR; ++i) {
    WAVEHDR& header = out.headers[i];
    header = WAVEHDR{};
    header.lpData = reinterpret_cast<LPSTR>(out.blocks[i]);
    header.dwBufferLength = DWORD(kMusicBlockFrames * kMusicBytesPerFrame);
    result = waveOutPrepareHeader(device, &header, sizeof header);
    if (result != MMSYSERR_NOERROR) waveOutClose(device);
  }
  if (result == MMSYSERR_NOERROR) out.device = device;
  return result;
}

void CloseDevice() {
  if (!out.device) return;
  waveOutReset(out.device);
  for (WAVEHDR& header : out.headers)
    if (header.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(out.device, &header, sizeof header);
  waveOutClose(out.device);
  out.device = nullptr;
  out.queued = false;
}

bool Write(WAVEHDR* header, DWORD_PTR kind) {
  header->dwUser = kind;
  header->dwFlags &= ~DWORD(WHDR_DONE);
  return waveOutWrite(out.device, header, sizeof *header) == MMSYSERR_NOERROR;
}

// A buffer of silence queued ahead of the music; false when the device refuses it.
bool QueueSilence(WAVEHDR* header) {
  std::memset(header->lpData, 0, header->dwBufferLength);
  return Write(header, kSilentLead);
}

// Fills a buffer with the next block, or with silence while the lead lasts, and queues it; false
// when the device refuses it.
bool Queue(WAVEHDR* header) {
  if (out.leadLeft > 0) {
    --out.leadLeft;
    return QueueSilence(header);
  }
  EnterCriticalSection(&out.lock);
  MusicFillBlock(&out.recent, out.playing, out.rate, reinterpret_cast<int16_t*>(header->lpData));
  LeaveCriticalSection(&out.lock);
  return Write(header, 0);
}

// Queues every buffer, all before the device starts, so that it does not run dry at once: the
// lead of silence first, then the music. Null, or why the device is lost.
const char* QueueAll() {
  waveOutPause(out.device);
  out.leadLeft = kLeadBuffers;
  bool ok = true;
  for (WAVEHDR& header : out.headers) ok = Queue(&header) && ok;
  waveOutRestart(out.device);
  out.queued = true;
  out.lastDone = GetTickCount();
  return ok ? nullptr : "waveOutWrite failed";
}

// Queues the buffers the device has handed back. Null while it plays, else why it is lost: it
// has refused one, or has handed none back for too long.
const char* Refill() {
  bool ok = true;
  for (WAVEHDR& header : out.headers) {
    if (!(header.dwFlags & WHDR_DONE)) continue;
    out.lastDone = GetTickCount();
    ok = Queue(&header) && ok;
  }
  if (!ok) return "waveOutWrite failed";
  return GetTickCount() - out.lastDone < kStalledMs ? nullptr : "it has stopped playing";
}

// The device is gone: what it had queued and not played is played again on the next one.
void DropDevice(const char* why) {
  int unplayed = 0;
  for (const WAVEHDR& header : out.headers)
    if (!(header.dwFlags & WHDR_DONE) && header.dwUser != kSilentLead) ++unplayed;
  CloseDevice();
  EnterCriticalSection(&out.lock);
  MusicPlayAgain(&out.recent, size_t(unplayed));
  LeaveCriticalSection(&out.lock);
  std::fprintf(stderr, "audio: the sound device was lost (%s); trying to open it again\n", why);
}

bool Stopping(bool* started) {
  EnterCriticalSection(&out.lock);
  bool stop = out.stopping;
  *started = out.started;
  LeaveCriticalSection(&out.lock);
  return stop;
}

DWORD WINAPI FeedDevice(void*) {
  for (;;) {
    WaitForSingleObject(out.bufferDone, kWatchMs);
    bool started = false;
    if (Stopping(&started)) return 0;
    if (!started) continue;
    if (!out.device) {
      if (OpenDevice() != MMSYSERR_NOERROR) continue;
      std::fprintf(stderr, "audio: the sound device is open again\n");
    }
    if (const char* lost = out.queued ? Refill() : QueueAll()) DropDevice(lost);
  }
}

}  // namespace

void WaveOutStaySilent() {
  silent = true;
}

bool MusicOpen(int mixRate, int, unsigned) {
  MusicClose();
  if (silent) return true;
  if (!lockMade) {
    InitializeCriticalSection(&out.lock);
    lockMade = true;
  }
  out.rate = mixRate;
  out.bufferDone = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  MMRESULT result = out.bufferDone ? OpenDevice() : MMSYSERR_NOMEM;
  if (result != MMSYSERR_NOERROR) {
    std::fprintf(stderr, "audio: waveOutOpen failed (%u)\n", unsigned(result));
    MusicClose();
    return false;
  }
  out.stopping = false;
  out.feeder = CreateThread(nullptr, 0, FeedDevice, nullptr, 0, nullptr);
  if (!out.feeder) {
    std::fprintf(stderr, "audio: cannot start the output\n");
    MusicClose();
    return false;
  }
  return true;
}

// The first song played starts the device: the feeder queues every buffer.
bool MusicPlay(MusicSong* song) {
  if (silent) return song != nullptr;
  if (!song || !out.feeder) return false;
  EnterCriticalSection(&out.lock);
  MusicRewind(song);
  out.playing = song;
  MusicForgetRecent(&out.recent);
  out.started = true;
  LeaveCriticalSection(&out.lock);
  SetEvent(out.bufferDone);
  return true;
}

void MusicFree(MusicSong* song) {
  if (!song) return;
  if (lockMade) {
    EnterCriticalSection(&out.lock);
    if (out.playing == song) out.playing = nullptr;
    MusicForgetRecent(&out.recent);
    LeaveCriticalSection(&out.lock);
  }
  MusicDestroySong(song);
}

// The feeder ends before the device is reset, so nothing is queued after this.
void MusicClose() {
  if (out.feeder) {
    EnterCriticalSection(&out.lock);
    out.stopping = true;
    LeaveCriticalSection(&out.lock);
    SetEvent(out.bufferDone);
    WaitForSingleObject(out.feeder, INFINITE);
    CloseHandle(out.feeder);
    out.feeder = nullptr;
  }
  CloseDevice();
  if (out.bufferDone) CloseHandle(out.bufferDone);
  out.bufferDone = nullptr;
  out.playing = nullptr;
  out.started = false;
}

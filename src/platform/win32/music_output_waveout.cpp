// music_output_waveout.cpp -- plays one module through Windows' waveOut; the decoding is
// music_openmpt.cpp's. A ring of device buffers, one decoder block each, is kept queued: the
// device signals an event whenever it has played one, and a feeder thread decodes the next block
// into it and queues it again. The main thread swaps the playing song only under the lock the
// feeder holds while it decodes.
#include <windows.h>
// after windows.h, which it needs
#include <mmsystem.h>

#include <cstdint>
#include <cstdio>

#include "platform/music.h"
#include "platform/music_decoder.h"
#include "platform/win32/silent_sound.h"

namespace {

// About 190 ms queued at 44100 Hz: enough to ride out a busy moment of the main thread.
constexpr int kBufferCount = 8;

struct Output {
  HWAVEOUT device;
  HANDLE bufferDone;  // set by the device for every buffer played (and once on opening)
  HANDLE feeder;
  CRITICAL_SECTION lock;
  bool stopping;
  bool started;  // the buffers have been queued for the first time
  int rate;
  MusicSong* playing;  // read by the feeder; changed only under the lock
  WAVEHDR headers[kBufferCount];
  int16_t blocks[kBufferCount][2 * kMusicBlockFrames];
};

Output out{};
bool lockMade = false;
// Nothing is opened or played: the songs load and "play" into nothing.
bool silent = false;

// Decodes the next block into a buffer and queues it. Called with the lock held.
void Queue(WAVEHDR* header) {
  MusicDecode(out.playing, out.rate, reinterpret_cast<int16_t*>(header->lpData), kMusicBlockFrames);
  header->dwFlags &= ~DWORD(WHDR_DONE);
  waveOutWrite(out.device, header, sizeof *header);
}

DWORD WINAPI FeedDevice(void*) {
  for (;;) {
    WaitForSingleObject(out.bufferDone, INFINITE);
    EnterCriticalSection(&out.lock);
    bool stop = out.stopping;
    if (!stop && out.started) {
      for (WAVEHDR& header : out.headers)
        if (header.dwFlags & WHDR_DONE) Queue(&header);
    }
    LeaveCriticalSection(&out.lock);
    if (stop) return 0;
  }
}

bool PrepareBuffers() {
  for (int i = 0; i < kBufferCount; ++i) {
    WAVEHDR& header = out.headers[i];
    header = WAVEHDR{};
    header.lpData = reinterpret_cast<LPSTR>(out.blocks[i]);
    header.dwBufferLength = DWORD(kMusicBlockFrames * kMusicBytesPerFrame);
    if (waveOutPrepareHeader(out.device, &header, sizeof header) != MMSYSERR_NOERROR) return false;
  }
  return true;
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
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = DWORD(mixRate);
  format.wBitsPerSample = 16;
  format.nBlockAlign = WORD(kMusicBytesPerFrame);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  MMRESULT result = out.bufferDone ? waveOutOpen(&out.device, WAVE_MAPPER, &format,
                                                 DWORD_PTR(out.bufferDone), 0, CALLBACK_EVENT)
                                   : MMSYSERR_NOMEM;
  if (result != MMSYSERR_NOERROR) {
    std::fprintf(stderr, "audio: waveOutOpen failed (%u)\n", unsigned(result));
    out.device = nullptr;
    MusicClose();
    return false;
  }
  out.stopping = false;
  out.feeder =
      PrepareBuffers() ? CreateThread(nullptr, 0, FeedDevice, nullptr, 0, nullptr) : nullptr;
  if (!out.feeder) {
    std::fprintf(stderr, "audio: cannot start the output\n");
    MusicClose();
    return false;
  }
  return true;
}

// The first song played fills and queues every buffer; the device then runs until closed.
bool MusicPlay(MusicSong* song) {
  if (silent) return song != nullptr;
  if (!song || !out.feeder) return false;
  EnterCriticalSection(&out.lock);
  MusicRewind(song);
  out.playing = song;
  if (!out.started) {
    // All of them queued before the device starts, so that it does not run dry at once.
    waveOutPause(out.device);
    for (WAVEHDR& header : out.headers) Queue(&header);
    waveOutRestart(out.device);
    out.started = true;
  }
  LeaveCriticalSection(&out.lock);
  return true;
}

void MusicFree(MusicSong* song) {
  if (!song) return;
  if (lockMade) {
    EnterCriticalSection(&out.lock);
    if (out.playing == song) out.playing = nullptr;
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
  if (out.device) {
    waveOutReset(out.device);
    for (WAVEHDR& header : out.headers)
      if (header.dwFlags & WHDR_PREPARED)
        waveOutUnprepareHeader(out.device, &header, sizeof header);
    waveOutClose(out.device);
    out.device = nullptr;
  }
  if (out.bufferDone) CloseHandle(out.bufferDone);
  out.bufferDone = nullptr;
  out.playing = nullptr;
  out.started = false;
}

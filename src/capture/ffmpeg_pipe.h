// ffmpeg_pipe.h -- Debian's ffmpeg as a child process: started from an argument vector (never
// through a shell), raw frames (bgr0) on its standard input and raw PCM sound on a second pipe.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/child_process.h"

// Where the sound comes from: each call appends the next frame's share of samples to the queue,
// or sets *finished once the last frame's share has been given. False on a decoding error.
using AudioProducer = bool (*)(void* user, std::vector<uint8_t>* queue, bool* finished);

struct FfmpegPipe {
  pid_t pid = -1;
  int videoFd = -1;
  int audioFd = -1;
  int reportFd = -1;       // ffmpeg's standard error: a file in memory, read once it has ended
  int videoPipeBytes = 0;  // what the picture pipe holds at most
  // ffmpeg reads its two inputs on its own schedule; while it starts up it may want seconds of
  // sound before it takes the next picture. So sound is produced whenever ffmpeg has room for
  // it, ahead of the pictures if need be, and the pictures wait in their own pipe.
  AudioProducer produceAudio = nullptr;
  void* audioUser = nullptr;
  bool audioFinished = false;
  std::vector<uint8_t> pendingAudio;
  size_t audioSent = 0;
  // Set by a signal handler, which may run on another thread than the one writing: a blocked
  // write looks at it at least every kInterruptCheckMs and gives up when it is set.
  const std::atomic<bool>* interrupted = nullptr;
};

// Starts ffmpeg (with the arguments of encoding.h) with its standard input fed by a pipe, and
// descriptor 3 as well when the pipe has an audio producer.
bool StartFfmpeg(const std::vector<std::string>& argv, FfmpegPipe* pipe, std::string* error);

// Writes one picture of `bytes`, held bottom row first as OpenGL reads it, and as ffmpeg takes
// it (its filters turn it over); sound from the producer goes to the other pipe whenever ffmpeg
// has room for it. False when ffmpeg has gone, the producer failed or on interruption.
// The picture's memory is lent to the pipe, not copied: it must stay as it is until
// FfmpegPicturesLent pictures have been written after it, or ffmpeg has ended.
bool FfmpegWriteFrame(FfmpegPipe* pipe, const uint8_t* bottomUp, size_t bytes);

// How many of the pictures written last ffmpeg may still be reading from their own memory: as
// many as the picture pipe holds.
int FfmpegPicturesLent(const FfmpegPipe& pipe, size_t pictureBytes);

// Ends the picture input, delivers the rest of the sound, ends that input and waits for ffmpeg.
// True when it exited 0 without reporting an error: ffmpeg 5.1 exits 0 even when it could not
// write the end of its file (a full disk), and says so only on standard error. Otherwise *error
// says how it ended, with the last line ffmpeg wrote (its reason); lines before it go to
// standard error as they are.
bool FinishFfmpeg(FfmpegPipe* pipe, std::string* error);

// Stops ffmpeg at once, without a word from it or a finished file; harmless when none runs.
void AbortFfmpeg(FfmpegPipe* pipe);

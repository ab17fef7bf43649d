// ffmpeg_pipe.h -- Debian's ffmpeg as a child process: started from an argument vector (never
// through a shell), raw RGB frames on its standard input and raw PCM sound on a second pipe.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture_options.h"

// The descriptor number the sound pipe has in ffmpeg ("pipe:3").
constexpr int kAudioFdInChild = 3;

struct FfmpegPipe {
  pid_t pid = -1;
  int videoFd = -1;
  int audioFd = -1;
  // Sound waits here until ffmpeg takes it; it is produced in step with the frames but read by
  // ffmpeg on its own schedule, so neither pipe may block the other.
  std::vector<uint8_t> pendingAudio;
  size_t audioSent = 0;
  // Set by a signal handler: a blocked write gives up when it is set.
  const volatile sig_atomic_t* interrupted = nullptr;
};

// The full path of an executable `name` in a PATH directory; empty when there is none.
std::string FindOnPath(const char* name);

// The whole command: program, the inputs (frames, and sound unless pictures are written), the
// encoding of the mode, and the file or picture pattern to write.
std::vector<std::string> FfmpegArguments(const std::string& program, const CaptureOptions& options,
                                         const std::string& target);

// Starts ffmpeg with its standard input (and descriptor 3 when withAudio) fed by pipes.
bool StartFfmpeg(const std::vector<std::string>& argv, bool withAudio, FfmpegPipe* pipe,
                 std::string* error);

// Queues `audioFrames` stereo frames of sound and writes one picture of `size` bytes, feeding
// either pipe whenever ffmpeg takes from it. False when ffmpeg has gone or on interruption.
bool FfmpegWriteFrame(FfmpegPipe* pipe, const uint8_t* picture, size_t size, const int16_t* audio,
                      size_t audioFrames);

// Ends both inputs, delivers the rest of the sound and waits for ffmpeg. True when it exited 0;
// otherwise *error says how it ended.
bool FinishFfmpeg(FfmpegPipe* pipe, std::string* error);

// Stops ffmpeg without waiting for it to finish its file.
void AbortFfmpeg(FfmpegPipe* pipe);

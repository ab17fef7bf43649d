// encoding.h -- what ffmpeg is asked to make of each output: its two raw inputs, the filters
// between the rendered picture and the encoder, the codecs with their quality and colour tags,
// and the file or picture pattern it writes.
#pragma once

#include <string>
#include <vector>

#include "capture/capture_options.h"

// The descriptor number the sound pipe has in ffmpeg ("pipe:3").
constexpr int kAudioFdInChild = 3;

// The whole command: program, the inputs (frames, and sound unless pictures are written), the
// encoding of the mode, and the file or picture pattern to write.
std::vector<std::string> FfmpegArguments(const std::string& program, const CaptureOptions& options,
                                         const std::string& target);

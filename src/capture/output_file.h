// output_file.h -- the capture's result appears under its name only when it is complete: ffmpeg
// writes to a temporary name in the same directory, renamed into place at the end.
#pragma once

#include <cstdint>
#include <string>

#include "capture/capture_options.h"

struct PendingOutput {
  CaptureMode mode = kModeVideo;
  std::string target;    // the name asked for: a file, or for PNG a pattern or directory
  std::string tempPath;  // the temporary file, or for PNG the temporary directory
  int64_t first = 0;     // for PNG: the frame numbers written
  int64_t count = 0;
};

// Makes the temporary file or directory next to where the output goes, which proves the place
// writable. False with a one-line reason when it is not.
bool PrepareOutput(const CaptureOptions& options, PendingOutput* output, std::string* error);

// What ffmpeg is told to write: the temporary file, or a numbered pattern in the temporary
// directory whose numbers are the frame numbers.
std::string FfmpegTarget(const PendingOutput& output);

// Renames the finished result into place and removes what is left of the temporary.
bool CommitOutput(PendingOutput* output, std::string* error);

// Removes the temporary file or directory with everything in it; harmless when there is none.
void DiscardOutput(PendingOutput* output);

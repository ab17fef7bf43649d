// output_file.h -- the capture's result appears under its name only when it is complete and on
// disk: ffmpeg writes to a temporary name in the same directory, which is flushed to the disk and
// renamed into place at the end. Until then an older file of that name stays as it was.
#pragma once

#include <cstdint>
#include <string>

#include "capture/capture_options.h"

struct PendingOutput {
  CaptureMode mode = kModeVideo;
  std::string target;    // the name asked for: a file, or for PNG a pattern or directory
  std::string written;   // for a video: where it goes, a symbolic link followed to its target
  std::string tempPath;  // the temporary file (beside `written`), or for PNG the directory
  int64_t first = 0;     // for PNG: the frame numbers written
  int64_t count = 0;
};

// Makes the temporary file or directory next to where the output goes, which proves the place
// writable. A video name that is a symbolic link goes where the link points, as editors and cp
// write through one: the temporary file is made beside the target and renamed over it, and the
// link stays. False with a one-line reason when it is not.
bool PrepareOutput(const CaptureOptions& options, PendingOutput* output, std::string* error);

// What ffmpeg is told to write: the temporary file, or a numbered pattern in the temporary
// directory whose numbers are the frame numbers.
std::string FfmpegTarget(const PendingOutput& output);

// Flushes the finished result to the disk, renames it into place and flushes the directory, so
// that the new name holds the whole file even after a crash; removes what is left of the
// temporary. PNG pictures all appear or none (older pictures of their names are put back). False
// with the reason when a step fails: the temporary is gone then, an older file untouched (but
// for a failed flush of the directory after the rename, which can only be reported).
bool CommitOutput(PendingOutput* output, std::string* error);

// Removes the temporary file or directory with everything in it; harmless when there is none.
void DiscardOutput(PendingOutput* output);

// capture_options.h -- what keldrovan-capture is asked to do, read from its command line.
#pragma once

#include <cstdint>
#include <string>

#include "scene/screen_space.h"
#include "scene/scroll_message.h"

enum CaptureMode {
  kModeVideo,     // H.264 + AAC, for sharing
  kModeLossless,  // FFV1 + FLAC in Matroska: every pixel and sample exact
  kModePng,       // single PNG pictures, no sound
};

struct CaptureOptions {
  CaptureMode mode = kModeVideo;
  int64_t frames = kScrollPassFrames;  // how many frames are written
  int64_t start = 0;                   // frames rendered but not written before them
  int fps = 60;
  std::string output = "keldrovan.mp4";  // a file, or for PNG a name pattern or directory
  std::string data;                      // --data: the folder of the four files; empty: chosen
  // The picture ffmpeg writes: the screen-space frame with every pixel a scale x scale block,
  // centred in a frame of width x height on black. Set from --scale or --size once the line is
  // read.
  int scale = 1;
  int width = kScreenWidth, height = kScreenHeight;
  int sampleRate = 48000;  // --sample-rate, else the mode's own default once the line is read
  bool help = false;
  bool version = false;  // --version: the version is printed and nothing else done
};

// Where the scaled picture's top left corner lies in the written frame.
int PictureLeft(const CaptureOptions& options);
int PictureTop(const CaptureOptions& options);

// Fills options from argv. False with a one-line reason in *error when the command line is bad.
bool ParseCaptureOptions(int argc, char** argv, CaptureOptions* options, std::string* error);

// The ffmpeg muxer for a video file name (by its extension); null for names it does not know.
const char* OutputMuxer(const std::string& path);

// The text --help prints.
const char* CaptureHelpText();

// The file name of PNG frame `frame` for the --png argument (a pattern with one %d-style field,
// or a directory); empty when the argument is neither.
std::string PngFrameName(const std::string& target, int64_t frame);

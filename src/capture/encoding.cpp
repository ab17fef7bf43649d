// encoding.cpp -- the ffmpeg command for each mode: H.264 for sharing, FFV1 for an exact master,
// PNG pictures.
#include "capture/encoding.h"

#include <cstring>

namespace {

std::string Number(int value) {
  return std::to_string(value);
}

// The filters between the rendered picture and the encoder: the picture turned top row first,
// the whole-pixel scaling, the black around it, and for H.264 the conversion to YUV with the
// BT.709 matrix in limited range (ffmpeg would convert with BT.601 on its own). Turning it over
// costs ffmpeg nothing: vflip only points the next filter at the last row with a negative stride.
std::string VideoFilters(const CaptureOptions& options) {
  std::string filters = "vflip";
  auto add = [&filters](const std::string& filter) { filters += "," + filter; };
  if (options.scale > 1)
    add("scale=iw*" + Number(options.scale) + ":ih*" + Number(options.scale) + ":flags=neighbor");
  if (options.width > kScreenWidth * options.scale ||
      options.height > kScreenHeight * options.scale)
    add("pad=" + Number(options.width) + ":" + Number(options.height) + ":" +
        Number(PictureLeft(options)) + ":" + Number(PictureTop(options)) + ":black");
  if (options.mode == kModeVideo) add("scale=out_color_matrix=bt709:out_range=tv,format=yuv420p");
  return filters;
}

void AddEncoding(const CaptureOptions& options, std::vector<std::string>* args) {
  switch (options.mode) {
    case kModePng:
      args->insert(args->end(),
                   {"-c:v", "png", "-f", "image2", "-start_number", std::to_string(options.start)});
      return;
    case kModeLossless:
      // FFV1 keeps the pictures as they come, in bgr0, its packed 8-bit RGB form. The stream is
      // marked full-range RGB, as ffmpeg marks RGB it has converted to bgr0 itself.
      args->insert(args->end(), {"-c:v", "ffv1", "-level", "3", "-pix_fmt", "bgr0", "-color_range",
                                 "pc", "-colorspace", "rgb", "-c:a", "flac", "-f", "matroska"});
      return;
    case kModeVideo:
      args->insert(args->end(), {"-c:v", "libx264", "-preset", "medium", "-crf", "18", "-pix_fmt",
                                 "yuv420p", "-c:a", "aac", "-b:a", "192k"});
      // Tagged as converted: players and video sites take untagged HD video for BT.709 anyway,
      // and would shift the colours of ffmpeg's default BT.601 conversion.
      args->insert(args->end(), {"-color_primaries", "bt709", "-color_trc", "bt709"});
      args->insert(args->end(), {"-colorspace", "bt709", "-color_range", "tv"});
      // Players can start an MP4 or MOV before it is fully downloaded with the index in front.
      if (std::strcmp(OutputMuxer(options.output), "matroska") != 0)
        args->insert(args->end(), {"-movflags", "+faststart"});
      args->insert(args->end(), {"-f", OutputMuxer(options.output)});
      return;
  }
}

}  // namespace

std::vector<std::string> FfmpegArguments(const std::string& program, const CaptureOptions& options,
                                         const std::string& target) {
  // -xerror: an error ends ffmpeg with a failure, a failed write of its file's end included.
  std::vector<std::string> args = {program, "-hide_banner", "-nostdin", "-loglevel",
                                   "error", "-xerror",      "-y"};
  args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "bgr0", "-video_size",
                           Number(kScreenWidth) + "x" + Number(kScreenHeight), "-framerate",
                           std::to_string(options.fps), "-i", "pipe:0"});
  if (options.mode != kModePng) {
    args.insert(args.end(),
                {"-f", "s16le", "-ar", std::to_string(options.sampleRate), "-ac", "2", "-i",
                 "pipe:" + std::to_string(kAudioFdInChild), "-map", "0:v", "-map", "1:a"});
  }
  args.insert(args.end(), {"-vf", VideoFilters(options)});
  AddEncoding(options, &args);
  // A target that starts with "-" would be read as an option, and one with a protocol prefix
  // ("pipe:", "http:") as something other than a file: "file:" makes it a plain file name.
  args.push_back("file:" + target);
  return args;
}

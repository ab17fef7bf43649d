// capture_options.cpp -- the command line of keldrovan-capture: a few long options, each with a
// value after it (or after "="), checked in full before anything is rendered.
#include "capture/capture_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kHelp =
    "Usage: keldrovan-capture [OPTION]...\n"
    "Renders the Keldrovan intro frame by frame, offscreen, and hands the pictures and the\n"
    "music to ffmpeg. Every frame is fixed by its number, so the capture is exact: no dropped\n"
    "or doubled frames, and sound that never drifts from the picture.\n"
    "\n"
    "      --data DIR      read the intro's four files (font.tga, logo.tga, credz.tga,\n"
    "                      music.xm) from DIR. Without it they are read from the current\n"
    "                      directory when it holds all four, else from the installed default\n"
    "                      data (share/keldrovan beside the program's bin folder). Output\n"
    "                      names are always relative to the current directory.\n"
    "  -o, --output FILE   where the video goes (default keldrovan.mp4). The name ends in\n"
    "                      .mp4, .mkv or .mov; it is written under a temporary name in the same\n"
    "                      directory and renamed when complete, replacing an older file.\n"
    "  -n, --frames N      how many frames to write (default 7615: one whole pass of the\n"
    "                      scroll message, from its entry at the right edge to the frame before\n"
    "                      it enters again)\n"
    "  -r, --fps N         frames per second, a whole number from 1 to 1000 (default 60). The\n"
    "                      animation moves one step per frame, so this sets its speed.\n"
    "      --start N       first frame to write (default 0). The frames before it are rendered,\n"
    "                      since every frame depends on the ones before, but not written; the\n"
    "                      music starts at the same point.\n"
    "      --lossless      FFV1 video and FLAC sound in Matroska (the name must end in .mkv):\n"
    "                      every pixel and sample exactly as rendered. Large; meant for tests.\n"
    "      --png TARGET    write each frame as a PNG picture instead of a video, without sound.\n"
    "                      TARGET is a name pattern with one %d field (e.g. shots/intro%04d.png,\n"
    "                      filled with the frame number) or an existing directory (frames are\n"
    "                      named frame-00000.png and so on). Pictures appear when all are done.\n"
    "  -h, --help          show this text and exit\n"
    "\n"
    "Without --lossless or --png the video is H.264 (yuv420p, CRF 18) with AAC sound at 192\n"
    "kbit/s. The sound is the module rendered offline at 44100 Hz from its start; frame n\n"
    "carries samples n*44100/fps up to (n+1)*44100/fps. No sound device is used.\n"
    "ffmpeg is looked up on PATH (Debian package ffmpeg).\n"
    "\n"
    "A progress line (frames done, frames per second, time left) is shown while standard error\n"
    "is a terminal.\n"
    "\n"
    "Exit status: 0 when the output is complete; 1 when the intro cannot start (a data file is\n"
    "missing or unreadable: \"InitGL(); failed - Error initializing\"); 2 for a bad option, an\n"
    "unwritable output, a missing or failing ffmpeg, no OpenGL, or an interrupted capture\n"
    "(Ctrl+C). Nothing is left under the output name unless the capture is complete.\n";

struct Container {
  const char* extension;
  const char* muxer;
};
constexpr Container kContainers[] = {{".mp4", "mp4"}, {".mkv", "matroska"}, {".mov", "mov"}};

bool EndsWith(const std::string& text, const char* tail) {
  size_t n = std::strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

bool ParseNumber(const char* text, int64_t low, int64_t high, int64_t* value) {
  if (!*text) return false;
  errno = 0;
  char* end = nullptr;
  long long parsed = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// The one %d-style field of a PNG pattern: where it starts, its length, and its width.
struct PatternField {
  size_t at = 0, length = 0;
  int width = 0;
  bool zeroPad = false;
};

// True for a pattern with exactly one field of the form %d, %Nd or %0Nd (N up to 2 digits).
bool FindPatternField(const std::string& pattern, PatternField* field) {
  size_t at = pattern.find('%');
  if (at == std::string::npos || pattern.find('%', at + 1) != std::string::npos) return false;
  size_t i = at + 1;
  field->zeroPad = i < pattern.size() && pattern[i] == '0';
  if (field->zeroPad) ++i;
  size_t digits = 0;
  int width = 0;
  while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9' && digits < 3) {
    width = width * 10 + (pattern[i++] - '0');
    ++digits;
  }
  if (digits > 2 || i >= pattern.size() || pattern[i] != 'd') return false;
  // All pictures go to one directory, so the field must lie in the file name.
  if (pattern.find('/', at) != std::string::npos) return false;
  field->at = at;
  field->length = i + 1 - at;
  field->width = width;
  return true;
}

std::string Padded(int64_t number, int width, bool zeroPad) {
  std::string digits = std::to_string(number);
  if (int(digits.size()) < width)
    digits.insert(0, size_t(width) - digits.size(), zeroPad ? '0' : ' ');
  return digits;
}

bool CheckOutputName(const CaptureOptions& options, std::string* error) {
  if (options.mode == kModePng) {
    if (options.output.find('%') != std::string::npos && PngFrameName(options.output, 0).empty()) {
      *error = "--png pattern '" + options.output +
               "' needs exactly one field like %d or %05d in its file name";
      return false;
    }
    return true;
  }
  if (options.mode == kModeLossless && !EndsWith(options.output, ".mkv")) {
    *error = "--lossless writes Matroska: the output name must end in .mkv";
    return false;
  }
  if (!OutputMuxer(options.output)) {
    *error = "output name '" + options.output + "' must end in .mp4, .mkv or .mov";
    return false;
  }
  return true;
}

// Which of the options that exclude each other were given.
struct Given {
  bool output = false, png = false, lossless = false;
};

struct NumberOption {
  const char* shortName;
  const char* longName;
  int64_t low, high;
  int64_t CaptureOptions::*field;  // null for the frame rate, which is an int
};

constexpr NumberOption kNumberOptions[] = {
    {"-n", "--frames", 1, 1000000000, &CaptureOptions::frames},
    {"", "--start", 0, 1000000000, &CaptureOptions::start},
    {"-r", "--fps", 1, 1000, nullptr},
};

const NumberOption* FindNumberOption(const std::string& name) {
  for (const NumberOption& option : kNumberOptions)
    if (name == option.longName || (*option.shortName && name == option.shortName)) return &option;
  return nullptr;
}

bool TakesValue(const std::string& name) {
  return name == "-o" || name == "--output" || name == "--png" || name == "--data" ||
         FindNumberOption(name);
}

// "--name=value" carries its value inline; true when it did.
bool SplitInlineValue(std::string* name, std::string* value) {
  size_t equals = name->find('=');
  if (name->rfind("--", 0) != 0 || equals == std::string::npos) return false;
  *value = name->substr(equals + 1);
  name->resize(equals);
  return true;
}

bool ApplyValue(const std::string& name, const std::string& value, CaptureOptions* options,
                Given* given, std::string* error) {
  if (name == "-o" || name == "--output" || name == "--png" || name == "--data") {
    if (value.empty()) {
      *error = "option " + name + " needs a non-empty name";
      return false;
    }
    if (name == "--data") {
      options->data = value;
      return true;
    }
    options->output = value;
    (name == "--png" ? given->png : given->output) = true;
    return true;
  }
  const NumberOption* option = FindNumberOption(name);
  int64_t number = 0;
  if (!ParseNumber(value.c_str(), option->low, option->high, &number)) {
    *error = "option " + name + " needs a whole number from " + std::to_string(option->low) +
             " to " + std::to_string(option->high) + ", not '" + value + "'";
    return false;
  }
  if (option->field)
    options->*(option->field) = number;
  else
    options->fps = int(number);
  return true;
}

}  // namespace

const char* CaptureHelpText() {
  return kHelp;
}

const char* OutputMuxer(const std::string& path) {
  for (const Container& container : kContainers)
    if (EndsWith(path, container.extension) && path.size() > std::strlen(container.extension))
      return container.muxer;
  return nullptr;
}

std::string PngFrameName(const std::string& target, int64_t frame) {
  if (target.empty()) return {};
  if (target.find('%') == std::string::npos) {
    std::string directory = target;
    if (directory.back() != '/') directory += '/';
    return directory + "frame-" + Padded(frame, 5, true) + ".png";
  }
  PatternField field;
  if (!FindPatternField(target, &field)) return {};
  return target.substr(0, field.at) + Padded(frame, field.width, field.zeroPad) +
         target.substr(field.at + field.length);
}

bool ParseCaptureOptions(int argc, char** argv, CaptureOptions* options, std::string* error) {
  Given given;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i], value;
    bool hasValue = SplitInlineValue(&name, &value);
    if (name == "-h" || name == "--help") {
      options->help = true;
    } else if (name == "--lossless") {
      given.lossless = true;
    } else if (!TakesValue(name)) {
      *error = "unknown option '" + name + "' (see --help)";
      return false;
    } else if (!hasValue && i + 1 >= argc) {
      *error = "option " + name + " needs a value";
      return false;
    } else if (!ApplyValue(name, hasValue ? value : argv[++i], options, &given, error)) {
      return false;
    }
  }
  if (options->help) return true;
  if (given.png && (given.output || given.lossless)) {
    *error = "--png writes pictures: it cannot be combined with --output or --lossless";
    return false;
  }
  options->mode = given.png ? kModePng : given.lossless ? kModeLossless : kModeVideo;
  if (given.lossless && !given.output) options->output = "keldrovan.mkv";
  return CheckOutputName(*options, error);
}

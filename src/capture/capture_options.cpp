// capture_options.cpp -- the command line of keldrovan-capture: a few long options, each with a
// value after it (or after "="), checked in full before anything is rendered.
#include "capture/capture_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/ascii_case.h"
#include "platform/data_file.h"
#include "platform/music_render.h"
#include "shell/window_names.h"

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
    "                      .mp4, .mkv or .mov (in either case); it is written under a temporary\n"
    "                      name in the same directory and renamed when complete, replacing an\n"
    "                      older file. A symbolic link is written where it points.\n"
    "  -n, --frames N      how many frames to write (default PASS_FRAMES: one whole pass of the\n"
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
    "                      TARGET is a name pattern with one %d field, ending in .png (e.g.\n"
    "                      shots/intro%04d.png, filled with the frame number) or an existing\n"
    "                      directory (frames are named frame-00000.png and so on). Pictures\n"
    "                      appear when all are done.\n"
    "      --scale N       every pixel of the SCREEN_SIZE picture an NxN block of its colour, N\n"
    "                      from 1 to 4 (default 1): sharp edges for a video site to keep when\n"
    "                      it encodes the video again\n"
    "      --size WxH      a frame of that size (e.g. 1920x1080, 3840x2160) with the picture\n"
    "                      at the largest whole scale that fits, centred on black: 1920x1080\n"
    "                      takes 1x, 2560x1440 2x, 3840x2160 3x. Not together with --scale.\n"
    "      --sample-rate R the sound's rate, MIX_RATE or VIDEO_RATE, at which the module is "
    "rendered\n"
    "                      (no resampling). Default VIDEO_RATE for H.264 video, what video sites\n"
    "                      and video tools expect; MIX_RATE, the module's own, for --lossless.\n"
    "  -h, --help          show this text and exit\n"
    "      --version       show the version and exit\n"
    "\n"
    "Without --lossless or --png the video is H.264 (yuv420p, CRF 18) with AAC sound at 192\n"
    "kbit/s. Its colours are converted with the BT.709 matrix in limited range and tagged so\n"
    "(primaries, transfer, matrix and range), as players expect of HD video; the lossless and\n"
    "PNG outputs keep the RGB pictures as rendered. The sound is the module rendered offline\n"
    "from its start; frame n carries samples n*rate/fps up to (n+1)*rate/fps. No sound device\n"
    "is used.\n"
    "ffmpeg is looked up on PATH (Debian package ffmpeg).\n"
    "\n"
    "A progress line (frames done, frames per second, time left) is shown while standard error\n"
    "is a terminal.\n"
    "\n"
    "Each option is given once.\n"
    "\n"
    "Exit status: 0 when the output is complete and on disk; 1 when the intro cannot start (a\n"
    "data file is missing, unreadable, not a regular file, damaged, too large (music.xm: over\n"
    "MUSIC_LIMIT MiB): a line names the file and why, then\n"
    "\"INITGL_FAILURE\");\n"
    "2 for a bad option, an unwritable output (also one that is there and no regular file: a\n"
    "FIFO, a device), a missing ffmpeg or one that fails or cannot\n"
    "finish the file (a full disk: its reason is given), no OpenGL, or an interrupted capture\n"
    "(Ctrl+C, SIGTERM). Nothing is left under the output name unless the capture is complete;\n"
    "an older file of that name is kept until then.\n";

constexpr int kMaxScale = 4;
constexpr int64_t kMaxFrameSide = 8192;
// The module's own rate, or that of the video sites' sound.
constexpr int kVideoSampleRate = 48000;
constexpr int kSampleRates[] = {kMusicRenderRate, kVideoSampleRate};
// Worked results of the division in SetFrame, shared by its two --size messages: 3840/800 is 4 and
// 2160/600 is 3, so 3840x2160 gets 3x.
constexpr const char* kScalesOfSizes = "(1920x1080: 1x, 2560x1440: 2x, 3840x2160: 3x)";

struct Container {
  // Must be written in lower case: EndsWith lowers the name it is given, not this text.
  const char* extension;
  const char* muxer;
};
constexpr Container kContainers[] = {{".mp4", "mp4"}, {".mkv", "matroska"}, {".mov", "mov"}};

// Extensions are compared without case: "intro.MP4" is an MP4 file as much as "intro.mp4".
bool EndsWith(const std::string& text, const char* tail) {
  size_t n = std::strlen(tail);
  // Without this the unsigned subtraction below would wrap round for a text shorter than the tail.
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (AsciiLower(text[text.size() - n + i]) != tail[i]) return false;
  return true;
}

// Digits only, after an optional sign: strtoll alone would take leading spaces as well.
bool ParseNumber(const char* text, int64_t low, int64_t high, int64_t* value) {
  // Steps over one sign at most, so "+-5" fails the digit test, as does an empty text, whose first
  // character is the terminator.
  const char* digits = *text == '-' || *text == '+' ? text + 1 : text;
  if (*digits < '0' || *digits > '9') return false;
  // strtoll sets errno on overflow but does not clear it on success, so a stale error would refuse
  // a good number.
  errno = 0;
  char* end = nullptr;
  long long parsed = std::strtoll(text, &end, 10);
  // The end test refuses trailing text such as "60fps". *value is written only when every test has
  // passed.
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// The one %d-style field of a PNG pattern: where it starts, its length, and its width.
struct PatternField {
  // Offset of the '%' and the count of characters up to and including the 'd', so that the field
  // can be cut out of the pattern whole.
  size_t at = 0, length = 0;
  // Zero when the field names no width, which makes Padded add nothing.
  int width = 0;
  bool zeroPad = false;
};

// True for a pattern with exactly one field of the form %d, %Nd or %0Nd (N up to 2 digits).
bool FindPatternField(const std::string& pattern, PatternField* field) {
  // A second '%' anywhere refuses the pattern, so "%%" is no way to write a literal percent sign.
  size_t at = pattern.find('%');
  if (at == std::string::npos || pattern.find('%', at + 1) != std::string::npos) return false;
  size_t i = at + 1;
  // A leading zero is the padding flag and not part of the width: "%05d" is zero padding with
  // width 5. It is stored before the pattern is known to be good, so the field counts only when
  // the result is true.
  field->zeroPad = i < pattern.size() && pattern[i] == '0';
  if (field->zeroPad) ++i;
  size_t digits = 0;
  int width = 0;
  // Reads up to three digits: enough to notice that a width is too long, as in "%123d", and too
  // few for the sum to overflow.
  while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9' && digits < 3) {
    width = width * 10 + (pattern[i++] - '0');
    ++digits;
  }
  if (digits > 2 || i >= pattern.size() || pattern[i] != 'd') return false;
  // All pictures go to one directory, so the field must lie in the file name.
  if (pattern.find('/', at) != std::string::npos) return false;
  field->at = at;
  // For "shots/intro%04d.png" the '%' is at 11 and the 'd' at 14, which gives a length of 4.
  field->length = i + 1 - at;
  field->width = width;
  return true;
}

std::string Padded(int64_t number, int width, bool zeroPad) {
  std::string digits = std::to_string(number);
  // A number longer than the width is kept whole: 123456 padded to 5 stays "123456", so frame
  // names remain distinct past the padding.
  if (int(digits.size()) < width)
    digits.insert(0, size_t(width) - digits.size(), zeroPad ? '0' : ' ');
  return digits;
}

// Needs options.mode to be set already. A --png target without '%' is taken as a directory and
// passes here whatever its name; whether it exists is not looked at.
bool CheckOutputName(const CaptureOptions& options, std::string* error) {
  if (options.mode == kModePng) {
    bool isPattern = options.output.find('%') != std::string::npos;
    // Naming frame 0 serves as the test of the pattern: with a '%' present, the result is empty
    // only when FindPatternField refuses it.
    if (isPattern && PngFrameName(options.output, 0).empty()) {
      *error = "--png pattern '" + options.output +
               "' needs exactly one field like %d or %05d in its file name";
      return false;
    }
    // The pictures are PNG whatever they are called: a name must not say otherwise.
    if (isPattern && !EndsWith(options.output, ".png")) {
      *error = "--png pattern '" + options.output + "' must end in .png";
      return false;
    }
    return true;
  }
  if (options.mode == kModeLossless && !EndsWith(options.output, ".mkv")) {
    *error = "--lossless writes Matroska: the output name must end in .mkv";
    return false;
  }
  // Also reached for lossless output, where it catches a name that is nothing but ".mkv".
  if (!OutputMuxer(options.output)) {
    *error = "output name '" + options.output + "' must end in .mp4, .mkv or .mov";
    return false;
  }
  return true;
}

// Which of the options that exclude each other, or whose defaults depend on others, were given.
struct Given {
  // output and png are kept apart because both options store their text in the same CaptureOptions
  // field.
  bool output = false, png = false, lossless = false;
  bool scale = false, size = false, sampleRate = false;
  std::vector<std::string> seen;  // every option by its long name, to refuse one given twice
};

struct NumberOption {
  // Empty when the option has no short form.
  const char* shortName;
  const char* longName;
  // Both ends are allowed values. For an option stored through narrow they must fit an int.
  int64_t low, high;
  int64_t CaptureOptions::*wide;  // where the value goes: one of the two is set
  int CaptureOptions::*narrow;
};

// A new row is enough for an option to be recognised, range-checked and stored; the help text has
// to be extended by hand.
constexpr NumberOption kNumberOptions[] = {
    {"-n", "--frames", 1, 1000000000, &CaptureOptions::frames, nullptr},
    {"", "--start", 0, 1000000000, &CaptureOptions::start, nullptr},
    {"-r", "--fps", 1, 1000, nullptr, &CaptureOptions::fps},
    {"", "--scale", 1, kMaxScale, nullptr, &CaptureOptions::scale},
};

const NumberOption* FindNumberOption(const std::string& name) {
  // The test for a non-empty short name matters: without it an empty argument would match the
  // empty short name of --start.
  for (const NumberOption& option : kNumberOptions)
    if (name == option.longName || (*option.shortName && name == option.shortName)) return &option;
  return nullptr;
}

bool IsNameOption(const std::string& name) {
  return name == "-o" || name == "--output" || name == "--png" || name == "--data";
}

// The gate for ApplyValue: a name accepted here is either handled there by name or found in the
// number table.
bool TakesValue(const std::string& name) {
  return IsNameOption(name) || name == "--size" || name == "--sample-rate" ||
         FindNumberOption(name);
}

// The long name of an option given by its short one.
std::string LongName(const std::string& name) {
  if (name == "-o") return "--output";
  if (name == "-h") return "--help";
  const NumberOption* number = FindNumberOption(name);
  // Names that are already long, and those outside the table such as --size, come back as they
  // are.
  return number ? number->longName : name;
}

// A second value would silently replace the first, so an option given twice (under either of
// its names) is refused. Asking twice for help does no harm.
bool NoteOnce(const std::string& name, Given* given, std::string* error) {
  std::string option = LongName(name);
  if (option == "--help" || option == "--version") return true;
  if (std::find(given->seen.begin(), given->seen.end(), option) != given->seen.end()) {
    *error = "option " + option + " is given more than once";
    return false;
  }
  given->seen.push_back(option);
  return true;
}

// "--name=value" carries its value inline; true when it did.
bool SplitInlineValue(std::string* name, std::string* value) {
  size_t equals = name->find('=');
  // Short options take no inline value: "-o=x.mp4" stays in one piece and ends as an unknown
  // option. The split is at the first '=', so "--output=a=b.mp4" keeps "a=b.mp4" as its value.
  if (name->rfind("--", 0) != 0 || equals == std::string::npos) return false;
  *value = name->substr(equals + 1);
  // Cut only after the value has been copied out, as this drops it from the name.
  name->resize(equals);
  return true;
}

bool ApplyName(const std::string& name, const std::string& value, CaptureOptions* options,
               Given* given, std::string* error) {
  // Reached by "--output=" as well as by an empty argument after the option.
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

// "WIDTHxHEIGHT", each a whole number.
bool ApplySize(const std::string& value, CaptureOptions* options, std::string* error) {
  // Splits at the first 'x'; in "1920x1080x2" the rest, "1080x2", is then refused by ParseNumber.
  // That the picture fits is checked later, in SetFrame.
  size_t x = value.find('x');
  int64_t width = 0, height = 0;
  if (x == std::string::npos ||
      !ParseNumber(value.substr(0, x).c_str(), 1, kMaxFrameSide, &width) ||
      !ParseNumber(value.substr(x + 1).c_str(), 1, kMaxFrameSide, &height)) {
    *error = "option --size needs WIDTHxHEIGHT, each a whole number up to " +
             std::to_string(kMaxFrameSide) + " (e.g. 3840x2160), not '" + value + "'";
    return false;
  }
  options->width = int(width);
  options->height = int(height);
  return true;
}

bool ApplySampleRate(const std::string& value, CaptureOptions* options, std::string* error) {
  for (int rate : kSampleRates)
    if (value == std::to_string(rate)) {
      options->sampleRate = rate;
      return true;
    }
  *error = "option --sample-rate needs " + std::to_string(kMusicRenderRate) + " or " +
           std::to_string(kVideoSampleRate) + ", not '" + value + "'";
  return false;
}

bool ApplyNumber(const std::string& name, const std::string& value, CaptureOptions* options,
                 std::string* error) {
  // The lookup is dereferenced unchecked: callers must pass a name from the table, which
  // TakesValue and the branches of ApplyValue ensure.
  const NumberOption& option = *FindNumberOption(name);
  int64_t number = 0;
  if (!ParseNumber(value.c_str(), option.low, option.high, &number)) {
    *error = "option " + name + " needs a whole number from " + std::to_string(option.low) +
             " to " + std::to_string(option.high) + ", not '" + value + "'";
    return false;
  }
  // The narrowing below loses nothing, because the row's range has just been enforced.
  if (option.wide)
    options->*(option.wide) = number;
  else
    options->*(option.narrow) = int(number);
  return true;
}

bool ApplyValue(const std::string& name, const std::string& value, CaptureOptions* options,
                Given* given, std::string* error) {
  if (IsNameOption(name)) return ApplyName(name, value, options, given, error);
  if (name == "--size") {
    given->size = true;
    return ApplySize(value, options, error);
  }
  if (name == "--sample-rate") {
    given->sampleRate = true;
    return ApplySampleRate(value, options, error);
  }
  // Keeps an earlier true: in "--scale 2 --fps 30" the second option must not clear what the first
  // one set.
  given->scale = given->scale || name == "--scale";
  return ApplyNumber(name, value, options, error);
}

// The frame --scale or --size asks for: the scaled picture alone, or the largest whole scale of it
// that fits in the size given.
bool SetFrame(const Given& given, CaptureOptions* options, std::string* error) {
  if (given.scale && given.size) {
    *error = std::string(
                 "--size and --scale cannot be combined: --size takes the largest whole "
                 "scale that fits ") +
             kScalesOfSizes;
    return false;
  }
  std::string size = std::to_string(options->width) + "x" + std::to_string(options->height);
  if (!given.size) {
    options->width = kScreenWidth * options->scale;
    options->height = kScreenHeight * options->scale;
  } else if (options->width < kScreenWidth || options->height < kScreenHeight) {
    const std::string picture = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight);
    *error = "--size " + size + " is too small for the " + picture + " picture: sizes from " +
             picture + " up fit, at the largest whole scale " + kScalesOfSizes;
    return false;
  } else {
    options->scale = std::min(options->width / kScreenWidth, options->height / kScreenHeight);
  }
  // H.264 in 4:2:0 keeps colour for 2x2 blocks of pixels: the frame must be made of whole ones.
  if (options->mode == kModeVideo && (options->width % 2 || options->height % 2)) {
    *error = "--size " + size + ": H.264 video needs an even width and height";
    return false;
  }
  return true;
}

// 48 kHz is what video sites and video tools expect; the lossless output keeps the module's own
// rate. Pictures have no sound to set a rate for.
bool SetSampleRate(const Given& given, CaptureOptions* options, std::string* error) {
  if (given.sampleRate && options->mode == kModePng) {
    *error = "--sample-rate does not go with --png: pictures have no sound";
    return false;
  }
  if (!given.sampleRate)
    options->sampleRate = options->mode == kModeVideo ? kVideoSampleRate : kMusicRenderRate;
  return true;
}

}  // namespace

// The facts the text gives are filled in from their own places: the music layer's limit, the
// scroller's pass, the intro's failure line, the screen's size and the sound's rates.
const char* CaptureHelpText() {
  static const std::string text = [] {
    std::string help = kHelp;
    auto fill = [&help](const std::string& placeholder, const std::string& value) {
      for (size_t at = help.find(placeholder); at != std::string::npos; at = help.find(placeholder))
        help.replace(at, placeholder.size(), value);
    };
    fill("MUSIC_LIMIT", std::to_string(kMusicFileLimit >> 20));
    fill("PASS_FRAMES", std::to_string(kScrollPassFrames));
    fill("INITGL_FAILURE", kInitGLFailure);
    fill("SCREEN_SIZE", std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight));
    fill("MIX_RATE", std::to_string(kMusicRenderRate));
    fill("VIDEO_RATE", std::to_string(kVideoSampleRate));
    return help;
  }();
  return text.c_str();
}

// Returns a string constant, or null when the name has no accepted extension or consists of the
// extension alone, like ".mp4".
const char* OutputMuxer(const std::string& path) {
  for (const Container& container : kContainers)
    if (EndsWith(path, container.extension) && path.size() > std::strlen(container.extension))
      return container.muxer;
  return nullptr;
}

std::string PngFrameName(const std::string& target, int64_t frame) {
  // An empty result means an unusable target. Returning here also keeps back() below from being
  // called on an empty string.
  if (target.empty()) return {};
  if (target.find('%') == std::string::npos) {
    std::string directory = target;
    // Keeps a trailing slash from being doubled: "shots" and "shots/" both give
    // "shots/frame-00042.png" for frame 42.
    if (directory.back() != '/') directory += '/';
    return directory + "frame-" + Padded(frame, 5, true) + ".png";
  }
  PatternField field;
  if (!FindPatternField(target, &field)) return {};
  // The number replaces the field and the rest is kept: "shots/intro%04d.png" with frame 7 becomes
  // "shots/intro0007.png".
  return target.substr(0, field.at) + Padded(frame, field.width, field.zeroPad) +
         target.substr(field.at + field.length);
}

bool ParseCaptureOptions(int argc, char** argv, CaptureOptions* options, std::string* error) {
  Given given;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i], value;
    bool hasValue = SplitInlineValue(&name, &value);
    bool known = name == "-h" || name == "--help" || name == "--version" || name == "--lossless" ||
                 TakesValue(name);
    if (known && !NoteOnce(name, &given, error)) return false;
    if (name == "-h" || name == "--help") {
      options->help = true;
    } else if (name == "--version") {
      options->version = true;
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
  if (options->help || options->version) return true;
  if (given.png && (given.output || given.lossless)) {
    *error = "--png writes pictures: it cannot be combined with --output or --lossless";
    return false;
  }
  options->mode = given.png ? kModePng : given.lossless ? kModeLossless : kModeVideo;
  if (given.lossless && !given.output) options->output = "keldrovan.mkv";
  return CheckOutputName(*options, error) && SetFrame(given, options, error) &&
         SetSampleRate(given, options, error);
}

// Offsets rounded down to even: H.264 keeps colour for 2x2 blocks, and a picture edge inside
// one would take some of the black around it. Every output is laid out the same way.
int PictureLeft(const CaptureOptions& options) {
  return (options.width - kScreenWidth * options.scale) / 2 / 2 * 2;
}

int PictureTop(const CaptureOptions& options) {
  return (options.height - kScreenHeight * options.scale) / 2 / 2 * 2;
}

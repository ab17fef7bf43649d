// saver_options.cpp -- the hack's options; the last of -window-id, -root and -window given wins.
#include "saver/saver_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// "-root" and "--root" are the same option.
bool Is(const char* argument, const char* name) {
  // At most one dash is skipped, so "--root" is compared as "-root", while "---root" becomes
  // "--root" and matches nothing.
  if (argument[0] == '-' && argument[1] == '-') ++argument;
  return std::strcmp(argument, name) == 0;
}

bool ReadWindowId(const char* text, unsigned long* id) {
  if (!text || !*text) return false;
  // strtoul reports overflow only through errno and never clears it, so a value left by an earlier
  // call would refuse a good ID.
  errno = 0;
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 0);  // 0x... hexadecimal, else decimal
  // Text after the number ("12x") and zero are refused, and so is a leading minus, since strtoul
  // would wrap "-1" to a huge value. *id is written only on success.
  if (errno != 0 || *end != '\0' || value == 0 || text[0] == '-') return false;
  *id = value;
  return true;
}

}  // namespace

bool ReadSaverOptions(int argc, const char* const* argv, const char* hostWindow,
                      SaverOptions* options, std::string* bad) {
  *options = SaverOptions{};
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (Is(argument, "-window-id")) {
      // An ID missing at the end of the line goes in as null and fails like a malformed one.
      if (!ReadWindowId(i + 1 < argc ? argv[i + 1] : nullptr, &options->window)) {
        *bad = i + 1 < argc ? std::string(argument) + " " + argv[i + 1] : argument;
        return false;
      }
      // Steps over the ID, which would otherwise be read as the next option.
      ++i;
      options->place = SaverPlace::kHostWindow;
    } else if (Is(argument, "-root")) {
      options->place = SaverPlace::kRoot;
    } else if (Is(argument, "-window")) {
      options->place = SaverPlace::kOwnWindow;
    } else if (Is(argument, "-sound")) {
      options->sound = true;
    } else if (Is(argument, "-version")) {
      options->version = true;
    } else {
      *bad = argument;
      return false;
    }
  }
  // The host's window stands in for the root, as the virtual root of a screensaver does.
  unsigned long host = 0;
  // Tested after the loop, so only the final place counts: "-root -window" ignores the host's
  // window. An unset or unreadable value is no error and leaves kRoot.
  if (options->place == SaverPlace::kRoot && ReadWindowId(hostWindow, &host)) {
    options->place = SaverPlace::kHostWindow;
    options->window = host;
  }
  return true;
}

std::string SaverUsage(const char* program, const std::string& bad) {
  std::string name = program;
  size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  return name + ": unrecognised option \"" + bad + "\"\n" +
         "Options include:\n"
         "  -root             draw on the root window (or the screensaver's window)\n"
         "  -window           draw in a window of its own\n"
         "  -window-id ID     draw in the window ID\n"
         "  -sound            play the music\n"
         "  -version          print the version\n";
}

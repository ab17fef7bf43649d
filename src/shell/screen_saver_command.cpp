// screen_saver_command.cpp -- the .scr's command line, as Windows and its settings dialogs
// write it ("/p 1234", "/c:5678", "/S").
#include "shell/screen_saver_command.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool ReadWindow(const char* text, uintptr_t* window) {
  if (!text || !std::isdigit(static_cast<unsigned char>(*text))) return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0') return false;
  *window = uintptr_t(value);
  return true;
}

}  // namespace

bool ReadSaverCommand(int argc, const char* const* argv, SaverCommand* command) {
  *command = SaverCommand{};
  if (argc < 2) return true;  // no argument: the settings, as for /c
  const char* option = argv[1];
  if (std::strcmp(option, "--version") == 0) {
    command->request = SaverRequest::kVersion;
    return argc == 2;
  }
  if ((option[0] != '/' && option[0] != '-') || !option[1]) return false;
  char letter = char(std::tolower(static_cast<unsigned char>(option[1])));
  const char* rest = option + 2;
  // The window comes after a colon in the same word, or as the next word.
  const char* window = *rest == ':' ? rest + 1 : (argc > 2 ? argv[2] : nullptr);
  int words = *rest == ':' ? 2 : 3;
  if (*rest != '\0' && *rest != ':') return false;
  switch (letter) {
    case 's':
      command->request = SaverRequest::kRun;
      return *rest == '\0' && argc == 2;
    case 'p':
      command->request = SaverRequest::kPreview;
      return ReadWindow(window, &command->window) && argc == words;
    case 'c':
      command->request = SaverRequest::kSettings;
      if (!window) return argc == 2;
      return ReadWindow(window, &command->window) && argc == words;
  }
  return false;
}

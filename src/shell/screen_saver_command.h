// screen_saver_command.h -- what Windows asks of a screen saver (.scr) on its command line:
//   /s           run: fullscreen until a key, a click or a move of the mouse
//   /p HWND      preview: draw inside the given window (the settings dialog's little screen)
//   /c[:HWND]    the settings box, owned by the given window; also what no argument means
//   --version    the version, on standard output
// Letters in either case, after / or -, the window after a space or a colon.
#pragma once

#include <cstdint>

enum class SaverRequest { kRun, kPreview, kSettings, kVersion };

struct SaverCommand {
  SaverRequest request = SaverRequest::kSettings;
  uintptr_t window = 0;  // the preview's parent, or the settings box's owner (0: none)
};

// False for anything else, or a preview without a window.
bool ReadSaverCommand(int argc, const char* const* argv, SaverCommand* command);

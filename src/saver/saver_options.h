// saver_options.h -- the command line of keldrovan-screensaver, as xscreensaver runs its hacks.
#pragma once

#include <string>

#include "platform/saver_window.h"

struct SaverOptions {
  SaverPlace place = SaverPlace::kOwnWindow;
  unsigned long window = 0;  // with kHostWindow
  bool sound = false;        // screensavers are silent unless asked
  bool version = false;      // -version: the version is printed and nothing else done
};

// Reads the options (one or two leading dashes alike):
//   -window-id ID   draw into that window (decimal or 0x hex)
//   -root           draw on the root window, or into XSCREENSAVER_WINDOW's window when the host
//                   has set it (xscreensaver runs its hacks with -root and that variable)
//   -window         a window of the hack's own, for trying it (the default)
//   -sound          play the music
//   -version        print the version
// hostWindow is XSCREENSAVER_WINDOW's value, null when unset. False for an option it does not
// know or an ID that is no number: *bad names it.
bool ReadSaverOptions(int argc, const char* const* argv, const char* hostWindow,
                      SaverOptions* options, std::string* bad);

// xscreensaver's usual answer to an unknown option: the option, then what the hack takes.
std::string SaverUsage(const char* program, const std::string& bad);

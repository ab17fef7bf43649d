// saver_main.cpp -- keldrovan-screensaver: the intro's scene as an xscreensaver hack. The host
// (xscreensaver, its settings preview, or the user with -window) owns the screen; the hack
// draws the intro's frame into the largest centred 4:3 rectangle of the window it is given,
// follows that window's size, and ends quietly when told to or when the window goes.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/saver_window.h"
#include "saver/saver_options.h"
#include "shell/data_search.h"
#include "shell/intro_app.h"
#include "shell/stop_signals.h"

namespace {

constexpr const char* kProgram = "keldrovan-screensaver";

// The installed default data relative to the hack's folder (KELDROVAN_DATA_FROM_SAVERDIR, from
// the build), else a build tree's data folder beside the binary. Where neither holds the files,
// or the folder cannot be entered, the hack stays where it is and InitGL names what is missing.
bool EnterDataFolder() {
  std::filesystem::path folder = FolderToPlay({KELDROVAN_DATA_FROM_SAVERDIR, "data"});
  return folder.empty() || chdir(folder.c_str()) == 0;
}

void Complain(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
}

void StopIntro() {
  app.presenter.Stop();
  app.StopMusic();
  SaverCloseWindow();
}

}  // namespace

int main(int argc, char** argv) {
  SaverOptions options;
  std::string bad;
  if (!ReadSaverOptions(argc, argv, std::getenv("XSCREENSAVER_WINDOW"), &options, &bad)) {
    std::fputs(SaverUsage(argv[0], bad).c_str(), stderr);
    return 1;
  }
  if (options.version) {
    std::puts("keldrovan-screensaver " KELDROVAN_VERSION);
    return 0;
  }
  CatchStopSignals();  // the host ends a hack with SIGTERM: the frame is finished, status 0
  PlatformLeaveSignalsToProgram();
  if (!options.sound) PlatformUseSilentSound();
  app.fallBackToSilence = PlatformUseSilentSound;  // a screensaver never stops for its sound
  if (!EnterDataFolder()) Complain("cannot enter the folder of the default data");

  int width = 0, height = 0;
  std::string error;
  if (!SaverOpenWindow(options.place, options.window, &width, &height, &error)) {
    Complain(error);
    SaverCloseWindow();
    return 1;
  }
  // Whatever the window's size, the presenter shows the frame in its centred 4:3 rectangle.
  app.drawThroughPresenter = true;
  app.isActive = true;
  app.ResizeScene(width, height);
  if (!app.InitGL()) {
    Complain(kInitGLFailure);
    StopIntro();
    return 1;
  }
  app.InitStars();

  int sceneWidth = width, sceneHeight = height;
  while (!stopRequested && SaverWatchWindow(&width, &height)) {
    if (width != sceneWidth || height != sceneHeight) {
      app.ResizeScene(width, height);
      sceneWidth = width;
      sceneHeight = height;
    }
    app.RenderFrame();
    app.PresentFrame();
    SaverSwapBuffers();
  }
  StopIntro();
  return 0;
}

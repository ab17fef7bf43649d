// saver_main.cpp -- keldrovan-screensaver: the intro's scene as an xscreensaver hack. The host
// (xscreensaver, its settings preview, or the user with -window) owns the screen; the hack
// draws the 800x600 frame into the largest centred 4:3 rectangle of the window it is given,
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

#ifndef KELDROVAN_DATA_FROM_SAVERDIR
#define KELDROVAN_DATA_FROM_SAVERDIR "../../share/keldrovan"
#endif

namespace {

constexpr const char* kProgram = "keldrovan-screensaver";

// The host ends a hack with SIGTERM; the hack finishes its frame and leaves with status 0.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnStop(int) {
  stopRequested = true;
}

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
}

// The folder the intro would play: the current one when it holds all four files (an intro of
// one's own); else the installed default data relative to the hack's folder; else a build
// tree's data folder beside the binary. Staying put lets InitGL name what is missing.
void EnterDataFolder() {
  if (CountDataFiles(".") == kDataFileCount) return;
  for (const char* relative : {KELDROVAN_DATA_FROM_SAVERDIR, "data"}) {
    std::filesystem::path folder = BesideThisProgram(relative);
    if (!folder.empty() && CountDataFiles(folder) == kDataFileCount && chdir(folder.c_str()) == 0)
      return;
  }
}

void Complain(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
}

void StopIntro() {
  app.presenter.Stop();
  if (app.song) MusicFree(app.song);
  app.song = nullptr;
  MusicClose();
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
  CatchStopSignals();
  PlatformLeaveSignalsToProgram();
  if (!options.sound) PlatformUseSilentSound();
  app.fallBackToSilence = PlatformUseSilentSound;  // a screensaver never stops for its sound
  EnterDataFolder();

  int width = 0, height = 0;
  std::string error;
  if (!SaverOpenWindow(options.place, options.window, &width, &height, &error)) {
    Complain(error);
    SaverCloseWindow();
    return 1;
  }
  // Whatever the window's size, the presenter shows the frame in its centred 4:3 rectangle.
  app.atDesktopResolution = true;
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

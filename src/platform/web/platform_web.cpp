// platform_web.cpp -- the web port: the SDL port of platform_sdl.cpp runs unchanged on SDL built
// for the browser, and this file sits between the two (the link puts it there with --wrap) for
// what the browser does differently:
// - the page is the display: its one mode is the 800x600 canvas, which the page scales and puts
//   in fullscreen itself, so windows are made neither fullscreen nor resizable;
// - a new GL context starts the thin GL layer (web_gl.cpp) afresh; the immediate-mode emulation
//   itself is set up by emscripten's EGL when the context is made;
// - the intro's own loop never returns to the browser, so every buffer swap waits for the next
//   animation frame (which paces the frames as vsync does), and so does an idle pass that drew
//   nothing;
// - message boxes are shown by the page;
// - a sound device that closes first stops its browser callback: one already queued would
//   otherwise run SDL's mixer on the closed device;
// - without vsync (KELDROVAN_NO_PACING, as on the desktop) the swap waits for nothing more than
//   the browser's next turn.
// The page may also ask, through `Module.pauseAtFrames`, to stop after given frames (counted
// from 0): the loop then waits, with that frame on the canvas, until `Module.resumeFrames()`.
#include <SDL.h>
#include <emscripten.h>

#include <cstdint>

void ResetWebGlLayer();  // web_gl.cpp

extern "C" {
int __real_SDL_GetNumDisplayModes(int display);
SDL_Window* __real_SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags);
int __real_SDL_GL_MakeCurrent(SDL_Window* window, SDL_GLContext context);
void __real_SDL_GL_SwapWindow(SDL_Window* window);
int __real_SDL_PollEvent(SDL_Event* event);
void __real_SDL_CloseAudioDevice(SDL_AudioDeviceID device);
}

namespace {

constexpr int kCanvasWidth = 800;
constexpr int kCanvasHeight = 600;

SDL_GLContext layerContext = nullptr;
bool swappedSinceIdle = false;
bool waitForAnimationFrame = true;
int64_t framesDrawn = 0;

// clang-format off
EM_ASYNC_JS(void, WaitForAnimationFrame, (), {
  await new Promise(function(resolve) { requestAnimationFrame(function() { resolve(); }); });
});

// The browser's next turn, without the 4 ms a nested setTimeout costs.
EM_ASYNC_JS(void, WaitForNextTurn, (), {
  await new Promise(function(resolve) {
    var channel = new MessageChannel();
    channel.port1.onmessage = function() { resolve(); };
    channel.port2.postMessage(0);
  });
});

// Counts the frame drawn (from 0) for the page; true when the page wants to stop after it.
EM_JS(int, PageWantsFrame, (double frame), {
  Module['framesDrawn'] = frame + 1;
  var wanted = Module['pauseAtFrames'];
  return wanted && wanted.indexOf(frame) >= 0 ? 1 : 0;
});

// Tells the page which frame the canvas shows and waits until it says go on.
EM_ASYNC_JS(void, PauseAtFrame, (double frame), {
  Module['pausedFrame'] = frame;
  await new Promise(function(resolve) { Module['resumeFrames'] = resolve; });
  Module['pausedFrame'] = null;
});

EM_JS(void, DetachSoundCallback, (), {
  var sdl = Module['SDL2'];
  var node = sdl && sdl.audio && sdl.audio.scriptProcessorNode;
  if (node) node['onaudioprocess'] = null;
});

EM_JS(void, ShowMessageInPage, (const char* caption, const char* text), {
  if (Module['onMessageBox']) Module['onMessageBox'](UTF8ToString(caption), UTF8ToString(text));
});
// clang-format on

void GiveBrowserItsTurn() {
  if (waitForAnimationFrame)
    WaitForAnimationFrame();
  else
    WaitForNextTurn();
}

}  // namespace

extern "C" {

int __wrap_SDL_GetNumDisplayModes(int display) {
  return display == 0 ? 1 : __real_SDL_GetNumDisplayModes(display);
}

int __wrap_SDL_GetDisplayMode(int display, int index, SDL_DisplayMode* mode) {
  if (display != 0 || index != 0) return SDL_SetError("no such display mode");
  *mode = SDL_DisplayMode{SDL_PIXELFORMAT_RGB888, kCanvasWidth, kCanvasHeight, 60, nullptr};
  return 0;
}

SDL_Window* __wrap_SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
  flags &= ~Uint32(SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_RESIZABLE);
  return __real_SDL_CreateWindow(title, x, y, w, h, flags);
}

// The display mode of a window is the canvas's; there is nothing to change.
int __wrap_SDL_SetWindowDisplayMode(SDL_Window*, const SDL_DisplayMode*) {
  return 0;
}

int __wrap_SDL_GL_MakeCurrent(SDL_Window* window, SDL_GLContext context) {
  int result = __real_SDL_GL_MakeCurrent(window, context);
  if (result == 0 && context && context != layerContext) {
    ResetWebGlLayer();
    layerContext = context;
  }
  if (!context) layerContext = nullptr;
  return result;
}

// Vsync is the browser's animation frame, which the swap waits for; interval 0 turns it off.
int __wrap_SDL_GL_SetSwapInterval(int interval) {
  waitForAnimationFrame = interval != 0;
  return 0;
}

void __wrap_SDL_GL_SwapWindow(SDL_Window* window) {
  __real_SDL_GL_SwapWindow(window);
  if (PageWantsFrame(double(framesDrawn))) PauseAtFrame(double(framesDrawn));
  ++framesDrawn;
  swappedSinceIdle = true;
  GiveBrowserItsTurn();
}

// An empty queue after a pass that drew nothing (the intro is minimised) must still give the
// browser its turn, or no event would ever arrive.
int __wrap_SDL_PollEvent(SDL_Event* event) {
  int got = __real_SDL_PollEvent(event);
  if (!got) {
    if (!swappedSinceIdle) GiveBrowserItsTurn();
    swappedSinceIdle = false;
  }
  return got;
}

void __wrap_SDL_CloseAudioDevice(SDL_AudioDeviceID device) {
  DetachSoundCallback();
  __real_SDL_CloseAudioDevice(device);
}

// The page shows the text; a question cannot wait for an answer there and is answered No.
int __wrap_SDL_ShowMessageBox(const SDL_MessageBoxData* box, int* buttonId) {
  ShowMessageInPage(box->title, box->message);
  *buttonId = -1;
  return 0;
}

}  // extern "C"

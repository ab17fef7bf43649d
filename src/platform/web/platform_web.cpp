// platform_web.cpp -- the web port: the SDL port runs unchanged on SDL built for the browser,
// and this file sits between the two (--wrap) for what the browser does differently: the canvas
// is the one display, swaps wait for animation frames, boxes are the page's, the WebGL context
// may be lost. The story is in docs/web.md ("What the page does", "How it is built").
#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cmath>
#include <cstdint>

#include "platform/platform_common.h"
#include "scene/screen_space.h"

void ResetWebGlLayer();           // web_gl.cpp
extern "C" void MusicWebTopUp();  // music_output_web.cpp

extern "C" {
int __real_SDL_GetNumDisplayModes(int display);
int __real_SDL_GetDesktopDisplayMode(int display, SDL_DisplayMode* mode);
SDL_Window* __real_SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags);
int __real_SDL_GL_MakeCurrent(SDL_Window* window, SDL_GLContext context);
void __real_SDL_GL_SwapWindow(SDL_Window* window);
int __real_SDL_PollEvent(SDL_Event* event);
}

namespace {

// Everything this side of the port keeps between calls, in one record.
struct PageState {
  SDL_GLContext layerContext = nullptr;  // the context the GL layer was last started for
  SDL_Window* lastWindow = nullptr;
  bool swappedSinceIdle = false;
  int swapInterval = 1;  // animation frames a swap waits for; 0: only the browser's next turn
  int64_t framesDrawn = 0;
  RefreshMeter refreshes{};  // the display's rate, from the animation frames' times
};

PageState page;

// What the page tells the intro about its canvas, through WatchDisplay's queue.
enum DisplayEvent { kNoDisplayEvent, kContextLost, kContextRestored, kEndRequested };

// clang-format off
// The animation frame's time, in milliseconds of the page's clock (performance.now).
EM_ASYNC_JS(double, WaitForAnimationFrame, (), {
  return await new Promise(function(resolve) { requestAnimationFrame(resolve); });
});

// The browser's next turn, without the 4 ms a nested setTimeout costs. One channel serves every
// turn: in WebKitGTK a new channel for every frame made each later turn slower.
EM_ASYNC_JS(void, WaitForNextTurn, (), {
  var turn = Module['nextTurn'];
  if (!turn) {
    turn = Module['nextTurn'] = { channel: new MessageChannel(), resolve: null };
    turn.channel.port1.onmessage = function() {
      var resolve = turn.resolve;
      turn.resolve = null;
      resolve();
    };
  }
  await new Promise(function(resolve) {
    turn.resolve = resolve;
    turn.channel.port2.postMessage(0);
  });
});

// Counts the frame drawn (from 0) for the page; true when the page wants to stop after it
// (`Module.pauseAtFrames`): the loop then waits with that frame on the canvas.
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

// What happened to the canvas since the last look: one of the DisplayEvent values, none when
// nothing did.
EM_JS(int, TakeDisplayEvent, (int none), {
  var events = Module['displayEvents'] || [];
  return events.length ? events.shift() : none;
});

// True while the canvas has no context to draw into.
EM_JS(int, DisplayIsLost, (), {
  return Module['displayLost'] ? 1 : 0;
});

// Once per instance: follows the canvas's context, and lets the page ask the intro to end. The
// events are queued as the DisplayEvent values given.
EM_JS(void, WatchDisplay, (int lost, int restored, int ended), {
  if (Module['displayEvents']) return;
  Module['displayEvents'] = [];
  var canvas = Module['canvas'];
  function tell(lost) {
    Module['displayLost'] = lost;
    if (Module['onDisplayLost']) Module['onDisplayLost'](lost);
  }
  canvas.addEventListener('webglcontextlost', function(event) {
    event.preventDefault();  // without this the browser never gives the context back
    Module['displayEvents'].push(lost);
    tell(true);
  });
  canvas.addEventListener('webglcontextrestored', function() {
    Module['displayEvents'].push(restored);
    tell(false);
  });
  Module['endIntro'] = function() { Module['displayEvents'].push(ended); };
});

EM_JS(void, ShowMessageInPage, (const char* caption, const char* text), {
  if (Module['onMessageBox']) Module['onMessageBox'](UTF8ToString(caption), UTF8ToString(text));
});
// clang-format on

// The canvas SDL's video driver listens on: its selector is fixed in SDL.
constexpr const char* kSdlCanvas = "#canvas";

// The intro takes no touch input. SDL's touch listeners would cancel every touchend (and so the
// click and double-click after a tap) and every touchstart (and so the page's scrolling and
// zooming under a swipe or pinch, with a console message from the browser for each touchstart
// it cannot cancel): they go, and touches are the page's, as on any image.
void DropSdlTouchListeners() {
  emscripten_set_touchstart_callback(kSdlCanvas, nullptr, 0, nullptr);
  emscripten_set_touchend_callback(kSdlCanvas, nullptr, 0, nullptr);
  emscripten_set_touchmove_callback(kSdlCanvas, nullptr, 0, nullptr);
  emscripten_set_touchcancel_callback(kSdlCanvas, nullptr, 0, nullptr);
}

void PushWindowEvent(Uint8 what) {
  if (!page.lastWindow) return;
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = what;
  event.window.windowID = SDL_GetWindowID(page.lastWindow);
  SDL_PushEvent(&event);
}

void PushKey(Uint32 type, SDL_Keycode key) {
  SDL_Event event{};
  event.type = type;
  event.key.keysym.sym = key;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  SDL_PushEvent(&event);
}

// Turns what happened to the canvas into the events the intro already knows. A lost context is a
// minimised window, so nothing is drawn or counted; the loss is accepted (WatchDisplay) so that
// the browser may give it back, and then an F1 press has the mode switch make the whole GL state
// anew, as it always does (pictures reloaded, scroller and music from the start).
void PassOnDisplayEvents() {
  for (int what = TakeDisplayEvent(kNoDisplayEvent); what != kNoDisplayEvent;
       what = TakeDisplayEvent(kNoDisplayEvent)) {
    if (what == kContextLost) {
      PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    } else if (what == kContextRestored) {
      // The new window of the mode switch shows itself, which makes the intro active again.
      PushKey(SDL_KEYDOWN, SDLK_F1);
      PushKey(SDL_KEYUP, SDLK_F1);
    } else if (what == kEndRequested) {
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    }
  }
}

// Waits for the next animation frame and notes its time; the time in seconds. The sound's queue
// is topped up first, in case the worklet's messages are held up.
double AnimationFrame() {
  MusicWebTopUp();
  double time = WaitForAnimationFrame() / 1000;
  page.refreshes.Tick(time);
  return time;
}

void GiveBrowserItsTurn() {
  if (page.swapInterval == 0) {
    MusicWebTopUp();
    WaitForNextTurn();
    return;
  }
  for (int frame = 0; frame < page.swapInterval; ++frame) AnimationFrame();
}

// The page's one mode: the canvas, at the measured refresh rate (0 until it is known, or when
// the browser gives animation frames unevenly, as with vsync turned off).
SDL_DisplayMode CanvasMode() {
  int hz = int(std::lround(page.refreshes.SteadyHz()));
  return SDL_DisplayMode{SDL_PIXELFORMAT_RGB888, kScreenWidth, kScreenHeight, hz, nullptr};
}

}  // namespace

extern "C" {

int __wrap_SDL_GetNumDisplayModes(int display) {
  return display == 0 ? 1 : __real_SDL_GetNumDisplayModes(display);
}

int __wrap_SDL_GetDisplayMode(int display, int index, SDL_DisplayMode* mode) {
  if (display != 0 || index != 0) return SDL_SetError("no such display mode");
  *mode = CanvasMode();
  return 0;
}

int __wrap_SDL_GetDesktopDisplayMode(int display, SDL_DisplayMode* mode) {
  if (display != 0) return __real_SDL_GetDesktopDisplayMode(display, mode);
  *mode = CanvasMode();
  return 0;
}

int __wrap_SDL_GetWindowDisplayMode(SDL_Window*, SDL_DisplayMode* mode) {
  *mode = CanvasMode();
  return 0;
}

SDL_Window* __wrap_SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
  flags &= ~Uint32(SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_RESIZABLE);
  WatchDisplay(kContextLost, kContextRestored, kEndRequested);
  // SDL's own swap would otherwise sleep through ASYNCIFY from behind a function pointer, which
  // is not made able to unwind; the swap wrapper below does the waiting.
  SDL_SetHint(SDL_HINT_EMSCRIPTEN_ASYNCIFY, "0");
  page.lastWindow = __real_SDL_CreateWindow(title, x, y, w, h, flags);
  if (page.lastWindow) DropSdlTouchListeners();
  return page.lastWindow;
}

// The display mode of a window is the canvas's; there is nothing to change.
int __wrap_SDL_SetWindowDisplayMode(SDL_Window*, const SDL_DisplayMode*) {
  return 0;
}

int __wrap_SDL_GL_MakeCurrent(SDL_Window* window, SDL_GLContext context) {
  int result = __real_SDL_GL_MakeCurrent(window, context);
  if (result == 0 && context && context != page.layerContext) {
    ResetWebGlLayer();
    page.layerContext = context;
  }
  if (!context) page.layerContext = nullptr;
  return result;
}

// Vsync is the browser's animation frame: the swap waits for `interval` of them; 0 turns it off.
int __wrap_SDL_GL_SetSwapInterval(int interval) {
  page.swapInterval = interval < 0 ? -interval : interval;
  return 0;
}

void __wrap_SDL_GL_SwapWindow(SDL_Window* window) {
  // A frame drawn as the context went (before the intro heard of it) went nowhere.
  if (DisplayIsLost()) {
    page.swappedSinceIdle = true;
    GiveBrowserItsTurn();
    return;
  }
  __real_SDL_GL_SwapWindow(window);
  if (PageWantsFrame(double(page.framesDrawn))) PauseAtFrame(double(page.framesDrawn));
  ++page.framesDrawn;
  page.swappedSinceIdle = true;
  GiveBrowserItsTurn();
}

// An empty queue after a pass that drew nothing (the intro is minimised) must still give the
// browser its turn, or no event would ever arrive.
int __wrap_SDL_PollEvent(SDL_Event* event) {
  PassOnDisplayEvents();
  int got = __real_SDL_PollEvent(event);
  if (!got) {
    if (!page.swappedSinceIdle) GiveBrowserItsTurn();
    page.swappedSinceIdle = false;
  }
  return got;
}

// The page shows the text; a question cannot wait for an answer there and is answered No.
int __wrap_SDL_ShowMessageBox(const SDL_MessageBoxData* box, int* buttonId) {
  ShowMessageInPage(box->title, box->message);
  *buttonId = -1;
  return 0;
}

}  // extern "C"

double PacingClockNow() {
  return emscripten_get_now() / 1000;
}

// The page can only show a frame at an animation frame: it waits for the one nearest the time.
void SleepUntil(double time) {
  if (PacingClockNow() >= time) return;
  double hz = page.refreshes.SteadyHz();
  double early = hz > 0 ? 0.5 / hz : 0;
  double frame;
  do {
    frame = AnimationFrame();
  } while (frame + early < time);
}

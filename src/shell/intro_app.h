// intro_app.h -- the one record that holds the whole intro: star field, pictures, textures,
// scroller, music and window-system handles, with the operations that work on it.
#pragma once

#include <cstdint>

#include "image/tga_image.h"
#include "platform/music.h"
#include "platform/platform.h"
#include "scene/screen_space.h"
#include "shell/frame_presenter.h"
#include "shell/fullscreen_choice.h"
#include "shell/window_names.h"

constexpr int kStarCount = 600;
constexpr int kKeyCount = 256;

constexpr int kScreenBits = 16;

struct Star {
  int32_t x, y, z;
};

struct ScreenPoint {
  int32_t x, y;
};

struct IntroApp {
  Star stars[kStarCount];
  ScreenPoint projected[kStarCount];
  TgaImage fontImage;
  TgaImage logoImage;
  TgaImage creditsImage;
  uint32_t fontTexture;
  uint32_t logoTexture;
  uint32_t creditsTexture;
  int32_t scrollX;
  MusicSong* song;
  PlatformDC* hDC;
  PlatformContext* hRC;
  PlatformWindow* hWnd;
  PlatformInstance* hInstance;
  bool keyDown[kKeyCount];
  bool isActive;
  bool isFullscreen;
  // How fullscreen is made (KELDROVAN_FULLSCREEN, read once at start), and whether the frame is
  // drawn at its own size and scaled by the presenter into the centred 4:3 rectangle of the
  // drawable (a fullscreen window at the desktop's resolution, any window of the screen savers)
  // rather than stretched over the client area.
  FullscreenChoice fullscreenChoice;
  bool drawThroughPresenter;
  FramePresenter presenter;
  // For a program that runs on without its music when no sound device opens (the screen savers:
  // none there, or a sound server that is not running): how to go silent, for StartMusic to try
  // once more. Null for the intro itself, which names the failure and ends.
  void (*fallBackToSilence)();

  // The program: opens the display, runs the loop until Escape or a close request, tears down.
  // Returns the process exit code: 0 after a normal quit, 1 when the display could not be opened.
  int WinMain();
  // The screen saver (keldrovan.scr): the scene fullscreen at the desktop's resolution, or, with
  // PlatformPreviewIn called before, inside the preview window; no keys of its own, ended by the
  // user's touch or the preview's going. Returns 0, or 1 when the display could not be opened.
  int RunScreenSaver();

  // The two halves of every pass of the intro's loop and the screen saver's (main_loop.cpp):
  // hands each queued message to the window procedure until the queue is empty, false once the
  // quit message comes; and draws one frame and shows it.
  bool DrainMessages();
  void ShowFrame();

  // Window shell (intro_window.cpp).
  bool OpenIntroWindow(const char* title, int width, int height, int bits, bool fullscreen,
                       WindowProc windowProc);
  void CloseIntroWindow();
  // The part of opening shared with the capture: framebuffer, window, drawable and rendering
  // context, made current. Returns the failed step's message, or null when all were made; what
  // was made stays in the handles for the caller to release.
  const char* MakeWindowAndContext(const char* title, int width, int height, bool fullscreen,
                                   const PixelFormat& format);
  void ResizeScene(int width, int height);
  // After RenderFrame: a frame drawn at the desktop's resolution is scaled into its place.
  void PresentFrame();

  // Scene (src/scene). InitGL makes a new context ready for the frames, in four steps: the fixed
  // GL state with the screen-space projection, the three textures, the music, the cursor hidden.
  bool InitGL();
  void SetFixedState();
  bool LoadTextures();
  bool StartMusic();
  // Frees the song and closes the sound output; harmless when neither was started.
  void StopMusic();
  void InitStars();
  void UpdateStars();
  void DrawStars();
  // The stars' move of DrawStars, nothing drawn.
  void MoveStars();
  void DrawScrollText(const char* text, int32_t size, int32_t x, int32_t y);
  void RenderFrame();
  // One step of every animation as RenderFrame takes it, with nothing drawn and no GL call: the
  // frame RenderFrame draws next is the one it would have drawn after drawing this step.
  void StepWithoutDrawing();
};

// Loads the screen-space projection (origin top-left, y down) and leaves an identity
// model-view matrix current (scene_setup.cpp).
void LoadScreenSpaceProjection();

// The single instance, in static storage: all zero at start.
extern IntroApp app;

// Whether an activation message (its wParam) says the window is minimised.
bool IsMinimised(uintptr_t wParam);

// The display window's procedure: turns window messages into state changes of the instance.
intptr_t IntroWindowProc(PlatformWindow* window, uint32_t message, uintptr_t wParam,
                         intptr_t lParam);
// The screen saver's: any key, a click or a move of the mouse ends it.
intptr_t ScreenSaverWindowProc(PlatformWindow* window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam);

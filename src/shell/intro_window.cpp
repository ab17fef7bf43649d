// intro_window.cpp -- makes and unmakes the place the intro draws into: the window class, the
// fullscreen display mode, the window, its GL framebuffer and rendering context.
#include <GL/gl.h>

#include "shell/intro_app.h"

namespace {

// The pixel-format request: filled in at the first window creation of the process and kept for
// every later one, so a mode switch never changes the colour depth asked for.
struct PixelFormatRequest {
  PixelFormat format{};
  bool filled = false;
};
PixelFormatRequest request;

void ShowError(const char* text) {
  PlatformMessageBox(text, "ERROR", kBoxOk);
}
void ShowTeardownError(const char* text) {
  PlatformMessageBox(text, "ERROR", kBoxOkInfo);
}

// Asks whether to go on in a window; false when the user declines.
bool AcceptWindowedMode() {
  // The text is the design's own, word for word ("you video car" included): keep it as it is.
  return PlatformMessageBox(
             "The requested fullscreen mode is not supported by you video car.\n"
             "Run in windowed mode?",
             "ZAPRU", kBoxYesNo) == kAnswerYes;
}

// Fullscreen at the desktop's resolution where asked for, or where a mode change would only be
// emulated and the compositor would stretch the frame over the whole output.
bool UsesDesktopResolution(FullscreenChoice choice) {
  if (choice == FullscreenChoice::kAutomatic) return PlatformModeChangeIsEmulated();
  return choice == FullscreenChoice::kDesktop;
}

}  // namespace

bool IntroApp::OpenIntroWindow(const char* title, int width, int height, int bits, bool fullscreen,
                               WindowProc windowProc) {
  isFullscreen = fullscreen;
  hInstance = PlatformStartInstance();

  if (!PlatformRegisterClass(hInstance, kWindowClassName, windowProc)) {
    ShowError("RegisterClass(...); failed - Error registering window class");
    return false;
  }

  // With no mode chosen, the port makes a fullscreen window at the desktop's resolution.
  drawThroughPresenter = isFullscreen && UsesDesktopResolution(fullscreenChoice);
  if (isFullscreen && !drawThroughPresenter && !PlatformChangeDisplayMode(width, height, bits)) {
    // Declining leaves the class registered and says nothing more: the user chose to stop.
    if (!AcceptWindowedMode()) return false;
    isFullscreen = false;
  }
  if (isFullscreen) PlatformShowCursor(false);

  if (!request.filled) request = PixelFormatRequest{PixelFormat{bits, 16, true}, true};
  if (const char* failure =
          MakeWindowAndContext(title, width, height, isFullscreen, request.format)) {
    CloseIntroWindow();
    ShowError(failure);
    return false;
  }

  // What the framebuffer really has is known only once its context is current.
  if (!PlatformCheckPixelFormat(hDC, request.format)) {
    CloseIntroWindow();
    ShowError("SetPixelFormat(...); failed - Error setting pixel format");
    return false;
  }

  PlatformShowWindow(hWnd);
  if (drawThroughPresenter) PlatformGetDrawableSize(hDC, &width, &height);
  ResizeScene(width, height);

  if (!InitGL()) {
    CloseIntroWindow();
    ShowError(kInitGLFailure);
    return false;
  }
  return true;
}

const char* IntroApp::MakeWindowAndContext(const char* title, int width, int height,
                                           bool fullscreen, const PixelFormat& format) {
  // The framebuffer is fixed when the window is made, so it is asked for first.
  if (!PlatformChoosePixelFormat(format))
    return "ChoosePixelFormat(...); failed - Can't find suitable pixelformat";
  hWnd = PlatformCreateWindow(hInstance, kWindowClassName, title, width, height, fullscreen);
  if (!hWnd) return "CreateWindowEx(...); failed - Error creating window";
  hDC = PlatformGetDC(hWnd);
  if (!hDC) return "GetDC(...); failed - Error creating GL DC";
  hRC = PlatformCreateContext(hDC);
  if (!hRC) return "wglCreateContext(...); failed - Error creating a GL rendering context";
  if (!PlatformMakeCurrent(hDC, hRC))
    return "wglMakeCurrent(...); failed - Error activating GL rendering context";
  return nullptr;
}

// Releases everything in reverse order of making. Every handle is cleared after its release,
// whether the release worked or not, so a second close (after a failed re-open) is harmless.
void IntroApp::CloseIntroWindow() {
  if (isFullscreen) {
    PlatformRestoreDisplayMode();
    PlatformShowCursor(true);
  }
  drawThroughPresenter = false;

  if (hRC) {
    presenter.Stop();  // its textures go with the context
    if (!PlatformMakeCurrent(nullptr, nullptr))
      ShowTeardownError("wglMakeCurrent(NULL, NULL); failed - Error releasing DC and RC");
    if (!PlatformDeleteContext(hRC))
      ShowTeardownError("wglDeleteContext(hRC); failed - Error releasing rendering context");
    hRC = nullptr;
  }

  if (hDC) {
    if (!PlatformReleaseDC(hWnd, hDC))
      ShowTeardownError("ReleaseDC(hWnd, hDC); failed - Error releasing device context");
    hDC = nullptr;
  }

  if (hWnd) {
    if (!PlatformDestroyWindow(hWnd))
      ShowTeardownError("DestroyWindow(hWnd); failed - Error releasing hWnd");
    hWnd = nullptr;
  }

  if (hInstance) {
    if (!PlatformUnregisterClass(hInstance, kWindowClassName))
      ShowTeardownError("UnregisterClass(...); failed - Error unregistering class");
    hInstance = nullptr;
  }

  StopMusic();

  PlatformShowCursor(true);
}

// The scene is always the whole screen space, stretched over the client area; drawn through the
// presenter it is drawn at its own size for the presenter to scale into its place.
void IntroApp::ResizeScene(int width, int height) {
  if (height == 0) height = 1;
  if (drawThroughPresenter && presenter.Start(kScreenWidth, kScreenHeight, width, height)) {
    PresentRect scene = presenter.SceneViewport();
    glViewport(scene.x, scene.y, scene.width, scene.height);
  } else {
    glViewport(0, 0, width, height);
  }
  LoadScreenSpaceProjection();
}

void IntroApp::PresentFrame() {
  if (drawThroughPresenter) presenter.Present();
}

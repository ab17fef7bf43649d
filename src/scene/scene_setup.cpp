// scene_setup.cpp -- the fixed GL state, projection, textures and music the frames rely on.
#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/data_file.h"
#include "scene/data_files.h"
#include "scene/scroll_message.h"
#include "shell/intro_app.h"

namespace {

// Copies a picture into the form its texture is made from, `channels` (3 or 4) bytes per pixel:
// grey is spread to red, green and blue, a missing alpha becomes opaque and a surplus one is
// dropped. Returns a new buffer for the caller to free, or null when it cannot be allocated.
uint8_t* ConvertPixels(const TgaImage& image, uint32_t channels) {
  uint32_t stored = image.BitsPerPixel() / 8;
  size_t count = size_t(image.Width()) * image.Height();
  if (count > SIZE_MAX / channels) return nullptr;
  uint8_t* converted = static_cast<uint8_t*>(std::malloc(count * channels));
  if (!converted) return nullptr;
  const uint8_t* from = image.Pixels();
  uint8_t* to = converted;
  for (size_t i = 0; i < count; ++i, from += stored, to += channels) {
    to[0] = from[0];
    to[1] = stored == 1 ? from[0] : from[1];
    to[2] = stored == 1 ? from[0] : from[2];
    if (channels == 4) to[3] = stored == 4 ? from[3] : 255;
  }
  return converted;
}

// Loads one picture (or names it and says why it was refused) and builds its mipmapped texture of
// the given form (GL_RGB or GL_RGBA). A picture stored in another form is uploaded from a converted
// copy, so the upload never reads past the image's buffer. An empty picture leaves its texture
// empty: GLU refuses a zero size before touching the pixels.
bool LoadTexture(TgaImage& image, const char* path, uint32_t& texture, GLenum form) {
  if (!image.LoadFromFile(path)) {
    // The one line that names the refused picture; the failure box that follows does not.
    SayDataFileRefused(path, image.Failure());
    return false;
  }
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

  uint32_t channels = form == GL_RGBA ? 4 : 3;
  bool empty = image.Width() == 0 || image.Height() == 0;
  uint8_t* converted = nullptr;
  if (!empty && image.BitsPerPixel() != channels * 8) {
    converted = ConvertPixels(image, channels);
    if (!converted) return false;
  }
  const uint8_t* pixels = converted ? converted : image.Pixels();
  gluBuild2DMipmaps(GL_TEXTURE_2D, GLint(form), GLsizei(image.Width()), GLsizei(image.Height()),
                    form, GL_UNSIGNED_BYTE, pixels);
  std::free(converted);
  return true;
}

bool OpenSoundOutput() {
  return MusicOpen(kMusicMixRate, 15, 0);
}

}  // namespace

// The frame routine relies on model-view being the current matrix.
void LoadScreenSpaceProjection() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kScreenWidth, kScreenHeight, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void IntroApp::SetFixedState() {
  glShadeModel(GL_SMOOTH);
  glClearColor(0, 0, 0, 1);
  glClearDepth(1.0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  LoadScreenSpaceProjection();
  glEnable(GL_POINT_SMOOTH);
}

bool IntroApp::LoadTextures() {
  return LoadTexture(fontImage, kFontFile, fontTexture, GL_RGBA) &&
         LoadTexture(logoImage, kLogoFile, logoTexture, GL_RGB) &&
         LoadTexture(creditsImage, kCreditsFile, creditsTexture, GL_RGBA);
}

// The handle is kept before it is tested: a song that will not play is freed by CloseIntroWindow.
// Silent, the module is still loaded and played into nothing, so a damaged one is still named.
bool IntroApp::StartMusic() {
  if (!OpenSoundOutput()) {
    if (!fallBackToSilence) return false;
    std::fprintf(stderr, "audio: no sound device opens; going on without the music\n");
    fallBackToSilence();
    if (!OpenSoundOutput()) return false;
  }
  song = MusicLoad(kMusicFile);
  return song && MusicPlay(song);
}

void IntroApp::StopMusic() {
  if (song) MusicFree(song);
  song = nullptr;
  MusicClose();
}

bool IntroApp::InitGL() {
  SetFixedState();
  if (!LoadTextures()) return false;
  // Every start, a switch with F1 included, runs the message from its first letter again.
  scrollX = kScrollStartX;
  if (!StartMusic()) return false;
  PlatformShowCursor(false);
  return true;
}

// InitGL on a real Mesa context, in a folder of pictures made by the test: the fixed state, the
// screen-space projection, the three textures read back from GL, pictures stored in another form
// than their texture, empty pictures, and missing or damaged pictures.
//
// The folder holds no "music.xm", so InitGL always ends at the music and returns false; that
// everything before it was done shows the pictures and the scroller came first.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/intro_app.h"
#include "support/gl_context.h"
#include "support/param_names.h"
#include "support/temp_dir.h"
#include "support/tga_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

IntroApp& Intro() {
  static IntroApp intro;
  return intro;
}

// Pictures in the forms the intro is built for, with sides that are powers of two so that GLU
// uploads them unscaled.
Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 7);
  return bytes;
}
const Bytes kFontPixels = Pattern(8 * 4 * 4, 1);
const Bytes kLogoPixels = Pattern(16 * 8 * 3, 2);
const Bytes kCreditsPixels = Pattern(4 * 2 * 4, 3);

void WriteDefaultPictures() {
  ASSERT_TRUE(WriteBytes("font.tga", TrueColourTga(8, 4, 32, kFontPixels)));
  ASSERT_TRUE(WriteBytes("logo.tga", TrueColourTga(16, 8, 24, kLogoPixels)));
  ASSERT_TRUE(WriteBytes("credz.tga", TrueColourTga(4, 2, 32, kCreditsPixels)));
}

struct TextureLevel {
  GLint width, height, internalFormat;
};

TextureLevel LevelZero(uint32_t texture) {
  TextureLevel level{};
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &level.width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &level.height);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &level.internalFormat);
  return level;
}

Bytes TexturePixels(uint32_t texture, GLenum format) {
  TextureLevel level = LevelZero(texture);
  Bytes pixels(size_t(level.width) * level.height * (format == GL_RGBA ? 4 : 3));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

bool IsPowerOfTwo(GLint v) {
  return v > 0 && (v & (v - 1)) == 0;
}

// The display count of the cursor, read without changing it.
int CursorCount() {
  int count = PlatformShowCursor(true) - 1;
  PlatformShowCursor(false);
  return count;
}

class InitGLTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(gl.ok());
    IntroApp& intro = Intro();
    intro.fontTexture = intro.logoTexture = intro.creditsTexture = 0;
    intro.scrollX = -1;
  }

  TempDir folder{TempDir::kEnter};
  GlContext gl;
};

TEST_F(InitGLTest, SetsFixedStateAndScreenSpaceProjection) {
  WriteDefaultPictures();
  // Disturb everything InitGL is meant to set, so that each value read back is its doing.
  glShadeModel(GL_FLAT);
  glClearColor(0.5f, 0.25f, 0.75f, 0);
  glClearDepth(0.25);
  glDepthFunc(GL_ALWAYS);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
  glMatrixMode(GL_PROJECTION);
  glTranslatef(3, 4, 5);
  glMatrixMode(GL_MODELVIEW);
  glRotatef(30, 0, 0, 1);
  glMatrixMode(GL_TEXTURE);

  EXPECT_FALSE(Intro().InitGL());  // no music.xm in the folder

  GLint value = 0;
  glGetIntegerv(GL_SHADE_MODEL, &value);
  EXPECT_EQ(value, GL_SMOOTH);
  GLfloat clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_EQ(std::vector<GLfloat>(clear, clear + 4), (std::vector<GLfloat>{0, 0, 0, 1}));
  GLfloat depth = 0;
  glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
  EXPECT_EQ(depth, 1.0f);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  glGetIntegerv(GL_DEPTH_FUNC, &value);
  EXPECT_EQ(value, GL_LEQUAL);
  glGetIntegerv(GL_PERSPECTIVE_CORRECTION_HINT, &value);
  EXPECT_EQ(value, GL_NICEST);
  EXPECT_TRUE(glIsEnabled(GL_POINT_SMOOTH));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  glGetIntegerv(GL_MATRIX_MODE, &value);
  EXPECT_EQ(value, GL_MODELVIEW);

  // glOrtho(0, 800, 600, 0, -1, 1), column-major.
  GLfloat p[16], m[16];
  glGetFloatv(GL_PROJECTION_MATRIX, p);
  const GLfloat ortho[16] = {2.0f / 800, 0, 0, 0, 0, -2.0f / 600, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(p[i], ortho[i]) << "element " << i;
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], i % 5 == 0 ? 1 : 0) << "element " << i;
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(InitGLTest, MakesThreeTexturesThenSetsScrollerBeforeTheMusic) {
  WriteDefaultPictures();
  int cursorBefore = CursorCount();
  EXPECT_FALSE(Intro().InitGL());  // stops at the missing music.xm, the last step that can fail
  EXPECT_EQ(Intro().scrollX, 800);
  EXPECT_EQ(CursorCount(), cursorBefore);  // the cursor is hidden only on success

  const IntroApp& intro = Intro();
  const uint32_t textures[] = {intro.fontTexture, intro.logoTexture, intro.creditsTexture};
  for (uint32_t texture : textures) EXPECT_TRUE(glIsTexture(texture)) << texture;
  EXPECT_NE(intro.fontTexture, intro.logoTexture);
  EXPECT_NE(intro.logoTexture, intro.creditsTexture);

  TextureLevel font = LevelZero(intro.fontTexture);
  TextureLevel logo = LevelZero(intro.logoTexture);
  TextureLevel credits = LevelZero(intro.creditsTexture);
  EXPECT_EQ(font.width, 8);
  EXPECT_EQ(font.height, 4);
  EXPECT_EQ(font.internalFormat, GL_RGBA);
  EXPECT_EQ(logo.width, 16);
  EXPECT_EQ(logo.height, 8);
  EXPECT_EQ(logo.internalFormat, GL_RGB);
  EXPECT_EQ(credits.width, 4);
  EXPECT_EQ(credits.height, 2);
  EXPECT_EQ(credits.internalFormat, GL_RGBA);

  // The whole chain is there: 16x8 goes down to 1x1 at level 4.
  glBindTexture(GL_TEXTURE_2D, intro.logoTexture);
  GLint lastWidth = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 4, GL_TEXTURE_WIDTH, &lastWidth);
  EXPECT_EQ(lastWidth, 1);

  // Top row first in the image is top row first (t = 0) in the texture.
  EXPECT_EQ(TexturePixels(intro.fontTexture, GL_RGBA), kFontPixels);
  EXPECT_EQ(TexturePixels(intro.logoTexture, GL_RGB), kLogoPixels);
  EXPECT_EQ(TexturePixels(intro.creditsTexture, GL_RGBA), kCreditsPixels);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// With the default pictures and music beside them the scene is ready: the song plays, the
// cursor is hidden once, and closing the window gives the music back.
TEST_F(InitGLTest, SucceedsWithTheDefaultDataAndStartsTheMusic) {
  for (const char* file : {"font.tga", "logo.tga", "credz.tga", "music.xm"})
    std::filesystem::copy_file(std::string(KELDROVAN_BUILD_DIR) + "/data/" + file, file);
  int cursorBefore = CursorCount();
  IntroApp& intro = Intro();
  ASSERT_TRUE(intro.InitGL());
  EXPECT_NE(intro.song, nullptr);
  EXPECT_EQ(CursorCount(), cursorBefore - 1);
  EXPECT_EQ(LevelZero(intro.fontTexture).width, 1024);
  EXPECT_EQ(LevelZero(intro.logoTexture).width, 512);
  EXPECT_EQ(LevelZero(intro.creditsTexture).width, 256);
  MusicFree(intro.song);
  intro.song = nullptr;
  MusicClose();
  PlatformShowCursor(true);
}

TEST_F(InitGLTest, LogoOfOddSizeKeepsItsSizeAndIsRescaledByGlu) {
  WriteDefaultPictures();
  ASSERT_TRUE(WriteBytes("logo.tga", TrueColourTga(5, 3, 24, Bytes(5 * 3 * 3, 200))));
  EXPECT_FALSE(Intro().InitGL());
  EXPECT_EQ(Intro().scrollX, 800);
  EXPECT_EQ(Intro().logoImage.Width(), 5u);
  EXPECT_EQ(Intro().logoImage.Height(), 3u);
  TextureLevel logo = LevelZero(Intro().logoTexture);
  EXPECT_TRUE(IsPowerOfTwo(logo.width)) << logo.width;
  EXPECT_TRUE(IsPowerOfTwo(logo.height)) << logo.height;
}

// A picture stored in another form than its texture is converted before the upload.
struct FormCase {
  const char* name;
  const char* file;
  Bytes tga;
  Bytes texture;  // expected level 0, top row first, in the texture's form
};

void PrintTo(const FormCase& c, std::ostream* os) {
  *os << c.name;
}

class InitGLFormTest : public InitGLTest, public testing::WithParamInterface<FormCase> {};

TEST_P(InitGLFormTest, PictureIsUploadedInItsTexturesForm) {
  WriteDefaultPictures();
  ASSERT_TRUE(WriteBytes(GetParam().file, GetParam().tga));
  EXPECT_FALSE(Intro().InitGL());
  ASSERT_EQ(Intro().scrollX, 800);

  const IntroApp& intro = Intro();
  std::string file = GetParam().file;
  uint32_t texture = file == "font.tga"   ? intro.fontTexture
                     : file == "logo.tga" ? intro.logoTexture
                                          : intro.creditsTexture;
  GLenum format = file == "logo.tga" ? GL_RGB : GL_RGBA;
  TextureLevel level = LevelZero(texture);
  EXPECT_EQ(level.width, 2);
  EXPECT_EQ(level.height, 2);
  EXPECT_EQ(level.internalFormat, GLint(format));
  EXPECT_EQ(TexturePixels(texture, format), GetParam().texture);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

const Bytes kRgb = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
const Bytes kRgba = {10, 20, 30, 1, 40, 50, 60, 2, 70, 80, 90, 3, 100, 110, 120, 4};
const Bytes kOpaque = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255};
const Bytes kGrey = {5, 6, 7, 8};  // kept in file order, as the loader does with grey

INSTANTIATE_TEST_SUITE_P(
    Forms, InitGLFormTest,
    testing::Values(
        FormCase{"Font24GetsOpaqueAlpha", "font.tga", TrueColourTga(2, 2, 24, kRgb), kOpaque},
        FormCase{"Credits24GetsOpaqueAlpha", "credz.tga", TrueColourTga(2, 2, 24, kRgb), kOpaque},
        FormCase{"Logo32DropsAlpha", "logo.tga", TrueColourTga(2, 2, 32, kRgba), kRgb},
        FormCase{"Font32AsItIs", "font.tga", TrueColourTga(2, 2, 32, kRgba), kRgba},
        FormCase{"Logo24AsItIs", "logo.tga", TrueColourTga(2, 2, 24, kRgb), kRgb},
        FormCase{"FontGreySpread",
                 "font.tga",
                 GreyTga(2, 2, kGrey),
                 {5, 5, 5, 255, 6, 6, 6, 255, 7, 7, 7, 255, 8, 8, 8, 255}},
        FormCase{"LogoGreySpread",
                 "logo.tga",
                 GreyTga(2, 2, kGrey),
                 {5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8}},
        FormCase{"CreditsGreySpread",
                 "credz.tga",
                 GreyTga(2, 2, kGrey),
                 {5, 5, 5, 255, 6, 6, 6, 255, 7, 7, 7, 255, 8, 8, 8, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty picture loads; its texture exists with nothing in it and InitGL carries on.
class InitGLEmptyTest : public InitGLTest, public testing::WithParamInterface<const char*> {};

TEST_P(InitGLEmptyTest, EmptyPictureLeavesItsTextureEmpty) {
  WriteDefaultPictures();
  std::string file = GetParam();
  ASSERT_TRUE(WriteBytes(file, TgaFile(2, 0, 4, file == "logo.tga" ? 24 : 32)));
  EXPECT_FALSE(Intro().InitGL());
  EXPECT_EQ(Intro().scrollX, 800);

  const IntroApp& intro = Intro();
  uint32_t texture = file == "font.tga"   ? intro.fontTexture
                     : file == "logo.tga" ? intro.logoTexture
                                          : intro.creditsTexture;
  EXPECT_TRUE(glIsTexture(texture));
  EXPECT_EQ(LevelZero(texture).width, 0);
  EXPECT_EQ(LevelZero(intro.creditsTexture).width, file == "credz.tga" ? 0 : 4);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Pictures, InitGLEmptyTest,
                         testing::Values("font.tga", "logo.tga", "credz.tga"), NameByText());

// A missing or damaged picture stops InitGL there: no texture for it or the later pictures, and
// the scroller is not reset.
struct BrokenCase {
  const char* name;
  const char* file;
  Bytes tga;         // what the file holds; empty: the file is missing
  bool asDirectory;  // a directory of that name takes the file's place
};

void PrintTo(const BrokenCase& c, std::ostream* os) {
  *os << c.name;
}

class InitGLBrokenTest : public InitGLTest, public testing::WithParamInterface<BrokenCase> {};

TEST_P(InitGLBrokenTest, BrokenPictureFailsBeforeItsTexture) {
  WriteDefaultPictures();
  const BrokenCase& c = GetParam();
  std::filesystem::remove(c.file);
  if (c.asDirectory) {
    ASSERT_TRUE(std::filesystem::create_directory(c.file));
  } else if (!c.tga.empty()) {
    ASSERT_TRUE(WriteBytes(c.file, c.tga));
  }

  EXPECT_FALSE(Intro().InitGL());
  EXPECT_EQ(Intro().scrollX, -1);
  std::string file = c.file;
  const IntroApp& intro = Intro();
  EXPECT_EQ(intro.fontTexture != 0, file != "font.tga");
  EXPECT_EQ(intro.logoTexture != 0, file == "credz.tga");
  EXPECT_EQ(intro.creditsTexture, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, InitGLBrokenTest,
    testing::Values(BrokenCase{"FontMissing", "font.tga", {}, false},
                    BrokenCase{"LogoRunLengthEncoded", "logo.tga", TgaFile(10, 2, 2, 24), false},
                    BrokenCase{"LogoHeaderCut", "logo.tga", Bytes{0, 0, 2, 0, 0}, false},
                    BrokenCase{"CreditsDepth16", "credz.tga", TgaFile(2, 2, 2, 16), false},
                    BrokenCase{"CreditsIsADirectory", "credz.tga", {}, true},
                    BrokenCase{"CreditsMissing", "credz.tga", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

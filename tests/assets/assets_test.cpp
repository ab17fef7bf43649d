// The generated default pictures and music: their file forms, their content, the module as two
// independent players read it, and that the generator gives the same bytes on every run.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <set>
#include <string>
#include <vector>

#include "image/tga_image.h"
#include "scene/font_layout.h"
#include "scene/scroll_message.h"
#include "support/param_names.h"
#include "support/process.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The test's working directory is the generated data folder.
Bytes DataFile(const char* name) {
  return ReadFileBytes(name);
}

// Low byte first: the bytes 0x04, 0x01 give 0x0104. The index is not range-checked, so the caller
// must know the data reaches at + 1.
int Le16(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8);
}
// The low half comes first. Each half is widened to unsigned before the shift, so a high half of
// 0x8000 or more cannot overflow a signed int.
uint32_t Le32(const Bytes& b, size_t at) {
  return uint32_t(Le16(b, at)) | uint32_t(Le16(b, at + 2)) << 16;
}

// v & (v - 1) clears the lowest set bit, so a power of two leaves nothing: 1024 & 1023 is 0, while
// 48 & 47 leaves 32. Zero would pass the bit test too, hence the v > 0.
bool PowerOfTwo(int v) {
  return v > 0 && (v & (v - 1)) == 0;
}

// A picture as the intro loads it (TgaImage: rows top first, RGB or RGBA), widened to RGBA so
// that 24-bit pictures have alpha 255.
struct Decoded {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  // Four bytes a pixel and no padding between rows: in a picture 1024 wide, (16, 1) starts at byte
  // (1024 + 16) * 4 = 4160. x and y must lie inside the picture.
  const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

Decoded LoadPicture(const char* name) {
  TgaImage image;
  Decoded d;
  EXPECT_TRUE(image.LoadFromFile(name)) << name;
  d.width = int(image.Width());
  d.height = int(image.Height());
  size_t bytesPerPixel = image.BitsPerPixel() / 8, pixels = size_t(d.width) * d.height;
  d.rgba.resize(pixels * 4);
  for (size_t i = 0; i < pixels && image.Pixels(); ++i) {
    std::copy_n(image.Pixels() + i * bytesPerPixel, 3, &d.rgba[i * 4]);
    d.rgba[i * 4 + 3] = bytesPerPixel == 4 ? image.Pixels()[i * bytesPerPixel + 3] : 255;
  }
  return d;
}

struct PictureForm {
  const char* file;
  int bitsPerPixel;
  int width, height;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// PictureForm. Without it a failing case would be shown as raw bytes.
void PrintTo(const PictureForm& form, std::ostream* os) {
  *os << form.file << ", " << form.width << "x" << form.height << "x" << form.bitsPerPixel;
}

class PictureFormTest : public testing::TestWithParam<PictureForm> {};

TEST_P(PictureFormTest, IsUncompressedTrueColourOfTheFixedSizeAndDepth) {
  const PictureForm& form = GetParam();
  Bytes file = DataFile(form.file);
  ASSERT_GE(file.size(), 18u);
  EXPECT_EQ(file[0], 0) << "ID length";
  EXPECT_EQ(file[1], 0) << "colour-map type";
  EXPECT_EQ(file[2], 2) << "image type";
  EXPECT_EQ(Le16(file, 12), form.width);
  EXPECT_EQ(Le16(file, 14), form.height);
  EXPECT_EQ(file[16], form.bitsPerPixel);
  EXPECT_EQ(file[17] & 0x30, 0) << "origin bits: stored bottom row first";
  EXPECT_TRUE(PowerOfTwo(Le16(file, 12)) && PowerOfTwo(Le16(file, 14)));
  EXPECT_EQ(file.size(), 18u + size_t(form.width) * form.height * form.bitsPerPixel / 8);

  TgaImage image;  // and the intro's own loader takes it in that form
  ASSERT_TRUE(image.LoadFromFile(form.file));
  EXPECT_EQ(int(image.Width()), form.width);
  EXPECT_EQ(int(image.Height()), form.height);
  EXPECT_EQ(int(image.BitsPerPixel()), form.bitsPerPixel);
}

INSTANTIATE_TEST_SUITE_P(DefaultPictures, PictureFormTest,
                         testing::Values(PictureForm{"font.tga", 32, 1024, 16},
                                         PictureForm{"logo.tga", 24, 512, 128},
                                         PictureForm{"credz.tga", 32, 256, 64}),
                         [](const testing::TestParamInfo<PictureForm>& info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter's name, so the dot in font.tga cannot be used as it stands.
                           return TestNameOf(info.param.file);
                         });

// The cells the scroller draws from: A-Z 1-26, 0-9 27-36, the symbols 37-49, '#' in 51.
std::set<int> SupportedSlots() {
  // Fifty cells in all. Cells 0, 50 and 52 to 63 stay out of the set, and the font test requires
  // those to be fully transparent.
  std::set<int> slots;
  for (int k = 1; k <= 49; ++k) slots.insert(k);
  slots.insert(51);
  return slots;
}

struct CellInk {
  int opaque = 0;   // alpha 255
  int visible = 0;  // alpha above 0
  std::vector<uint8_t> pixels;
};

// Cells are 16 pixels wide in a single row, so slot 27 covers x from 432 to 447. In the 1024-pixel
// font the slot must be 0 to 63.
CellInk ReadCell(const Decoded& font, int slot) {
  CellInk cell;
  for (int y = 0; y < 16; ++y) {
    for (int x = slot * 16; x < slot * 16 + 16; ++x) {
      const uint8_t* p = font.At(x, y);
      cell.opaque += p[3] == 255;
      cell.visible += p[3] > 0;
      // All four bytes are kept, even under transparent pixels, so two cells compare equal only
      // when they match in colour and alpha alike.
      cell.pixels.insert(cell.pixels.end(), p, p + 4);
    }
  }
  return cell;
}

TEST(FontPicture, EverySupportedCellHasInkAndEveryOtherCellIsClear) {
  Decoded font = LoadPicture("font.tga");
  // Slot 63 reads up to x = 1023. The test stops here on any other width, since the cell reads
  // below do not check their range.
  ASSERT_EQ(font.width, 1024);
  std::set<int> supported = SupportedSlots();
  for (int slot = 0; slot < 64; ++slot) {
    CellInk cell = ReadCell(font, slot);
    if (supported.count(slot)) {
      // Even the full stop is a 4x4 block of ink inside its outline.
      EXPECT_GE(cell.opaque, 12) << "slot " << slot;
    } else {
      EXPECT_EQ(cell.visible, 0) << "slot " << slot << " must be fully transparent";
    }
  }
}

// The drawer reads each character of the message from the cell the font layout names; the
// generator must have painted exactly that cell, one cell per character.
TEST(FontPicture, EachCharacterOfTheMessageIsReadFromTheCellPaintedForIt) {
  Decoded font = LoadPicture("font.tga");
  std::set<int> supported = SupportedSlots();
  // The last element of the array is the string's terminating null, which is not a character to
  // draw. The space is dropped next, as it is not expected to have ink.
  std::set<char> characters(std::begin(kScrollText), std::end(kScrollText) - 1);
  characters.erase(' ');
  std::set<int> cells;
  for (char c : characters) {
    const int slot = GlyphSlot(c);
    EXPECT_TRUE(supported.count(slot)) << "'" << c << "' is read from cell " << slot;
    // A slot outside the picture has already failed the check above. It must not reach ReadCell,
    // which would read past the pixels.
    if (slot >= 0 && slot < 64) {
      EXPECT_GE(ReadCell(font, slot).opaque, 12) << "'" << c << "'";
    }
    cells.insert(slot);
  }
  // The set drops repeated slots, so the sizes agree only when each character has a slot to
  // itself.
  EXPECT_EQ(cells.size(), characters.size()) << "two characters share a cell";
}

TEST(FontPicture, GlyphsAreDistinctAndLitOverDarkOutlines) {
  Decoded font = LoadPicture("font.tga");
  std::vector<std::vector<uint8_t>> seen;
  for (int slot : SupportedSlots()) {
    CellInk cell = ReadCell(font, slot);
    // Each cell is compared with all the earlier ones before it joins them, so every pair is
    // checked once.
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), cell.pixels) == seen.end())
        << "slot " << slot << " repeats another glyph";
    seen.push_back(cell.pixels);
  }
  // Bright ink and a dark outline both occur, so the text reads over stars and black alike.
  int bright = 0, dark = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 1024; ++x) {
      const uint8_t* p = font.At(x, y);
      if (p[3] != 255) continue;
      // The strongest channel decides, so a saturated colour counts as bright. Levels from 65 to
      // 199 count as neither bright nor dark.
      int level = std::max({p[0], p[1], p[2]});
      bright += level >= 200;
      dark += level <= 64;
    }
  }
  EXPECT_GT(bright, 2000);
  EXPECT_GT(dark, 2000);
}

// Counts pixels whose added colour (colour times alpha) is clearly visible.
int VisiblePixels(const Decoded& picture) {
  int count = 0;
  for (size_t i = 0; i < picture.rgba.size(); i += 4) {
    int level = std::max({picture.rgba[i], picture.rgba[i + 1], picture.rgba[i + 2]});
    // Integer arithmetic: level 200 at alpha 128 gives 100 and counts, at alpha 120 it gives 94
    // and does not. A 24-bit picture has alpha 255 throughout, so its level is compared unchanged.
    count += level * picture.rgba[i + 3] / 255 >= 96;
  }
  return count;
}

TEST(LogoAndCredits, AreNotBlankAndHaveBlackOrClearSurroundings) {
  Decoded logo = LoadPicture("logo.tga");
  Decoded credits = LoadPicture("credz.tga");
  int logoArea = logo.width * logo.height;
  EXPECT_GT(VisiblePixels(logo), logoArea / 5) << "large letters fill a good part of the logo";
  EXPECT_LT(VisiblePixels(logo), logoArea * 4 / 5) << "with black around them";
  // The first element names std::pair, which fixes the list's type for the braced pairs after it.
  for (auto [x, y] : {std::pair{0, 0}, {logo.width - 1, 0}, {0, logo.height - 1}}) {
    const uint8_t* p = logo.At(x, y);
    EXPECT_LT(p[0] + p[1] + p[2], 30) << "logo corner " << x << "," << y << " is near black";
  }
  EXPECT_GT(VisiblePixels(credits), 300);
  EXPECT_EQ(credits.At(0, credits.height - 1)[3], 0) << "credits surroundings are transparent";
}

// ---- music.xm ----

TEST(MusicModule, HasTheExtendedModuleLayout) {
  Bytes xm = DataFile("music.xm");
  ASSERT_GT(xm.size(), 336u);
  EXPECT_EQ(std::string(xm.begin(), xm.begin() + 17), "Extended Module: ");
  EXPECT_EQ(xm[37], 0x1A);
  EXPECT_EQ(Le16(xm, 58), 0x0104);
  // This length is counted from its own offset, 60, so the first pattern header starts at 60 + 276
  // = 336, where the next check reads.
  EXPECT_EQ(Le32(xm, 60), 276u);
  EXPECT_EQ(Le32(xm, 336), 9u) << "first pattern header length";
}

struct Render {
  std::vector<double> windowRms;  // per 4-second window, both channels
  double peak = 0;
  double seconds = 0;
};

// Renders through libopenmpt at 44100 Hz stereo until the song ends after `repeats` loops.
Render RenderWithOpenmpt(openmpt::module& module, int repeats) {
  constexpr int kRate = 44100, kWindow = 4 * kRate;
  // The count is the number of plays after the first: 0 plays once, 1 plays twice. A count of -1
  // would repeat forever, and the loop below would not end.
  module.set_repeat_count(repeats);
  Render render;
  std::vector<float> buffer(size_t(kWindow) * 2);
  // The return value is the number of frames written, and 0 at the song's end stops the loop. Each
  // frame holds two floats, so the last block may fill only part of the buffer.
  while (size_t frames = module.read_interleaved_stereo(kRate, kWindow, buffer.data())) {
    double sum = 0;
    for (size_t i = 0; i < frames * 2; ++i) {
      sum += double(buffer[i]) * buffer[i];
      render.peak = std::max(render.peak, double(std::fabs(buffer[i])));
    }
    // A short last window is kept only if it is long enough to judge.
    if (frames >= size_t(kRate)) render.windowRms.push_back(std::sqrt(sum / (frames * 2)));
    // Short last blocks count here and in the peak, even when they are left out of windowRms.
    render.seconds += double(frames) / kRate;
  }
  return render;
}

void ReportLevels(const char* what, const Render& render) {
  std::string line;
  char text[32];
  for (double rms : render.windowRms) {
    // The floor of 1e-9 keeps the logarithm away from zero, so a silent window prints as -180.0.
    std::snprintf(text, sizeof text, " %.1f", 20 * std::log10(std::max(rms, 1e-9)));
    line += text;
  }
  std::printf("%s: %.1f s, peak %.3f (%.1f dBFS), RMS per 4 s window in dBFS:%s\n", what,
              render.seconds, render.peak, 20 * std::log10(render.peak), line.c_str());
}

class MusicPlayback : public testing::Test {
 protected:
  void SetUp() override {
    Bytes xm = DataFile("music.xm");
    data.assign(xm.begin(), xm.end());
  }
  std::vector<char> data;
};

TEST_F(MusicPlayback, LoadsInLibopenmptWithoutWarningsAndLastsAMinute) {
  // The constructor throws if the module cannot be loaded, and GoogleTest reports that as a
  // failure of the test.
  openmpt::module module(data);
  EXPECT_EQ(module.get_metadata("warnings"), "");
  EXPECT_EQ(module.get_metadata("type"), "xm");
  EXPECT_GE(module.get_num_channels(), 4);
  EXPECT_GE(module.get_num_orders(), 8);
  EXPECT_GE(module.get_num_patterns(), 8);
  EXPECT_GE(module.get_num_instruments(), 6);
  EXPECT_GE(module.get_duration_seconds(), 60.0);
}

TEST_F(MusicPlayback, IsNeverSilentAndNeverClipsThroughItsLoop) {
  openmpt::module module(data);
  // One loop: the whole song, then again from the restart position, so the seam is heard too.
  Render render = RenderWithOpenmpt(module, 1);
  ReportLevels("music.xm", render);
  EXPECT_GT(render.seconds, 2 * 60.0);
  // With no windows the loop below would pass without having checked anything.
  ASSERT_FALSE(render.windowRms.empty());
  for (size_t i = 0; i < render.windowRms.size(); ++i) {
    // An RMS of 0.01 is -40 dBFS.
    EXPECT_GT(render.windowRms[i], 0.01) << "window " << i << " (from " << 4 * i << " s) is silent";
  }
  EXPECT_LT(render.peak, 0.95);
}

// libxmp reads the file on its own; both players must see the same song, cell for cell.
TEST_F(MusicPlayback, LibxmpReadsTheSameSongAsLibopenmpt) {
  openmpt::module module(data);
  xmp_context xmp = xmp_create_context();
  ASSERT_EQ(xmp_load_module_from_memory(xmp, data.data(), long(data.size())), 0);
  xmp_module_info info;
  xmp_get_module_info(xmp, &info);
  // The module data belongs to the context, so this reference is good only until
  // xmp_release_module.
  const xmp_module& mod = *info.mod;
  EXPECT_EQ(mod.chn, module.get_num_channels());
  EXPECT_EQ(mod.len, module.get_num_orders());
  // libxmp keeps one blank pattern of its own after the file's patterns.
  EXPECT_GE(mod.pat, module.get_num_patterns());
  for (int i = 0; i < mod.len; ++i) EXPECT_EQ(mod.xxo[i], module.get_order_pattern(i));
  EXPECT_EQ(mod.ins, module.get_num_instruments());
  EXPECT_GT(mod.rst, 0) << "the loop skips the intro";
  EXPECT_LT(mod.rst, mod.len);
  EXPECT_GE(info.seq_data[0].duration, 60000);
  int notes = 0;
  // The count comes from libopenmpt, which leaves libxmp's extra blank pattern out of the
  // comparison.
  for (int p = 0; p < module.get_num_patterns(); ++p) {
    ASSERT_EQ(mod.xxp[p]->rows, module.get_pattern_num_rows(p));
    for (int row = 0; row < mod.xxp[p]->rows; ++row) {
      for (int ch = 0; ch < mod.chn; ++ch) {
        // libxmp stores tracks apart from patterns: the pattern gives a track index for each
        // channel, and the track holds one event per row.
        const xmp_event& e = mod.xxt[mod.xxp[p]->index[ch]]->event[row];
        int note =
            module.get_pattern_row_channel_command(p, row, ch, openmpt::module::command_note);
        int ins =
            module.get_pattern_row_channel_command(p, row, ch, openmpt::module::command_instrument);
        // The two libraries number a key-off differently, so it is matched by meaning. Other
        // notes, and 0 for an empty cell, must be the same number in both.
        if (e.note == XMP_KEY_OFF) {
          EXPECT_EQ(note, 255) << "pattern " << p << " row " << row << " channel " << ch;
        } else {
          EXPECT_EQ(e.note, note) << "pattern " << p << " row " << row << " channel " << ch;
        }
        EXPECT_EQ(e.ins, ins) << "pattern " << p << " row " << row << " channel " << ch;
        notes += e.note != 0;
      }
    }
  }
  // Two blank songs would also agree cell for cell, so a minimum is asked for. Key-offs are
  // included in the count.
  EXPECT_GT(notes, 1000);
  xmp_release_module(xmp);
  xmp_free_context(xmp);
}

// ---- the generator ----

TEST(Generator, TwoRunsWriteTheSameBytesAsTheBuild) {
  const char* kFiles[] = {"font.tga", "logo.tga", "credz.tga", "music.xm"};
  TempDir dirs[2];
  for (const TempDir& dir : dirs) {
    ASSERT_TRUE(dir.ok());
    ProcessOptions options;
    options.argv = {BuildPath("make_assets"), dir.path()};
    ProcessResult run = RunProcess(options, 120);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  }
  for (const char* name : kFiles) {
    Bytes first = ReadFileBytes(dirs[0] / name);
    // Empty results would compare equal to each other, so they are ruled out before the
    // comparisons.
    EXPECT_FALSE(first.empty()) << name;
    EXPECT_TRUE(first == ReadFileBytes(dirs[1] / name)) << name << " differs between runs";
    EXPECT_TRUE(first == DataFile(name)) << name << " differs from the build's copy";
  }
}

TEST(Generator, RefusesAFolderItCannotWriteTo) {
  ProcessOptions options;
  options.argv = {BuildPath("make_assets"), "/nonexistent/keldrovan"};
  ProcessResult run = RunProcess(options, 60);
  EXPECT_NE(run.exitCode, 0);
  // Only this fragment of the message is fixed. Together with the exit code it tells a refused
  // folder from some other failure.
  EXPECT_NE(run.stderrText.find("cannot write"), std::string::npos) << run.stderrText;
}

}  // namespace
